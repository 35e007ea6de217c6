import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge, type ZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { checkArgumentLists, deepestOverlap, listBound, MAX_STACKED_CAPTIONS, MAX_STACKED_CLIPS } from '@/editor/ai-editing/automation/list-bounds';
import type { EditorCore } from '@/editor/core/editor-core';
import { deepFreeze } from '@/base/utils/freeze';
import type { MediaAsset } from '@/model/timeline/types';
import { tracksOf } from '../core/fixtures';
import { fixtureProcessor, installWindow, setupBridgeEditor } from './helpers';

afterEach(() => vi.unstubAllGlobals());

const items = (n: number, item: unknown = null) => Array.from({ length: n }, () => item);

/** An SRT text of `count` cues: `at(i)` gives cue i's start and length in seconds. */
function srt(count: number, at: (i: number) => [number, number]): string {
  const stamp = (s: number) => {
    const ms = Math.round(s * 1000);
    const pad = (n: number, w = 2) => String(n).padStart(w, '0');
    return `${pad(Math.floor(ms / 3600000))}:${pad(Math.floor(ms / 60000) % 60)}:${pad(Math.floor(ms / 1000) % 60)},${pad(ms % 1000, 3)}`;
  };
  return Array.from({ length: count }, (_, i) => {
    const [start, length] = at(i);
    return `${i + 1}\n${stamp(start)} --> ${stamp(start + length)}\n第${i + 1}句`;
  }).join('\n\n');
}
const inSequence = (i: number): [number, number] => [i * 2, 1.5];

describe('every list in the arguments has a bound', () => {
  // Each list at its bound is taken; one item more is refused, naming the method, the list and the bound.
  it.each([
    ['importMedia', 'media', (list: unknown[]) => ({ media: list })],
    ['applyProject', 'media', (list: unknown[]) => ({ media: list })],
    ['applyTimeline', 'timeline.main', (list: unknown[]) => ({ timeline: { main: list } })],
    ['applyTimeline', 'timeline.audio', (list: unknown[]) => ({ timeline: { audio: list } })],
    ['applyProject', 'captions', (list: unknown[]) => ({ captions: list })],
    ['applyAudioMix', 'updates', (list: unknown[]) => ({ updates: list })],
    ['applyAudioMix', 'updates[0].elementIds', (list: unknown[]) => ({ updates: [{ elementIds: list }] })],
    ['applyTransitions', 'pairs', (list: unknown[]) => ({ pairs: list })],
    ['uploadMediaToMorviCloud', 'mediaIds', (list: unknown[]) => ({ mediaIds: list })],
    ['auditNarrationAssets', 'mediaIds', (list: unknown[]) => ({ mediaIds: list })],
    ['runAiEditingWorkflow', 'transcriptOverrides', (list: unknown[]) => ({ transcriptOverrides: list })],
    ['runAiEditingWorkflow', 'transcriptOverrides[0].segments', (list: unknown[]) => ({ transcriptOverrides: [{ segments: list }] })],
    ['reviewAiEditingCut', 'assetSummaries', (list: unknown[]) => ({ assetSummaries: list })],
    ['reviewAiEditingCut', 'previewFrames', (list: unknown[]) => ({ previewFrames: list })],
    ['reviewAiEditingCut', 'exportValidation.reviewEvidence.frames', (list: unknown[]) => ({ exportValidation: { reviewEvidence: { frames: list } } })],
    ['reviewAiEditingCut', 'currentPlan.timeline', (list: unknown[]) => ({ currentPlan: { timeline: list } })],
  ])('%s %s', (method, path, args) => {
    const name = path.replace(/\[\d+\]/g, '').split('.').at(-1)!;
    const max = listBound(name);
    expect(() => checkArgumentLists(method, args(items(max, {})))).not.toThrow();
    expect(() => checkArgumentLists(method, args(items(max + 1, {})))).toThrow(
      expect.objectContaining({ code: 'invalid_argument', message: `${method} ${path} must hold at most ${max} items (got ${max + 1})` }),
    );
  });

  it('bounds media lists tighter than cue and clip lists, and takes a long film’s subtitles', () => {
    expect(listBound('media')).toBe(500);
    expect(listBound('captions')).toBe(10000); // a 3-hour film's SRT holds several thousand cues
    expect(listBound('main')).toBe(10000);
    expect(listBound('somethingElse')).toBe(10000);
    expect([MAX_STACKED_CAPTIONS, MAX_STACKED_CLIPS]).toEqual([8, 8]);
  });

  it('walks arguments nested however deep without exhausting the stack', () => {
    let deep: unknown = [];
    for (let i = 0; i < 200_000; i += 1) deep = [deep];
    expect(() => checkArgumentLists('applyProject', { captions: deep })).not.toThrow();
  });

  const spansOf = (list: number[][]) => list.map(([start, length]) => ({ start, length }));
  it.each([
    ['touching spans do not overlap', [[0, 1], [1, 1], [2, 1]], [], { depth: 1, at: 0, before: 0 }],
    ['stacked spans', [[0, 2], [0.5, 2], [1, 2]], [], { depth: 3, at: 1, before: 0 }],
    ['spans of no length cover nothing', [[0, 0], [0, -1], [0, Number.NaN], [3, 1]], [], { depth: 1, at: 3, before: 0 }],
    ['no span', [], [], { depth: 0, at: 0, before: 0 }],
    // What lies there already counts only at the moments the new spans cover.
    ['existing spans under a new one', [[1, 1]], [[0, 4], [0.5, 1], [3, 1]], { depth: 3, at: 1, before: 2 }],
    ['a deep stack elsewhere', [[5, 1]], [[0, 2], [0, 2], [0, 2], [4.5, 1]], { depth: 2, at: 5, before: 1 }],
    ['existing spans ending where the new one starts', [[2, 1]], [[0, 2], [1, 1]], { depth: 1, at: 2, before: 0 }],
  ])('%s', (_name, spans, existing, deepest) => {
    expect(deepestOverlap(spansOf(spans as number[][]), spansOf(existing as number[][]))).toEqual(deepest);
  });
});

describe('the bounds of captions and clips in the editor', () => {
  const VIDEO: MediaAsset = deepFreeze({ id: 'v10', type: 'video', name: 'ten.mp4', duration: 10, hasAudio: true });
  const SONG: MediaAsset = deepFreeze({ id: 'song', type: 'audio', name: 'song.mp3', duration: 60 });
  let editor: EditorCore;
  let bridge: ZentuAiBridge;
  beforeEach(() => {
    installWindow();
    editor = setupBridgeEditor();
    editor.media.setAssets({ assets: [VIDEO, SONG] });
    bridge = createZentuAiBridge({ editor, processMedia: fixtureProcessor });
  });

  /** Expects the call refused with `message`, and the project as it was: its tracks, media and undo history. */
  async function refusedUnchanged(call: () => unknown, message: string) {
    const tracks = tracksOf(editor);
    const assets = editor.media.getAssets();
    const undoable = editor.command.canUndo();
    await expect(Promise.resolve().then(call)).rejects.toMatchObject({ code: 'invalid_argument', message });
    expect(tracksOf(editor)).toEqual(tracks);
    expect(editor.media.getAssets()).toEqual(assets);
    expect(editor.command.canUndo()).toBe(undoable);
  }

  it('takes an SRT of as many cues as the bound as one track in one undo step, and refuses one cue more', async () => {
    const max = listBound('captions');
    await refusedUnchanged(() => bridge.importSrt({ srtText: srt(max + 1, inSequence) }), `importSrt srtText must hold at most ${max} cues (got ${max + 1})`);
    const result = await bridge.importSrt({ srtText: srt(max, inSequence) });
    expect(result.insertedCount).toBe(max);
    const track = tracksOf(editor).overlay.find((t) => t.id === result.trackId)!;
    expect(track.elements).toHaveLength(max);
    const ids = track.elements.map((e) => e.id);
    editor.command.undo();
    expect(tracksOf(editor).overlay).toEqual([]);
    expect(editor.command.canUndo()).toBe(false);
    editor.command.redo();
    expect(tracksOf(editor).overlay[0].elements.map((e) => e.id)).toEqual(ids);
  });

  it('refuses cues stacked deeper than the bound, naming the moment', async () => {
    const stacked = (n: number) => srt(n, (i) => [i * 0.125, 2]);
    await refusedUnchanged(
      () => bridge.importSrt({ srtText: stacked(MAX_STACKED_CAPTIONS + 1) }),
      `importSrt srtText must not stack more than ${MAX_STACKED_CAPTIONS} cues at one moment (got ${MAX_STACKED_CAPTIONS + 1} at 1 s)`,
    );
    expect((await bridge.importSrt({ srtText: stacked(MAX_STACKED_CAPTIONS) })).insertedCount).toBe(MAX_STACKED_CAPTIONS);
  });

  it('counts the captions and the SRT cues of applyProject together, before anything is imported', async () => {
    const max = listBound('captions');
    const captions = Array.from({ length: 6000 }, (_, i) => ({ text: `c${i}`, startTime: 30000 + i * 2, duration: 1 }));
    const media = [{ id: 'clip', name: 'clip.mp4', base64: Buffer.from('{"duration": 3}').toString('base64'), mimeType: 'video/mp4' }];
    await refusedUnchanged(
      () => bridge.applyProject({ media, captions, srtText: srt(max - 6000 + 1, inSequence) }),
      `applyProject captions with srtText must hold at most ${max} cues (got ${max + 1})`,
    );
    // Given captions over an SRT cue are one stack.
    const over = Array.from({ length: MAX_STACKED_CAPTIONS }, () => ({ text: 'x', startTime: 0, duration: 1 }));
    await refusedUnchanged(
      () => bridge.applyProject({ media, captions: over, srtText: srt(1, () => [0.5, 1]) }),
      `applyProject captions with srtText must not stack more than ${MAX_STACKED_CAPTIONS} cues at one moment (got ${MAX_STACKED_CAPTIONS + 1} at 0.5 s)`,
    );
  });

  it.each([
    ['main clips with their own lengths', { main: items(MAX_STACKED_CLIPS + 1, { mediaId: 'v10', start: 0, duration: 1 }) }, 'timeline.main', '0'],
    ['main clips whose media give the length', { main: items(MAX_STACKED_CLIPS + 1, { mediaId: 'v10', start: 2 }) }, 'timeline.main', '2'],
    ['audio clips', { audio: items(MAX_STACKED_CLIPS + 1, { mediaId: 'song', sourceStart: 5, sourceEnd: 9 }) }, 'timeline.audio', '0'],
  ])('refuses %s stacked deeper than the bound', async (_name, timeline, at, moment) => {
    await refusedUnchanged(
      () => bridge.applyTimeline({ timeline }),
      `${at} must not stack more than ${MAX_STACKED_CLIPS} clips at one moment (got ${MAX_STACKED_CLIPS + 1} at ${moment} s)`,
    );
    const list = Object.values(timeline)[0].slice(1);
    const result = await bridge.applyTimeline({ timeline: { [at.split('.')[1]]: list } });
    expect(result.insertedMainCount + result.insertedAudioCount).toBe(MAX_STACKED_CLIPS);
  });
  it('counts the clips two calls stack at the same moments; a cleared timeline starts afresh', async () => {
    const stack = (n: number, start = 0) => items(n, { mediaId: 'v10', start, duration: 2 });
    editor.media.setAssets({ assets: [...editor.media.getAssets(), { id: 'voice', type: 'audio', name: 'voice.wav', duration: 30 }] });
    await bridge.applyTimeline({ timeline: { main: stack(MAX_STACKED_CLIPS), audio: items(MAX_STACKED_CLIPS, { mediaId: 'voice', duration: 2 }) } });
    await refusedUnchanged(
      () => bridge.applyTimeline({ timeline: { main: stack(1, 1) } }),
      `timeline.main must not stack more than ${MAX_STACKED_CLIPS} clips at one moment (got ${MAX_STACKED_CLIPS + 1} at 1 s, ${MAX_STACKED_CLIPS} of them already on the timeline)`,
    );
    await refusedUnchanged(
      () => bridge.applyTimeline({ timeline: { audio: [{ mediaId: 'voice', start: 1.5, duration: 1 }] } }),
      `timeline.audio must not stack more than ${MAX_STACKED_CLIPS} clips at one moment (got ${MAX_STACKED_CLIPS + 1} at 1.5 s, ${MAX_STACKED_CLIPS} of them already on the timeline)`,
    );
    // The music of applyBgm lies on the same audio track.
    await refusedUnchanged(
      () => bridge.applyBgm({ mediaId: 'song', duration: 4, sourceStart: 10 }),
      `applyBgm music must not stack more than ${MAX_STACKED_CLIPS} clips at one moment (got ${MAX_STACKED_CLIPS + 1} at 0 s, ${MAX_STACKED_CLIPS} of them already on the timeline)`,
    );
    // Beside the stack, and over a cleared timeline, the same clips are taken.
    expect((await bridge.applyTimeline({ timeline: { main: stack(1, 2) } })).insertedMainCount).toBe(1);
    expect((await bridge.applyTimeline({ clearTimeline: true, timeline: { main: stack(MAX_STACKED_CLIPS) } })).insertedMainCount).toBe(MAX_STACKED_CLIPS);
    expect(tracksOf(editor).main.elements).toHaveLength(MAX_STACKED_CLIPS);
  });

  it('counts the captions already on the timeline when more come, unless the timeline is cleared', async () => {
    expect((await bridge.importSrt({ srtText: srt(MAX_STACKED_CAPTIONS, () => [0, 2]) })).insertedCount).toBe(MAX_STACKED_CAPTIONS);
    const over = `${MAX_STACKED_CAPTIONS} of them already on the timeline`;
    await refusedUnchanged(
      () => bridge.importSrt({ srtText: srt(1, () => [1, 1]) }),
      `importSrt srtText must not stack more than ${MAX_STACKED_CAPTIONS} cues at one moment (got ${MAX_STACKED_CAPTIONS + 1} at 1 s, ${over})`,
    );
    await refusedUnchanged(
      () => bridge.applyProject({ captions: [{ text: '又一句', startTime: 1.5, duration: 1 }] }),
      `applyProject captions must not stack more than ${MAX_STACKED_CAPTIONS} cues at one moment (got ${MAX_STACKED_CAPTIONS + 1} at 1.5 s, ${over})`,
    );
    expect((await bridge.importSrt({ srtText: srt(1, () => [2, 1]) })).insertedCount).toBe(1);
    const fresh = await bridge.applyProject({ clearTimeline: true, captions: [{ text: '重来', startTime: 0, duration: 1 }] });
    expect(tracksOf(editor).overlay.map((t) => t.id)).toEqual([fresh.captionTrackId]);
  });

  it.each([
    ['empty', '', '""'],
    ['blank', ' \n\t ', '" \\n\\t "'],
    ['zero-width', '\u200b\u200c\u200d', '"\\u200b\\u200c\\u200d"'],
    ['invisible', ' \u2060\ufeff\u00ad\u3000', '" \\u2060\\ufeff\\u00ad\u3000"'],
  ])('refuses a caption whose text is %s, as a blank SRT cue is, and adds no track', async (_name, text, quoted) => {
    await refusedUnchanged(
      () => bridge.applyProject({ captions: [{ text: '第一句', duration: 1 }, { text, startTime: 1, duration: 1 }] }),
      `applyProject captions[1].text must not be blank (got ${quoted})`,
    );
    await refusedUnchanged(
      () => bridge.applyProject({ srtText: `1\n00:00:00,000 --> 00:00:01,000\n${text}\n` }),
      expect.stringContaining('srtText holds no subtitle cue') as never,
    );
    await refusedUnchanged(() => bridge.importSrt({ srtText: `1\n00:00:00,000 --> 00:00:01,000\n${text}\n` }), expect.stringContaining('srtText holds no subtitle cue') as never);
  });
});
