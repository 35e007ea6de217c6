import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge, type ZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { BGM_NO_CLIP, BGM_REPLACED_WARNING, BGM_ZERO_DURATION, bgmNameFromPath } from '@/editor/ai-editing/automation/bgm';
import { MAX_LOOPED_CLIPS } from '@/editor/ai-editing/automation/list-bounds';
import type { EditorCore } from '@/editor/core/editor-core';
import { buildElementFromMedia } from '@/model/timeline/builders';
import type { MediaAsset, SceneTracks, TimelineElement } from '@/model/timeline/types';
import { deepFreeze } from '@/base/utils/freeze';
import { audio, image, S, setTracks, track, tracksOf, video } from '../core/fixtures';
import { buildStoredEditor } from '../core/stored-editor';
import { fixtureProcessor, installWindow, mediaBase64, setupBridgeEditor } from './helpers';

afterEach(() => vi.unstubAllGlobals());

const SONG: MediaAsset = deepFreeze({ id: 'song', type: 'audio', name: 'song.mp3', duration: 12 });
const NO_LENGTH_SONG: MediaAsset = deepFreeze({ id: 'mystery', type: 'audio', name: 'mystery.mp3' });
const CLIP: MediaAsset = deepFreeze({ id: 'clip', type: 'video', name: 'clip.mp4', duration: 30, hasAudio: true });

let editor: EditorCore;
let bridge: ZentuAiBridge;
beforeEach(() => {
  installWindow();
  editor = setupBridgeEditor();
  editor.media.setAssets({ assets: [SONG, NO_LENGTH_SONG, CLIP] });
  bridge = createZentuAiBridge({ editor, processMedia: fixtureProcessor });
});

function uploadAudio(id: string, mediaId: string, start: number, duration: number, extra: Record<string, unknown> = {}): TimelineElement {
  return deepFreeze({
    ...buildElementFromMedia({ mediaId, mediaType: 'audio', name: id, duration: duration * S, startTime: start * S }),
    id,
    ...extra,
  } as TimelineElement);
}

/** A channel's keys as [seconds, value]. */
function curve(element: TimelineElement, path = 'volume'): Array<[number, number]> {
  const channel = element.animations?.[path] as { keys: Array<{ time: number; value: number }> } | undefined;
  return (channel?.keys ?? []).map((k) => [k.time / S, k.value]);
}

function music(tracks: SceneTracks): TimelineElement[] {
  return tracks.audio.flatMap((t) => t.elements).filter((e) => 'mediaId' in e && e.mediaId === 'song');
}

const span = (e: TimelineElement) => [e.startTime / S, e.duration / S, e.trimStart / S];

describe('applyBgm', () => {
  it('loops a 12 s track under a 30 s cut as 12 + 12 + 6 s clips, each faded from -60 to -18 dB, in one undo step', async () => {
    setTracks(editor, { main: [video('v', 0, 30)] });
    const result = await bridge.applyBgm({ mediaId: 'song', timelineStart: 0 });
    const tracks = tracksOf(editor);
    expect(tracks.audio.map((t) => t.name)).toEqual(['AI BGM']);
    expect(music(tracks).map(span)).toEqual([[0, 12, 0], [12, 12, 0], [24, 6, 0]]);
    expect(music(tracks).map((e) => [e.params.volume, e.params.muted])).toEqual([[-18, false], [-18, false], [-18, false]]);
    expect(curve(music(tracks)[2])).toEqual([[0, -60], [1, -18], [5, -18], [6, -60]]);
    expect(result).toMatchObject({ insertedCount: 3, mediaId: 'song', trackId: tracks.audio[0].id, volumeDb: -18, fadeInSeconds: 1, fadeOutSeconds: 1, duckingApplied: false, warnings: [] });
    expect(result.elementIds).toEqual(music(tracks).map((e) => e.id));
    expect(result.project.timeline.audio).toHaveLength(3);
    editor.command.undo();
    expect(tracksOf(editor).audio).toEqual([]);
  });

  it.each([
    ['loop false: one clip and a warning', { loop: false }, [[0, 12, 0]], ['BGM 素材短于目标时长，且 loop=false，已按素材可用时长插入。']],
    ['from 10 s fills the remaining 20 s', { start: 10 }, [[10, 12, 0], [22, 8, 0]], []],
    ['timelineStart wins over start', { start: 10, timelineStart: 25 }, [[25, 5, 0]], []],
    ['an explicit duration', { duration: 5 }, [[0, 5, 0]], []],
    ['a source range is the loop slice', { sourceStart: 4, sourceEnd: 8, duration: 10 }, [[0, 4, 4], [4, 4, 4], [8, 2, 4]], []],
    ['a null source start and fade count as absent', { sourceStart: null, fadeInSeconds: null }, [[0, 12, 0], [12, 12, 0], [24, 6, 0]], []],
  ])('%s', async (_label, input, spans, warnings) => {
    setTracks(editor, { main: [video('v', 0, 30)] });
    const result = await bridge.applyBgm({ mediaId: 'song', ...input });
    expect(music(tracksOf(editor)).map(span)).toEqual(spans);
    expect(result.warnings).toEqual(warnings);
    expect(result.fadeInSeconds).toBe(1);
  });

  it.each([
    [20, 12],
    ['loud', -60],
    [null, -18],
    [-6, -6],
  ])('volumeDb %s is used as %s', async (volumeDb, used) => {
    const result = await bridge.applyBgm({ mediaId: 'song', duration: 4, volumeDb });
    expect(result.volumeDb).toBe(used);
    expect(music(tracksOf(editor))[0].params.volume).toBe(used);
  });

  it.each([
    [{ volumeDb: 1000 }, 'volumeDb must be a gain in dB from -60 to 20 (got 1000)'],
    [{ volumeDb: 20.5 }, 'volumeDb must be a gain in dB from -60 to 20 (got 20.5)'],
    [{ ducking: true, duckingVolumeDb: -1e12 }, 'duckingVolumeDb must be a gain in dB from -60 to 20 (got -1000000000000)'],
    // The music's fades are held to the mix's range, and a fade that is no number is no fade at all.
    [{ fadeInSeconds: 1e12 }, 'fadeInSeconds must be a fade length from 0 to 86400 seconds (24 h) (got 1000000000000)'],
    [{ fadeInSeconds: 'abc' }, 'fadeInSeconds must be a fade length from 0 to 86400 seconds (24 h) (got "abc")'],
    [{ fadeOutSeconds: -1 }, 'fadeOutSeconds must be a fade length from 0 to 86400 seconds (24 h) (got -1)'],
    [{ fadeOutSeconds: true }, 'fadeOutSeconds must be a fade length from 0 to 86400 seconds (24 h) (got true)'],
    // The music's source range lies inside the music, and a call that would lay nothing is refused too.
    [{ sourceStart: 1000 }, 'sourceStart must lie before the end of media "song.mp3" at 12 s (got 1000)'],
    [{ sourceStart: 12, sourceEnd: 13, duration: 5 }, 'sourceStart must lie before the end of media "song.mp3" at 12 s (got 12)'],
    [{ sourceStart: 8, sourceEnd: 4 }, 'sourceEnd must lie after its sourceStart, 8 s (got 4)'],
    [{ sourceStart: 11.9995 }, BGM_NO_CLIP],
    [{ duration: 0 }, BGM_ZERO_DURATION],
  ])('refuses %j before any change', async (input, message) => {
    setTracks(editor, { main: [video('v', 0, 30)] });
    const before = tracksOf(editor);
    await expect(bridge.applyBgm({ mediaId: 'song', ...input })).rejects.toMatchObject({ message, code: 'invalid_argument' });
    expect(tracksOf(editor)).toEqual(before);
    expect(editor.command.canUndo()).toBe(false);
  });

  describe('the clips one call may lay by looping the music', () => {
    const slice = (sourceEnd: number) => ({ sourceStart: 0, sourceEnd, fadeInSeconds: 0, fadeOutSeconds: 0 });

    it('refuses a 1.1 ms slice looped over 50 s, naming the duration, the slice and the bound, before anything changes', async () => {
      setTracks(editor, { main: [video('v', 0, 30)] });
      const before = tracksOf(editor);
      const assets = editor.media.getAssets();
      const refusal = {
        code: 'invalid_argument',
        message:
          "applyBgm duration 50 s over a music slice of 0.0011 s (sourceEnd - sourceStart, else the music's length) would lay 45454 clips; " +
          `at most ${MAX_LOOPED_CLIPS} may be laid in one call: give a longer slice, a shorter duration, or loop false`,
      };
      await expect(bridge.applyBgm({ mediaId: 'song', duration: 50, ...slice(0.0011) })).rejects.toMatchObject(refusal);
      // Known from the input alone, it is refused before the music would be imported.
      await expect(bridge.applyBgm({ base64: mediaBase64({ duration: 3 }), mimeType: 'audio/mpeg', duration: 50, ...slice(0.0011) })).rejects.toMatchObject(refusal);
      expect(tracksOf(editor)).toEqual(before);
      expect(editor.media.getAssets()).toEqual(assets);
      expect(editor.command.canUndo()).toBe(false);
    });

    it('refuses music too short for the target, known only once it is found', async () => {
      editor.media.setAssets({ assets: [...editor.media.getAssets(), { id: 'blip', type: 'audio', name: 'blip.wav', duration: 0.005 }] });
      await expect(bridge.applyBgm({ mediaId: 'blip', duration: 86400 })).rejects.toThrow(
        `applyBgm duration 86400 s over a music slice of 0.005 s (sourceEnd - sourceStart, else the music's length) would lay 17280000 clips; at most ${MAX_LOOPED_CLIPS}`,
      );
      expect(tracksOf(editor).audio).toEqual([]);
    });

    it('lays as many clips as the bound, and one more is refused', async () => {
      const result = await bridge.applyBgm({ mediaId: 'song', duration: MAX_LOOPED_CLIPS * 0.5, ...slice(0.5) });
      expect(result.insertedCount).toBe(MAX_LOOPED_CLIPS);
      const laid = music(tracksOf(editor));
      expect(laid.map(span).at(-1)).toEqual([(MAX_LOOPED_CLIPS - 1) * 0.5, 0.5, 0]);
      await expect(bridge.applyBgm({ mediaId: 'song', timelineStart: 0, duration: MAX_LOOPED_CLIPS * 0.5 + 0.25, ...slice(0.5) })).rejects.toThrow(
        `would lay ${MAX_LOOPED_CLIPS + 1} clips`,
      );
      expect(music(tracksOf(editor))).toEqual(laid);
    });
  });

  it('validation counts the inserted music as background music, also on a track that holds narration', async () => {
    setTracks(editor, { main: [video('v', 0, 30)], audio: [{ ...track('voice', 'audio', [uploadAudio('narration', 'clip', 0, 30)]), name: 'AI Audio' } as never] });
    const result = await bridge.applyBgm({ mediaId: 'song' });
    expect(result.insertedCount).toBe(3);
    expect(music(tracksOf(editor)).map((e) => e.name)).toEqual(['AI BGM - song.mp3', 'AI BGM - song.mp3', 'AI BGM - song.mp3']);
    expect(await bridge.validateProject()).toMatchObject({ bgmClipCount: 3, standaloneAudioClipCount: 1 });
    // Music whose name already says so keeps it.
    editor.media.setAssets({ assets: [...editor.media.getAssets(), { id: 'bed', type: 'audio', name: '背景音乐.mp3', duration: 40 }] });
    await bridge.applyBgm({ mediaId: 'bed' });
    expect(tracksOf(editor).audio[0].elements.filter((e) => 'mediaId' in e && e.mediaId === 'bed').map((e) => e.name)).toEqual(['背景音乐.mp3']);
    expect(await bridge.validateProject()).toMatchObject({ bgmClipCount: 4, standaloneAudioClipCount: 1 });
  });

  it.each([
    ['a start past the music it imports', { base64: mediaBase64({ duration: 3 }), mimeType: 'audio/mpeg', sourceStart: 5 }, 'sourceStart must lie before the end of media "AI BGM" at 3 s (got 5)'],
    ['a slice of 1 ms or less of it', { base64: mediaBase64({ duration: 3 }), mimeType: 'audio/mpeg', sourceStart: 2.9995, duration: 4 }, BGM_NO_CLIP],
    ['a loop over the bound, its slice known once read', { base64: mediaBase64({ duration: 0.005 }), mimeType: 'audio/mpeg', duration: 86400 }, 'would lay 17280000 clips'],
    ['a video it imports', { name: 'clip.mp4', base64: mediaBase64({ duration: 3 }), mimeType: 'video/mp4' }, 'BGM 必须是音频素材，当前素材类型是 video。'],
  ])('refuses %s and leaves the media list as it was', async (_label, input, message) => {
    setTracks(editor, { main: [video('v', 0, 30)] });
    const before = tracksOf(editor);
    const assets = editor.media.getAssets();
    await expect(bridge.applyBgm({ mediaId: 'tmp', ...input })).rejects.toMatchObject({ message: expect.stringContaining(message), code: 'invalid_argument' });
    expect(editor.media.getAssets()).toEqual(assets);
    expect(tracksOf(editor)).toEqual(before);
    expect(editor.command.canUndo()).toBe(false);
  });

  it('music of unknown length is inserted at the asked length with a warning; an empty named track gets the name', async () => {
    setTracks(editor, { audio: [{ ...track('a', 'audio', []), name: '' } as never] });
    const result = await bridge.applyBgm({ mediaId: 'mystery', duration: 7, fadeInSeconds: 0, fadeOutSeconds: 0 });
    const element = tracksOf(editor).audio[0].elements[0];
    expect([element.startTime / S, element.duration / S, element.sourceDuration! / S]).toEqual([0, 7, 7]);
    expect(curve(element)).toEqual([]);
    expect(result.warnings).toEqual(['BGM 素材未识别到准确时长，按请求时长插入。']);
    expect(tracksOf(editor).audio.map((t) => [t.id, t.name])).toEqual([['a', 'AI BGM']]);
  });

  it('imports music from base64 under its temporary id and names it from the path or "AI BGM"', async () => {
    const result = await bridge.applyBgm({ mediaId: 'tmp', base64: mediaBase64({ duration: 3 }), mimeType: 'audio/mpeg', duration: 3 });
    const asset = editor.media.getAssets().find((a) => a.id === result.mediaId);
    expect(asset).toMatchObject({ type: 'audio', name: 'AI BGM' });
    expect(result.insertedCount).toBe(1);
    expect([bgmNameFromPath('https://cdn.example/a/b/曲子.mp3?sig=1'), bgmNameFromPath('C:\\music\\bed.wav'), bgmNameFromPath('/music/')]).toEqual([
      '曲子.mp3',
      'bed.wav',
      'AI BGM',
    ]);
  });

  it.each([
    ['no source', {}, '缺少 BGM 素材：请传入 mediaId、url、tauriPath、localPath 或 base64。'],
    ['an unknown id without a source', { mediaId: 'nope' }, '缺少 BGM 素材：请传入 mediaId、url、tauriPath、localPath 或 base64。'],
    ['a video asset', { mediaId: 'clip' }, 'BGM 必须是音频素材，当前素材类型是 video。'],
    ['nothing to measure the length by', { mediaId: 'mystery' }, 'BGM 时长为 0，请先排时间线或传入 duration。'],
    ['an undecodable import', { name: 'bad.mp3', base64: Buffer.from('not json').toString('base64'), mimeType: 'audio/mpeg' }, 'BGM 导入失败：bad.mp3: '],
    ['a start that is not a number', { mediaId: 'song', start: 'x' }, 'start must be a finite number of seconds, at most 86400 (24 h) (got "x")'],
    ['a duration past 24 h', { mediaId: 'song', duration: 1e12 }, 'duration must be a finite number of seconds, at most 86400 (24 h) (got 1000000000000)'],
    ['an infinite source start, before importing', { base64: mediaBase64({ duration: 3 }), mimeType: 'audio/mpeg', sourceStart: Infinity }, 'sourceStart must be a finite number of seconds'],
  ])('fails on %s and changes nothing', async (_label, input, message) => {
    const assets = editor.media.getAssets().length;
    await expect(bridge.applyBgm(input as Record<string, unknown>)).rejects.toThrow(message);
    expect(tracksOf(editor).audio).toEqual([]);
    if (!('name' in input)) expect(editor.media.getAssets()).toHaveLength(assets);
    expect(editor.command.canUndo()).toBe(false);
  });

  it('ducks under speech 3–5 s: ramps at 2.8/3/5/5.2 s meet the fades at the lower gain', async () => {
    setTracks(editor, { main: [video('speech', 3, 2, { mediaId: 'clip' })] });
    const result = await bridge.applyBgm({ mediaId: 'song', duration: 10, ducking: true });
    expect(result.duckingApplied).toBe(true);
    expect(result.warnings).toEqual([]);
    expect(curve(music(tracksOf(editor))[0])).toEqual([
      [0, -60], [1, -18], [2.8, -18], [3, -24], [5, -24], [5.2, -18], [9, -18], [10, -60],
    ]);
  });

  it('where the duck crosses a fade-in, the crossing point is sampled', async () => {
    setTracks(editor, { audio: [track('voice', 'audio', [audio('vo', 1, 2)])] });
    await bridge.applyBgm({ mediaId: 'song', duration: 10, fadeInSeconds: 2, ducking: true });
    const keys = curve(music(tracksOf(editor))[0]);
    expect(keys.map(([t]) => t)).toEqual([0, 0.8, 1, 1.714, 2, 3, 3.2, 9, 10]);
    const values = keys.map(([, v]) => v);
    [-60, -43.2, -39, -24.006, -24, -24, -18, -18, -60].forEach((v, i) => expect(values[i]).toBeCloseTo(v, 3));
  });

  it.each([
    ['-40 is used as -24', -18, -40, -24],
    ['base -20 ducks to -26', -20, -24, -26],
    ['above -24 stays 6 dB under the base', -18, -10, -24],
    ['never below -60', -60, 0, -60],
  ])('ducking level %s, held to the end under speech that outlasts the music', async (_label, volumeDb, duckingVolumeDb, ducked) => {
    setTracks(editor, { main: [video('speech', 0, 12, { mediaId: 'clip' })] });
    await bridge.applyBgm({ mediaId: 'song', duration: 10, volumeDb, duckingVolumeDb, ducking: true, fadeInSeconds: 0, fadeOutSeconds: 0 });
    expect(curve(music(tracksOf(editor))[0])).toEqual([[0, ducked], [10, ducked]]);
  });

  it('back-to-back and nearly touching speech clips duck as one stretch', async () => {
    setTracks(editor, { main: [video('s1', 1, 3, { mediaId: 'clip' }), video('s2', 4, 2, { mediaId: 'clip' }), video('s3', 6.3, 1, { mediaId: 'clip' })] });
    await bridge.applyBgm({ mediaId: 'song', duration: 10, ducking: true, fadeInSeconds: 0, fadeOutSeconds: 0 });
    expect(curve(music(tracksOf(editor))[0])).toEqual([[0, -18], [0.8, -18], [1, -24], [7.3, -24], [7.5, -18], [10, -18]]);
  });

  it('only main videos with their sound on, and other audio clips (muted too), count as speech', async () => {
    setTracks(editor, {
      main: [video('silent', 0, 10, { mediaId: 'clip', isSourceAudioEnabled: false })],
      overlay: [track('pip', 'video', [video('pip', 0, 10, { mediaId: 'clip' })])],
    });
    const none = await bridge.applyBgm({ mediaId: 'song', duration: 10, ducking: true });
    expect(none.duckingApplied).toBe(false);
    expect(none.warnings).toEqual(['未发现可 ducking 的主口播/原声音频，BGM 保持默认音量。']);
    // Any other audio clip is speech, even a muted one.
    const mutedVoice = { ...audio('vo', 0, 2), params: { ...audio('vo', 0, 2).params, muted: true } } as TimelineElement;
    setTracks(editor, { audio: [track('voice', 'audio', [mutedVoice])] });
    const ducked = await bridge.applyBgm({ mediaId: 'song', duration: 10, ducking: true, fadeInSeconds: 0, fadeOutSeconds: 0 });
    expect(ducked.duckingApplied).toBe(true);
  });

  it('replaces copies of the same music under its range instead of stacking or ducking under them', async () => {
    // A rough cut's stand-in sound (the same song at 0 dB) under 0–8 s, and a later copy at 8–10 s.
    setTracks(editor, {
      main: [video('v', 0, 10, { mediaId: 'clip', isSourceAudioEnabled: false })],
      audio: [track('sound', 'audio', [uploadAudio('stand-in', 'song', 0, 8, { params: { volume: 0 } }), uploadAudio('later', 'song', 8, 2)])],
    });
    const result = await bridge.applyBgm({ mediaId: 'song', duration: 6, ducking: true, fadeInSeconds: 0, fadeOutSeconds: 0 });
    const left = music(tracksOf(editor));
    expect(left.map((e) => e.id).sort()).toEqual([...result.elementIds, 'later'].sort());
    // Nothing else is speech here, so the music keeps its own level instead of ducking under its copy.
    expect(result.duckingApplied).toBe(false);
    expect(result.warnings).toEqual([
      '时间线上已有同一首 BGM 与本次范围重叠，已替换为本次插入的片段，避免同一音乐叠放播放。',
      '未发现可 ducking 的主口播/原声音频，BGM 保持默认音量。',
    ]);
    editor.command.undo();
    expect(music(tracksOf(editor)).map((e) => e.id)).toEqual(['stand-in', 'later']);
  });

  it.each([
    ['the same recorded path', { source: { type: 'tauriPath', path: '/music/song.wav' } }, { source: { type: 'localPath', path: '/music/song.wav' } }, true],
    ['the same size and content', { file: new File(['same music bytes'], 'a.wav') }, { file: new File(['same music bytes'], 'b.wav') }, true],
    ['the same size, other content', { file: new File(['same music bytes'], 'a.wav') }, { file: new File(['other music byte'], 'b.wav') }, false],
    ['other paths and no files', { source: { type: 'tauriPath', path: '/music/a.wav' } }, { source: { type: 'tauriPath', path: '/music/b.wav' } }, false],
  ])('another import of the music by %s: its copy under the range is replaced (%s)', async (_label, laid, again, replaced) => {
    editor.media.setAssets({
      assets: [...editor.media.getAssets(), { id: 'laid', type: 'audio', name: 'song.wav', duration: 12, ...laid } as MediaAsset, { id: 'again', type: 'audio', name: 'song.wav', duration: 12, ...again } as MediaAsset],
    });
    // The rough cut's stand-in sound at 0 dB under 0–8 s, then the same file imported again as music.
    setTracks(editor, { main: [video('v', 0, 8)], audio: [track('sound', 'audio', [uploadAudio('stand-in', 'laid', 0, 8, { params: { volume: 0 } })])] });
    const before = await bridge.validateProject();
    expect(before.warnings.some((w) => w.includes('same source file'))).toBe(false);
    const result = await bridge.applyBgm({ mediaId: 'again', duration: 8, fadeInSeconds: 0, fadeOutSeconds: 0 });
    const playing = tracksOf(editor).audio.flatMap((t) => t.elements).map((e) => ('mediaId' in e ? e.mediaId : ''));
    expect(playing).toEqual(replaced ? ['again'] : ['laid', 'again']);
    expect(result.warnings.includes(BGM_REPLACED_WARNING)).toBe(replaced);
    // Laid beside it by hand instead, the two copies are named by the validation.
    setTracks(editor, { main: [video('v', 0, 8)], audio: [track('sound', 'audio', [uploadAudio('stand-in', 'laid', 0, 8)]), track('bed', 'audio', [uploadAudio('bed', 'again', 2, 4)])] });
    const doubled = (await bridge.validateProject()).warnings.filter((w) => w.includes('same source file'));
    expect(doubled).toEqual(replaced ? ['2 audio clips play the same source file at the same time; keep one copy of it.'] : []);
  });

  it('a muted copy, or one that ends before the other starts, plays nothing twice', async () => {
    const muted = uploadAudio('quiet', 'song', 2, 4);
    setTracks(editor, {
      audio: [
        track('a', 'audio', [uploadAudio('first', 'song', 0, 4)]),
        track('b', 'audio', [{ ...muted, params: { ...muted.params, muted: true } } as TimelineElement, uploadAudio('after', 'song', 4, 3)]),
      ],
    });
    expect((await bridge.validateProject()).warnings.filter((w) => w.includes('same source file'))).toEqual([]);
  });

  it('is saved before it answers: a fresh editor over the same storage opens the music', async () => {
    const first = buildStoredEditor();
    first.editor.project.createNewProject({ name: 'BGM' });
    first.editor.media.setAssets({ assets: [SONG] });
    const firstBridge = createZentuAiBridge({ editor: first.editor, processMedia: fixtureProcessor });
    const result = await firstBridge.applyBgm({ mediaId: 'song', duration: 5 });
    const second = buildStoredEditor({ opfs: first.opfs, fresh: false });
    await second.lifecycle.loadProject({ id: result.project.project.id });
    expect(second.editor.scenes.getActiveScene().tracks.audio[0].elements.map((e) => e.duration / S)).toEqual([5]);
  });
});

describe('applyAudioMix', () => {
  beforeEach(() => {
    setTracks(editor, {
      main: [video('main', 0, 10, { mediaId: 'clip' }), image('still', 10, 2)],
      overlay: [track('pip-track', 'video', [video('pip', 0, 5, { mediaId: 'clip' })])],
      audio: [track('a1', 'audio', [uploadAudio('bed', 'song', 0, 10), uploadAudio('other', 'clip', 0, 4)])],
    });
  });
  const element = (id: string): TimelineElement => {
    const tracks = tracksOf(editor);
    const all: TimelineElement[] = [...tracks.main.elements, ...tracks.overlay.flatMap((t) => t.elements as ReadonlyArray<TimelineElement>), ...tracks.audio.flatMap((t) => t.elements)];
    return all.find((e) => e.id === id)!;
  };

  it.each([
    ['track "audio" and a media id touch only audio clips of that media', { track: 'audio', mediaId: 'clip', muted: true }, ['other']],
    ['track "main" and a media id touch only main videos', { track: 'main', mediaId: 'clip', muted: true }, ['main']],
    ['"all" takes every section in order', { track: 'all', mediaId: 'clip', muted: true }, ['main', 'pip', 'other']],
    ['an explicit overlay id wins over track', { elementId: 'pip', track: 'audio', muted: true }, ['pip']],
    ['explicit ids skip blanks', { elementIds: [' ', 'bed', 'main'], muted: true }, ['main', 'bed']],
  ])('%s', async (_label, update, ids) => {
    const result = await bridge.applyAudioMix({ updates: [update] });
    expect(result.updatedElementIds).toEqual(ids);
    for (const id of ['main', 'pip', 'bed', 'other']) expect(element(id).params.muted === true).toBe(ids.includes(id));
  });

  it('gains clamp to -60..12; an audio clip gets its fades, a video only the gain', async () => {
    const result = await bridge.applyAudioMix({
      updates: [
        { elementId: 'bed', volumeDb: 20, fadeInSeconds: 2, fadeOutSeconds: 3 },
        { elementId: 'main', volumeDb: 'x', fadeInSeconds: 2 },
        { elementId: 'other', volumeDb: -6 },
      ],
    });
    expect(result.updatedElementIds).toEqual(['bed', 'main', 'other']);
    expect([element('bed').params.volume, element('main').params.volume, element('other').params.volume]).toEqual([12, -60, -6]);
    expect(curve(element('bed'))).toEqual([[0, -60], [2, 12], [7, 12], [10, -60]]);
    expect(curve(element('main'))).toEqual([]);
    expect(curve(element('other'))).toEqual([]);
  });

  it('reports what it could not do, changes the rest in one undo step, and lists each element once', async () => {
    const before = tracksOf(editor);
    const result = await bridge.applyAudioMix({
      updates: [
        { elementId: 'bed', fadeInSeconds: 2 },
        { mediaId: 'nothing', muted: true },
        { elementIds: ['bed', 'main'], sourceAudioEnabled: false },
        { elementId: 'main', muted: true },
      ],
    });
    expect(result.skipped).toEqual([
      { updateIndex: 0, elementId: 'bed', mediaId: 'song', reason: 'no_supported_audio_change' },
      { updateIndex: 0, elementId: 'bed', reason: 'targets_unchanged' },
      { updateIndex: 1, mediaId: 'nothing', reason: 'no_matching_audio_or_video_element' },
      { updateIndex: 2, elementId: 'bed', mediaId: 'song', reason: 'no_supported_audio_change' },
    ]);
    expect(result.updatedElementIds).toEqual(['main']);
    expect(element('main')).toMatchObject({ isSourceAudioEnabled: false, params: { muted: true } });
    editor.command.undo();
    expect(tracksOf(editor)).toEqual(before);
    expect(editor.command.canUndo()).toBe(false);
  });

  it.each([[{}], [{ updates: [] }], [{ updates: 'all' }]])('fails without updates: %j', async (input) => {
    await expect(bridge.applyAudioMix(input)).rejects.toThrow('audio mix updates 至少需要 1 条。');
  });

  it.each([
    [{ updates: [{ elementId: 'other', muted: true }, { elementId: 'bed', volumeDb: 1e12 }] }, 'updates[1].volumeDb must be a gain in dB from -60 to 20 (got 1000000000000)'],
    [{ updates: [{ elementId: 'bed', volumeDb: '-61' }] }, 'updates[0].volumeDb must be a gain in dB from -60 to 20 (got "-61")'],
    // Fades are lengths like the others: none beyond 24 h, below 0, or that is no number.
    [{ updates: [{ elementId: 'other', muted: true }, { elementId: 'bed', volumeDb: -6, fadeInSeconds: 1e12 }] }, 'updates[1].fadeInSeconds must be a fade length from 0 to 86400 seconds (24 h) (got 1000000000000)'],
    [{ updates: [{ elementId: 'bed', volumeDb: -6, fadeOutSeconds: 'abc' }] }, 'updates[0].fadeOutSeconds must be a fade length from 0 to 86400 seconds (24 h) (got "abc")'],
    [{ updates: [{ elementId: 'bed', volumeDb: -6, fadeInSeconds: -5 }] }, 'updates[0].fadeInSeconds must be a fade length from 0 to 86400 seconds (24 h) (got -5)'],
    ['louder', 'applyAudioMix takes an object of named arguments (got "louder")'],
  ])('refuses %j before any change', async (input, message) => {
    const before = tracksOf(editor);
    await expect(bridge.applyAudioMix(input as never)).rejects.toMatchObject({ message, code: 'invalid_argument' });
    expect(tracksOf(editor)).toEqual(before);
    expect(editor.command.canUndo()).toBe(false);
  });
});

describe('applyTransitions', () => {
  const starts = () => tracksOf(editor).main.elements.map((e) => [e.id, e.startTime / S]);

  it('pulls neighbours together by the default 0.35 s, gaps included, and fades each second clip in', async () => {
    setTracks(editor, {
      main: [video('a', 0, 4), video('b', 6, 4), image('c', 10, 4)],
      audio: [track('music', 'audio', [audio('m', 6, 2)])],
    });
    const result = await bridge.applyTransitions();
    expect(starts()).toEqual([['a', 0], ['b', 3.65], ['c', 7.3]]);
    expect(tracksOf(editor).audio[0].elements[0].startTime).toBe(6 * S);
    const b = tracksOf(editor).main.elements[1];
    expect(b.params.opacity).toBe(1);
    expect(curve(b, 'opacity')).toEqual([[0, 0], [0.35, 1], [4, 1]]);
    expect(result).toMatchObject({ type: 'crossfade', requestedDurationSeconds: 0.35, appliedCount: 2, updatedElementIds: ['b', 'c'], skipped: [] });
    editor.command.undo();
    expect(starts()).toEqual([['a', 0], ['b', 6], ['c', 10]]);
  });

  it.each([
    ['the longest request', { durationSeconds: 2 }, 6, 2, 2],
    ['the shortest request', { durationSeconds: '0.05' }, 6, 0.05, 0.05],
    ['half the shorter clip caps the fade', { durationSeconds: 2 }, 3, 2, 1.5],
    ["a pair's own duration wins", { durationSeconds: 2, pairs: [{ fromElementId: 'a', toElementId: 'b', durationSeconds: 0.5 }] }, 6, 2, 0.5],
  ])('%s', async (_label, input, secondLength, requested, fade) => {
    setTracks(editor, { main: [video('a', 0, 6), video('b', 6, secondLength)] });
    const result = await bridge.applyTransitions(input);
    expect(result.requestedDurationSeconds).toBe(requested);
    expect(starts()).toEqual([['a', 0], ['b', 6 - fade]]);
  });

  it('sound that ran to the end of the picture ends where the shortened picture ends, fade-out included', async () => {
    setTracks(editor, { main: [video('a', 0, 4), video('b', 4, 4)] });
    await bridge.applyBgm({ mediaId: 'song', duration: 8 });
    setTracks(editor, { main: [video('a', 0, 4), video('b', 4, 4)], audio: [track('sfx', 'audio', [audio('sfx', 2, 2)]), ...tracksOf(editor).audio] });
    await bridge.applyTransitions();
    const tracks = tracksOf(editor);
    const [song] = music(tracks);
    expect(span(song)).toEqual([0, 7.65, 0]);
    expect(song.trimEnd / S).toBeCloseTo(4.35, 6);
    expect(curve(song)).toEqual([[0, -60], [1, -18], [6.65, -18], [7.65, -60]]);
    expect(span(tracks.audio[0].elements[0])).toEqual([2, 2, 0]);
    expect(editor.timeline.getTotalDuration() / S).toBeCloseTo(7.65, 6);
  });

  it('skips pairs it cannot find or that are too short', async () => {
    setTracks(editor, { main: [video('long', 0, 2), video('blip', 2, 0.06), video('z', 3, 2)] });
    const result = await bridge.applyTransitions({
      applyTo: 'selection',
      pairs: [{ fromElementId: 'long', toElementId: 'blip' }, { fromElementId: 'long', toElementId: 'gone' }, {}, { fromElementId: 'z', toElementId: 'z' }],
    });
    expect(result.skipped).toEqual([
      { fromElementId: 'long', toElementId: 'blip', reason: '片段太短，无法应用稳定 crossfade。' },
      { fromElementId: 'long', toElementId: 'gone', reason: '找不到相邻片段。' },
      { reason: '找不到相邻片段。' },
      { fromElementId: 'z', toElementId: 'z', reason: '找不到相邻片段。' },
    ]);
    expect(result.appliedCount).toBe(0);
    expect(editor.command.canUndo()).toBe(false);
  });

  it.each([
    [{ type: 'wipe' }, '当前仅支持 crossfade 转场。'],
    [{ applyTo: 'selection' }, 'selection 转场需要显式传入 pairs，避免误改全部主轨片段。'],
    [{ applyTo: 'selection', pairs: [] }, 'selection 转场需要显式传入 pairs，避免误改全部主轨片段。'],
    [{ durationSeconds: 999 }, 'durationSeconds must be a crossfade length from 0.05 to 2 seconds (got 999)'],
    [{ durationSeconds: 0.01 }, 'durationSeconds must be a crossfade length from 0.05 to 2 seconds (got 0.01)'],
    [{ durationSeconds: 'slow' }, 'durationSeconds must be a crossfade length from 0.05 to 2 seconds (got "slow")'],
    [
      { pairs: [{ fromElementId: 'a', toElementId: 'b', durationSeconds: 5 }] },
      'pairs[0].durationSeconds must be a crossfade length from 0.05 to 2 seconds (got 5)',
    ],
    [{ pairs: 'all' }, 'pairs must be a list of {fromElementId, toElementId} (got "all")'],
    ['all', 'applyTransitions takes an object of named arguments (got "all")'],
  ])('refuses %j before any change', async (input, message) => {
    setTracks(editor, { main: [video('a', 0, 4), video('b', 4, 4)] });
    await expect(bridge.applyTransitions(input as never)).rejects.toMatchObject({ message, code: 'invalid_argument' });
    expect(starts()).toEqual([['a', 0], ['b', 4]]);
    expect(editor.command.canUndo()).toBe(false);
  });
});

describe('source audio of every video', () => {
  beforeEach(() => {
    setTracks(editor, {
      main: [video('a', 0, 4, { isSourceAudioEnabled: false }), video('b', 4, 4), image('c', 8, 2)],
      overlay: [track('pip', 'video', [video('p', 0, 4)])],
    });
  });
  const flags = () => [...tracksOf(editor).main.elements, ...tracksOf(editor).overlay[0].elements].map((e) => (e as { isSourceAudioEnabled?: boolean }).isSourceAudioEnabled);

  it('counts the videos whose sound changed and is one undo step', async () => {
    expect(await bridge.muteAllVideoSourceAudio()).toEqual({ updatedCount: 2 });
    expect(flags()).toEqual([false, false, undefined, false]);
    expect(await bridge.setAllVideoSourceAudio({})).toEqual({ enabled: true, updatedCount: 3 });
    expect(flags()).toEqual([true, true, undefined, true]);
    editor.command.undo();
    expect(flags()).toEqual([false, false, undefined, false]);
  });

  it('adds no undo step when every video is already as asked', async () => {
    expect(await bridge.setAllVideoSourceAudio({ enabled: 'yes' })).toEqual({ enabled: true, updatedCount: 1 });
    editor.command.undo();
    expect(editor.command.canUndo()).toBe(false);
    expect(await bridge.muteAllVideoSourceAudio()).toEqual({ updatedCount: 2 });
    expect(await bridge.muteAllVideoSourceAudio()).toEqual({ updatedCount: 0 });
    editor.command.undo();
    expect(flags()).toEqual([false, true, undefined, true]);
    expect(editor.command.canUndo()).toBe(false);
  });
});

describe('without an open project', () => {
  it.each([
    ['applyBgm', (b: ZentuAiBridge) => b.applyBgm({ mediaId: 'song' })],
    ['applyAudioMix', (b: ZentuAiBridge) => b.applyAudioMix({ updates: [{ muted: true }] })],
    ['applyTransitions', (b: ZentuAiBridge) => b.applyTransitions()],
    ['setAllVideoSourceAudio', (b: ZentuAiBridge) => b.setAllVideoSourceAudio({})],
    ['muteAllVideoSourceAudio', (b: ZentuAiBridge) => b.muteAllVideoSourceAudio()],
  ])('%s is refused: no current project', async (_name, call) => {
    const bare = createZentuAiBridge({ editor: buildStoredEditor().editor, processMedia: fixtureProcessor });
    await expect(call(bare)).rejects.toMatchObject({ code: 'no_current_project' });
  });
});
