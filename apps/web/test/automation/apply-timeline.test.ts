import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge, type ZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { parseSrt as parseSrtFile } from '@/model/subtitles';

const parseSrt = (input: string) => parseSrtFile({ input }).captions;
import type { EditorCore } from '@/editor/core/editor-core';
import { deepFreeze } from '@/base/utils/freeze';
import type { MediaAsset, TimelineElement } from '@/model/timeline/types';
import { S, setTracks, track, tracksOf, video, VIDEO_ASSET } from '../core/fixtures';
import { fixtureProcessor, installWindow, mediaBase64, setupBridgeEditor } from './helpers';

afterEach(() => vi.unstubAllGlobals());

const TEN_S_VIDEO: MediaAsset = deepFreeze({ id: 'v10', type: 'video', name: 'ten.mp4', duration: 10, hasAudio: true });
const IMAGE: MediaAsset = deepFreeze({ id: 'img', type: 'image', name: 'still.png', width: 10, height: 10 });
const SONG: MediaAsset = deepFreeze({ id: 'song', type: 'audio', name: 'song.mp3', duration: 60 });

let editor: EditorCore;
let bridge: ZentuAiBridge;
beforeEach(() => {
  installWindow();
  editor = setupBridgeEditor();
  editor.media.setAssets({ assets: [TEN_S_VIDEO, IMAGE, SONG] });
  bridge = createZentuAiBridge({ editor, processMedia: fixtureProcessor });
});

function timing(element: TimelineElement) {
  return {
    start: element.startTime / S,
    duration: element.duration / S,
    trimStart: element.trimStart / S,
    trimEnd: element.trimEnd / S,
    sourceDuration: element.sourceDuration === undefined ? undefined : element.sourceDuration / S,
  };
}

describe('applyTimeline', () => {
  it('answers only after the change is stored', async () => {
    const order: string[] = [];
    vi.spyOn(editor.save, 'flush').mockImplementation(async () => {
      order.push('flush');
    });
    const answered = bridge.applyTimeline({ timeline: { main: [{ mediaId: 'v10' }] } }).then(() => order.push('answer'));
    await answered;
    expect(order).toEqual(['flush', 'answer']);
    // A change that cannot be stored is taken back and leaves no undo step.
    const before = tracksOf(editor);
    const steps = editor.command.mark().length;
    vi.spyOn(editor.save, 'flush').mockRejectedValue(new Error('disk full'));
    await expect(bridge.applyTimeline({ timeline: { main: [{ mediaId: 'v10' }] } })).rejects.toMatchObject({ code: 'storage_full' });
    expect(tracksOf(editor)).toEqual(before);
    expect(editor.command.mark().length).toBe(steps);
  });

  it.each([
    ['source range only', { sourceStart: 2, sourceEnd: 5 }, { start: 0, duration: 3, trimStart: 2, trimEnd: 5, sourceDuration: 10 }],
    ['duration wins over source end', { sourceStart: 2, sourceEnd: 5, duration: 4 }, { start: 0, duration: 4, trimStart: 2, trimEnd: 4, sourceDuration: 10 }],
    ['duration wins over a source end before its start', { sourceStart: 2, sourceEnd: 0, duration: 4 }, { start: 0, duration: 4, trimStart: 2, trimEnd: 4, sourceDuration: 10 }],
    ['timeline position wins over start', { timelineStart: 7, start: 1 }, { start: 7, duration: 10, trimStart: 0, trimEnd: 0, sourceDuration: 10 }],
    ['start used without timelineStart', { start: 1.5, duration: 2 }, { start: 1.5, duration: 2, trimStart: 0, trimEnd: 8, sourceDuration: 10 }],
    ['numbers given as text', { sourceStart: null, timelineStart: '1', sourceEnd: '4' }, { start: 1, duration: 4, trimStart: 0, trimEnd: 6, sourceDuration: 10 }],
  ])('%s', async (_label, clip, expected) => {
    const result = await bridge.applyTimeline({ timeline: { main: [{ mediaId: 'v10', ...clip }] } });
    expect(result).toEqual({ insertedMainCount: 1, insertedAudioCount: 0, missingMediaIds: [], skippedClips: [] });
    const element = tracksOf(editor).main.elements[0];
    expect(timing(element)).toEqual(expected);
    for (const value of Object.values(element)) if (typeof value === 'number') expect(Number.isInteger(value)).toBe(true);
  });

  it.each([
    [{ canvasSize: { width: 100000, height: 1e6 } }, 'canvasSize.width must be an even whole number of pixels from 2 to 8192 (got 100000)'],
    [{ canvasSize: { width: 1080, height: 1919 } }, 'canvasSize.height must be an even whole number of pixels from 2 to 8192 (got 1919)'],
    [{ canvasSize: { width: 8194, height: 1080 } }, 'canvasSize.width must be an even whole number of pixels from 2 to 8192 (got 8194)'],
    [{ canvasSize: { width: 720 } }, 'canvasSize.height must be an even whole number of pixels from 2 to 8192 (got undefined)'],
    [{ timeline: { main: [{ mediaId: 'v10', start: 1e12 }] } }, 'timeline.main[0].start must be a finite number of seconds, at most 86400 (24 h) (got 1000000000000)'],
    [{ timeline: { main: [{ mediaId: 'v10' }, { mediaId: 'v10', duration: Infinity }] } }, 'timeline.main[1].duration must be a finite number of seconds'],
    [{ timeline: { main: [{ mediaId: 'v10', sourceStart: 'abc' }] } }, 'timeline.main[0].sourceStart must be a finite number of seconds, at most 86400 (24 h) (got "abc")'],
    [{ timeline: { audio: [{ mediaId: 'song', timelineStart: 86400.5 }] } }, 'timeline.audio[0].timelineStart must be a finite number of seconds, at most 86400'],
    // Times before the timeline's start, or before the source's, are refused rather than moved.
    [{ timeline: { main: [{ mediaId: 'v10', start: -1 }] } }, 'timeline.main[0].start must be a number of seconds from 0 to 86400 (24 h) (got -1)'],
    [{ timeline: { main: [{ mediaId: 'v10', sourceStart: -3, duration: 2 }] } }, 'timeline.main[0].sourceStart must be a number of seconds from 0 to 86400 (24 h) (got -3)'],
    [{ timeline: { audio: [{ mediaId: 'song', timelineStart: '-0.5' }] } }, 'timeline.audio[0].timelineStart must be a number of seconds from 0 to 86400 (24 h) (got "-0.5")'],
    [{ timeline: { main: [{ mediaId: 'v10', duration: -2 }] } }, 'timeline.main[0].duration must be a number of seconds from 0 to 86400 (24 h) (got -2)'],
    // Gains beyond the editor's own volume control would clip the export at full scale.
    [{ timeline: { main: [{ mediaId: 'v10', volumeDb: 1e12 }] } }, 'timeline.main[0].volumeDb must be a gain in dB from -60 to 20 (got 1000000000000)'],
    [{ timeline: { audio: [{ mediaId: 'song', volume: 1000 }] } }, 'timeline.audio[0].volume must be a gain in dB from -60 to 20 (got 1000)'],
    [{ timeline: { main: [{ mediaId: 'v10', volumeDb: -60.5 }] } }, 'timeline.main[0].volumeDb must be a gain in dB from -60 to 20 (got -60.5)'],
    [{ timeline: { main: [{ mediaId: 'v10', volume: 'loud' }] } }, 'timeline.main[0].volume must be a gain in dB from -60 to 20 (got "loud")'],
    // Wrong types would otherwise answer success and do nothing.
    [{ timeline: 'v10' }, 'timeline must be an object with main and audio clip lists (got "v10")'],
    [{ timeline: { main: { mediaId: 'v10' } } }, 'timeline.main must be a list of clips (got {"mediaId":"v10"})'],
    [{ timeline: { audio: [{ mediaId: 'song' }, 'song'] } }, 'timeline.audio[1] must be a clip object (got "song")'],
    // A clip that names no media would be reported as missing media named "".
    [{ timeline: { main: [{ mediaId: 'v10' }, { duration: 2 }] } }, 'timeline.main[1].mediaId must name a media of the project (got undefined)'],
    [{ timeline: { audio: [{ mediaId: '' }] } }, 'timeline.audio[0].mediaId must name a media of the project (got "")'],
    // A clip that would last no time at all, after the defaults.
    [{ timeline: { main: [{ mediaId: 'v10', sourceStart: 9.999999999 }] } }, "timeline.main[0] (media v10) would last 0 s: give it a duration, or a sourceEnd after its sourceStart within the media's 10 s"],
    // A source range lies inside its medium: it starts before the medium's end and ends after it starts.
    [{ timeline: { main: [{ mediaId: 'v10', sourceStart: 50, duration: 4 }] } }, 'timeline.main[0].sourceStart must lie before the end of media "ten.mp4" at 10 s (got 50)'],
    [{ timeline: { audio: [{ mediaId: 'song', sourceStart: '60', sourceEnd: 70 }] } }, 'timeline.audio[0].sourceStart must lie before the end of media "song.mp3" at 60 s (got "60")'],
    [{ timeline: { main: [{ mediaId: 'v10', sourceStart: 8, sourceEnd: 4 }] } }, 'timeline.main[0].sourceEnd must lie after its sourceStart, 8 s (got 4)'],
    [{ timeline: { main: [{ mediaId: 'nope', sourceEnd: 0 }] } }, 'timeline.main[0].sourceEnd must lie after its sourceStart, 0 s (got 0)'],
    [{ timeline: { main: [{ mediaId: 'img' }] } }, "timeline.main[0] (media img) would last 0 s: give it a duration, or a sourceEnd after its sourceStart (the media's length is not known)"],
    [{ timeline: { audio: [{ mediaId: 'song', duration: 0 }] } }, 'timeline.audio[0] (media song) would last 0 s'],
  ])('refuses %o before any change', async (input, message) => {
    const settings = editor.project.getActive().settings;
    await expect(bridge.applyTimeline({ canvasSize: { width: 720, height: 1280 }, timeline: { main: [{ mediaId: 'v10' }] }, ...input })).rejects.toMatchObject({
      message: expect.stringContaining(message),
      code: 'invalid_argument',
    });
    expect(editor.project.getActive().settings).toEqual(settings);
    expect(tracksOf(editor).main.elements).toEqual([]);
    expect(editor.command.canUndo()).toBe(false);
  });

  it('refuses arguments that are not an object', async () => {
    await expect(bridge.applyTimeline('v10' as never)).rejects.toMatchObject({
      message: 'applyTimeline takes an object of named arguments (got "v10")',
      code: 'invalid_argument',
    });
    expect(editor.command.canUndo()).toBe(false);
  });

  it('takes the gains at the ends of the volume range, numbers given as text included', async () => {
    await bridge.applyTimeline({ timeline: { main: [{ mediaId: 'v10', volumeDb: 20 }], audio: [{ mediaId: 'song', volume: '-60' }] } });
    expect(tracksOf(editor).main.elements[0].params.volume).toBe(20);
    expect(tracksOf(editor).audio[0].elements[0].params.volume).toBe(-60);
  });

  it('takes the largest allowed canvas and a clip ending at 24 h', async () => {
    await bridge.applyTimeline({ canvasSize: { width: 8192, height: 2 }, timeline: { main: [{ mediaId: 'img', start: 86399, duration: 1 }] } });
    expect(editor.project.getActive().settings.canvasSize).toEqual({ width: 8192, height: 2 });
    expect(timing(tracksOf(editor).main.elements[0])).toMatchObject({ start: 86399, duration: 1 });
  });

  it('an image with only a duration gets that as its source duration', () => {
    bridge.applyTimeline({ timeline: { main: [{ mediaId: 'img', duration: 3 }] } });
    expect(timing(tracksOf(editor).main.elements[0])).toEqual({ start: 0, duration: 3, trimStart: 0, trimEnd: 0, sourceDuration: 3 });
  });

  it('reports wrong-kind and unknown media once each, in order of first miss, and each skipped clip with its reason', async () => {
    const result = await bridge.applyTimeline({
      timeline: {
        main: [{ mediaId: 'song' }, { mediaId: 'nope' }, { mediaId: 'song' }],
        audio: [{ mediaId: 'v10' }],
      },
    });
    expect(result).toEqual({
      insertedMainCount: 0,
      insertedAudioCount: 0,
      missingMediaIds: ['song', 'nope', 'v10'],
      skippedClips: [
        { track: 'main', index: 0, mediaId: 'song', reason: 'audio_media_on_main_track' },
        { track: 'main', index: 1, mediaId: 'nope', reason: 'media_not_found' },
        { track: 'main', index: 2, mediaId: 'song', reason: 'audio_media_on_main_track' },
        { track: 'audio', index: 0, mediaId: 'v10', reason: 'not_audio_media_on_audio_track' },
      ],
    });
  });

  it.each([
    ['a range', { sourceStart: 2, sourceEnd: 5 }, { start: 0, duration: 3, trimStart: 2, trimEnd: 0, sourceDuration: 5 }],
    ['a duration from a start inside', { sourceStart: 2, duration: 3 }, { start: 0, duration: 3, trimStart: 2, trimEnd: 0, sourceDuration: 5 }],
    ['a duration only', { duration: 4 }, { start: 0, duration: 4, trimStart: 0, trimEnd: 0, sourceDuration: 4 }],
  ])('a clip of media whose length is not known (0) takes its source length from %s', async (_label, clip, expected) => {
    editor.media.setAssets({ assets: [{ ...TEN_S_VIDEO, id: 'unknown', duration: 0 }] });
    await bridge.applyTimeline({ timeline: { main: [{ mediaId: 'unknown', ...clip }] } });
    expect(timing(tracksOf(editor).main.elements[0])).toEqual(expected);
  });

  it('clearTimeline with only audio clips leaves an empty main track and one new "AI Audio" track, in one undo step', async () => {
    setTracks(editor, { main: [video('old', 0, 2)], audio: [] });
    const before = tracksOf(editor);
    await bridge.applyTimeline({ clearTimeline: true, timeline: { audio: [{ mediaId: 'song', start: 1, duration: 5, volumeDb: -18 }] } });
    const after = tracksOf(editor);
    expect(after.main.elements).toEqual([]);
    expect(after.audio.map((t) => t.name)).toEqual(['AI Audio']);
    expect(after.audio[0].elements[0]).toMatchObject({ type: 'audio', sourceType: 'upload', mediaId: 'song', params: { volume: -18 } });
    editor.command.undo();
    expect(tracksOf(editor)).toEqual(before);
  });

  it('appends audio to an existing track, sorts by start and switches source audio as asked', () => {
    setTracks(editor, { audio: [track('music', 'audio', [])] });
    bridge.applyTimeline({
      timeline: {
        main: [
          { mediaId: 'v10', start: 5, duration: 1, mutedSourceAudio: true, sourceAudioEnabled: true },
          { mediaId: 'v10', start: 0, duration: 1, mutedSourceAudio: true, muted: true, volume: 3 },
          { mediaId: 'v10', start: 2, duration: 1 },
        ],
        audio: [{ mediaId: 'song', duration: 2 }],
      },
    });
    const tracks = tracksOf(editor);
    expect(tracks.audio.map((t) => [t.id, t.elements.length])).toEqual([['music', 1]]);
    expect(tracks.main.elements.map((e) => [e.startTime / S, (e as { isSourceAudioEnabled?: boolean }).isSourceAudioEnabled])).toEqual([
      [0, false],
      [2, true],
      [5, true],
    ]);
    expect(tracks.main.elements[0].params).toMatchObject({ muted: true, volume: 3 });
  });

  it('muteAllVideoSourceAudio switches off every video, and canvasSize is its own undo step', async () => {
    await bridge.applyTimeline({ canvasSize: { width: 1080, height: 1920 }, muteAllVideoSourceAudio: true, timeline: { main: [{ mediaId: 'v10' }] } });
    expect(editor.project.getActive().settings).toMatchObject({
      canvasSize: { width: 1080, height: 1920 },
      canvasSizeMode: 'custom',
      lastCustomCanvasSize: { width: 1080, height: 1920 },
    });
    expect((await bridge.validateProject()).allVideoSourceAudioMuted).toBe(true);
    editor.command.undo();
    expect(tracksOf(editor).main.elements).toEqual([]);
    expect(editor.project.getActive().settings.canvasSize).toEqual({ width: 1080, height: 1920 });
    editor.command.undo();
    expect(editor.project.getActive().settings.canvasSize).not.toEqual({ width: 1080, height: 1920 });
  });
});

describe('applyProject', () => {
  it('imports, remaps temporary ids, applies the timeline, adds captions and returns a fresh snapshot', async () => {
    const result = await bridge.applyProject({
      projectId: editor.project.getActive().metadata.id,
      media: [{ id: 'clip', name: 'clip.mp4', base64: mediaBase64({ duration: 8, hasAudio: true }) }],
      timeline: { main: [{ mediaId: 'clip', duration: 4 }, { mediaId: 'img', start: 4, duration: 2 }] },
      captions: [{ text: '你好', startTime: 0.5, duration: 1, style: { color: '#ff0000' } }],
      srtText: '1\n00:00:02,000 --> 00:00:03,5\n第二句\n',
      subtitleStyle: { strokeWidth: 0.55, color: '#ffffff' },
    });
    expect(result.timeline).toEqual({ insertedMainCount: 2, insertedAudioCount: 0, missingMediaIds: [], skippedClips: [] });
    const clipId = result.media.idMap.clip;
    expect(result.project.timeline.main.map((e) => e.mediaId)).toEqual([clipId, 'img']);
    expect(result.captionTrackId).toBe(tracksOf(editor).overlay[0].id);
    expect(result.project.timeline.overlay.map((e) => [e.text, e.startSeconds, e.durationSeconds, e.strokeWidth])).toEqual([
      ['你好', 0.5, 1, 0.55],
      ['第二句', 2, 1.5, 0.55],
    ]);
    expect(tracksOf(editor).overlay[0].elements[0].params).toMatchObject({ color: '#ff0000' });
    expect(editor.save.getIsDirty()).toBe(false);
  });

  it('fails on a foreign project id before changing anything; an empty id is not compared', async () => {
    const id = editor.project.getActive().metadata.id;
    await expect(bridge.applyProject({ projectId: 'other', timeline: { main: [{ mediaId: 'v10' }] } })).rejects.toThrow(
      `applyProject target project mismatch: expected ${id}, got other`,
    );
    expect(tracksOf(editor).main.elements).toEqual([]);
    const result = await bridge.applyProject({ projectId: '', captions: [], srtText: '  \n ' });
    expect(result.captionTrackId).toBeNull();
  });

  it.each([
    ['a subtitle file of another format', { srtText: '1\n00:00:01,000 --> 00:00:02,000\nx', srtFileName: 'cues.vtt' }, 'Unsupported subtitle format'],
    ['a caption that is not an object', { captions: ['hello'] }, 'applyProject captions[0] must be an object'],
    ['a caption without text', { captions: [{ duration: 1 }] }, 'applyProject captions[0].text must be a string'],
    ['a caption without a duration', { captions: [{ text: 'a' }] }, 'applyProject captions[0].duration must be a finite number'],
    ['a caption with an infinite start', { captions: [{ text: 'a', duration: 1 }, { text: 'b', start: Infinity, duration: 1 }] }, 'applyProject captions[1].start must be a finite number'],
    ['captions that are not a list', { captions: { text: 'a' } }, 'applyProject captions must be a list'],
    ['a subtitle file name that is not text', { srtText: 'x', srtFileName: 5 }, 'applyProject srtFileName must be a string'],
    ['a timeline list that is not a list', { timeline: { main: 'v10' } }, 'applyProject timeline.main must be a list'],
    ['an odd canvas side', { canvasSize: { width: 721, height: 1280 } }, 'applyProject canvasSize.width must be an even whole number of pixels from 2 to 8192 (got 721)'],
    ['a clip a million hours in', { timeline: { main: [{ mediaId: 'clip', start: 3.6e9 }] } }, 'applyProject timeline.main[0].start must be a finite number of seconds, at most 86400 (24 h)'],
    ['a caption past 24 h', { captions: [{ text: 'a', startTime: 1e12, duration: 1 }] }, 'applyProject captions[0].startTime must be a finite number of seconds, at most 86400 (24 h)'],
    ['subtitle text without a cue', { srtText: 'hello there' }, 'applyProject srtText holds no subtitle cue'],
    [
      'a subtitle cue 99,999,999 hours in',
      { srtText: '1\n00:00:01,000 --> 00:00:02,000\nok\n\n2\n99999999:00:00,000 --> 99999999:00:01,000\nfar' },
      'applyProject srtText cue 2 startTime must be a finite number of seconds, at most 86400 (24 h) (got 359999996400)',
    ],
    ['a timeline that is text', { timeline: 'v10' }, 'applyProject timeline must be an object with main and audio clip lists (got "v10")'],
    ['media that is text', { media: 'clip.mp4' }, 'applyProject media must be a list of media items (got "clip.mp4")'],
    ['a clip gain of 1e12 dB', { timeline: { main: [{ mediaId: 'clip', volumeDb: 1e12 }] } }, 'applyProject timeline.main[0].volumeDb must be a gain in dB from -60 to 20'],
    ['an inverted source range', { timeline: { audio: [{ mediaId: 'song', sourceStart: 3, sourceEnd: 1 }] } }, 'applyProject timeline.audio[0].sourceEnd must lie after its sourceStart, 3 s (got 1)'],
    ['a clip starting past media of the project', { timeline: { main: [{ mediaId: 'v10', sourceStart: 10, duration: 1 }] } }, 'applyProject timeline.main[0].sourceStart must lie before the end of media "ten.mp4" at 10 s (got 10)'],
    // Known only once the media it imports are read: they are let go.
    ['a clip starting past the media it imports', { timeline: { main: [{ mediaId: 'clip', sourceStart: 6, duration: 1 }] } }, 'applyProject timeline.main[0].sourceStart must lie before the end of media "clip.mp4" at 5 s (got 6)'],
    ['a clip of the media it imports that would last 0 s', { timeline: { main: [{ mediaId: 'clip', sourceStart: 4.999999999 }] } }, "would last 0 s: give it a duration, or a sourceEnd after its sourceStart within the media's 5 s"],
  ])('refuses %s before importing or applying anything', async (_name, extra, message) => {
    const before = editor.project.getActive();
    await expect(
      bridge.applyProject({
        media: [{ id: 'clip', name: 'clip.mp4', base64: mediaBase64({ duration: 5 }) }],
        canvasSize: { width: 720, height: 1280 },
        timeline: { main: [{ mediaId: 'v10', duration: 2 }] },
        ...extra,
      }),
    ).rejects.toMatchObject({ message: expect.stringContaining(message), code: 'invalid_argument' });
    expect(editor.media.getAssets().map((a) => a.id)).toEqual(['v10', 'img', 'song']);
    expect(tracksOf(editor).main.elements).toEqual([]);
    expect(tracksOf(editor).overlay).toEqual([]);
    expect(editor.project.getActive().settings).toEqual(before.settings);
    expect(editor.command.canUndo()).toBe(false);
  });

  it('refuses a clip starting past media of the project before reading what it imports', async () => {
    const processMedia = vi.fn(fixtureProcessor);
    const reading = createZentuAiBridge({ editor, processMedia });
    await expect(
      reading.applyProject({
        media: [{ id: 'clip', name: 'clip.mp4', base64: mediaBase64({ duration: 5 }) }],
        timeline: { main: [{ mediaId: 'clip' }, { mediaId: 'v10', sourceStart: 11, duration: 1 }] },
      }),
    ).rejects.toMatchObject({ code: 'invalid_argument' });
    expect(processMedia).not.toHaveBeenCalled();
  });

  it('fails on a failed import with nothing imported and no timeline applied', async () => {
    await expect(
      bridge.applyProject({
        media: [
          { id: 'good', name: 'good.mp4', base64: mediaBase64({ duration: 1 }) },
          { id: 'bad', name: 'bad.txt', base64: mediaBase64({}), mimeType: 'text/plain' },
        ],
        timeline: { main: [{ mediaId: 'good' }] },
      }),
    ).rejects.toThrow(/^applyProject media import failed: bad\.txt: Media was read but ZenTu could not process it/);
    expect(editor.media.getAssets().map((a) => a.name)).not.toContain('good.mp4');
    expect(tracksOf(editor).main.elements).toEqual([]);
  });
});

describe('SRT cues', () => {
  it('keeps well-formed blocks and skips the rest', () => {
    const cues = parseSrt(
      [
        '1\r\n00:00:01,5 --> 00:00:02,25\r\nfirst\r\nline two',
        '00:00:03.000 --> 00:00:04.000\nno number line',
        '3\n00:00:05,000 --> 00:00:06,000 X1:10\nposition hints',
        '4\n00:00:07,000 --> 00:00:06,000\nbackwards',
        '5\n00:00:08,000 --> 00:00:09,000\n',
      ].join('\n\n'),
    );
    expect(cues).toEqual([
      { text: 'first\nline two', startTime: 1.5, duration: 0.75 },
      { text: 'no number line', startTime: 3, duration: 1 },
    ]);
  });

  it.each([
    ['one hour digit', '1:00:00,000 --> 1:00:01,500', 3600, 1.5],
    ['two hour digits', '10:00:00,000 --> 10:00:02,000', 36000, 2],
    ['three hour digits', '100:00:00,000 --> 100:00:00,250', 360000, 0.25],
    ['mixed widths', '9:59:59,000 --> 10:00:00,000', 35999, 1],
  ])('reads times with %s', (_name, timing, start, duration) => {
    expect(parseSrt(`1\n${timing}\ntext`)).toEqual([{ text: 'text', startTime: start, duration }]);
  });
});

describe('player, local media, capabilities and routed methods', () => {
  it('seeks in seconds and reports the state; listeners get fresh states', () => {
    setTracks(editor, { main: [video('v', 0, 20)] });
    editor.media.setAssets({ assets: [VIDEO_ASSET] });
    const states: number[] = [];
    const off = bridge.player.on('seek', (s) => states.push(s.currentTimeSeconds));
    const changes: number[] = [];
    bridge.player.on({ event: 'anything', listener: (s: { currentTime: number }) => changes.push(s.currentTime) });
    bridge.player.seek(12.5);
    expect(bridge.player.getState()).toMatchObject({ currentTime: 12.5, currentTimeSeconds: 12.5, totalDurationSeconds: 20, isPlaying: false });
    expect(states).toEqual([12.5]);
    expect(changes.at(-1)).toBe(12.5);
    off();
    expect(() => bridge.player.seek(Number.NaN)).toThrow('player.seek requires a finite number of seconds.');
    expect(bridge.player.getState().currentTime).toBe(12.5);
  });

  it('local media goes through the shell commands, and fails outside it', async () => {
    await expect(bridge.localMedia.listFolder('/m')).rejects.toThrow('墨维AI剪辑桌面端本地素材桥接不可用。');
    expect(bridge.localMedia.isAvailable()).toBe(false);
    expect(await bridge.localMedia.desktopInfo()).toBeNull();
    expect(await bridge.localMedia.pickFolder()).toBeNull();

    const calls: Array<[string, unknown]> = [];
    const listing = {
      root: '/m',
      entries: [
        { id: 'a', path: '/m/a.mp4', name: 'a.mp4', extension: 'mp4', type: 'video', size: 1 },
        { id: 'b', path: '/m/b.MOV', name: 'b.MOV', extension: 'mov', type: 'video', size: 1 },
        { id: 'c', path: '/m/c.jpg', name: 'c.jpg', extension: 'jpg', type: 'image', size: 1 },
        { id: 'd', path: '/m/d.srt', name: 'd.srt', extension: 'srt', type: 'subtitle', size: 1 },
      ],
    };
    let chosen: unknown = null;
    installWindow({
      invoke: async (cmd, args) => {
        calls.push([cmd, args]);
        return cmd === 'list_media_folder' ? listing : { path: '/m' };
      },
      dialog: { open: async () => chosen },
    });
    const local = createZentuAiBridge({ editor }).localMedia;
    expect(await local.pickFolder()).toBeNull();
    expect(calls).toEqual([]);
    chosen = ['/m'];
    expect(await local.pickFolder()).toEqual(listing);
    expect(calls).toEqual([
      ['authorize_media_folder', { path: '/m' }],
      ['list_media_folder', { path: '/m' }],
    ]);
    expect(local.toImportMedia({ listing })).toEqual([
      { id: 'a', name: 'a.mp4', type: 'video', tauriPath: '/m/a.mp4', mimeType: 'video/mp4' },
      { id: 'b', name: 'b.MOV', type: 'video', tauriPath: '/m/b.MOV', mimeType: 'video/quicktime' },
      { id: 'c', name: 'c.jpg', type: 'image', tauriPath: '/m/c.jpg', mimeType: 'image/jpeg' },
    ]);
  });

  it('capabilities follow the shell', () => {
    expect(bridge.getCapabilities().desktop).toEqual({ isTauri: false, localMediaBridge: false, recommendedInput: 'File' });
    expect(bridge.getCapabilities().importMedia.notes[6]).toBe(
      'Export options: format=mp4|webm; quality=low|medium|high|very_high; progress is available from editor.project.getExportState().',
    );
    installWindow({});
    const inShell = createZentuAiBridge({ editor });
    expect(inShell.getCapabilities().importMedia.recommendedForLargeVideo).toEqual(['tauriPath', 'File', 'Blob']);
    expect(inShell.version).toBe('1');
  });
});
