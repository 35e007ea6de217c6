// No edit a person makes leaves two elements of a track overlapping that did not overlap before it,
// with 波纹编辑 (ripple) on or off, and a redo — from another scene, after the setting changed —
// leaves the timeline the edit left. Driven through the editor's own managers and commands.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { EditorCore } from '@/editor/core/editor-core';
import { buildSpeedRetime, parseSpeedOnCommit } from '@/model/speed/speed-settings';
import type { MediaAsset, SceneTracks, TimelineElement } from '@/model/timeline/types';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import { deepFreeze } from '@/base/utils/freeze';
import { IMAGE_ASSET, S, VIDEO_ASSET, audio, image as anImage, setTracks, text, track, tracksOf, video as aVideo } from './fixtures';
import { setupBridgeEditor } from '../automation/helpers';
import { applyTimeline } from '@/editor/ai-editing/automation/apply-timeline';

afterEach(() => vi.restoreAllMocks());

// Each with its file, so the media an undo brings back are stored again as the page stores them.
const withFile = (asset: MediaAsset) => ({ ...asset, file: new File(['{}'], asset.name ?? asset.id, { type: `${asset.type}/x-test` }) });
const ASSETS = [VIDEO_ASSET, IMAGE_ASSET, { ...VIDEO_ASSET, id: 'm-other', name: 'other.mp4' }].map(withFile);
const OTHER = ASSETS[2];

/** Times in whole ticks, as the editor keeps them. */
function whole(e: TimelineElement): TimelineElement {
  const rounded: Record<string, unknown> = { ...e, startTime: Math.round(e.startTime), duration: Math.round(e.duration) };
  if (typeof rounded.sourceDuration === 'number') rounded.sourceDuration = Math.round(rounded.sourceDuration);
  return deepFreeze(rounded as unknown as TimelineElement);
}
const video = (id: string, start: number, duration: number) => whole(aVideo(id, start, duration));
const image = (id: string, start: number, duration: number) => whole(anImage(id, start, duration));
const other = (id: string, start: number, duration: number) => whole(aVideo(id, start, duration, { mediaId: OTHER.id }));

/**
 * Scene 1 (shown): main A 0–8.1 s, B 8.233–12.233 s, P (picture) 12.233–14.233 s, K (another
 * medium) 14.233–16 s; cues c1 0–3 and c2 2–5 stacked on purpose, c3 5–6; an overlay picture and
 * clip; two sounds. Scene 2: a picture, a clip and K of its own.
 */
function twoScenes(ripple: boolean) {
  const editor = setupBridgeEditor();
  editor.media.setAssets({ assets: ASSETS });
  const one = editor.scenes.getActiveScene().id;
  const two = editor.scenes.createScene({ name: '第二场' });
  editor.scenes.switchToScene({ sceneId: two });
  setTracks(editor, { main: [image('p2', 0, 2), video('v2', 2, 3), other('k2', 5, 1)], overlay: [track('ov2', 'video', [image('i2', 1, 1), other('o2', 3, 1)])] });
  editor.scenes.switchToScene({ sceneId: one });
  setTracks(editor, {
    overlay: [
      track('cues', 'text', [text('c1', 0, 3), text('c2', 2, 3), text('c3', 5, 1)]),
      track('ov', 'video', [image('i1', 0, 2), video('v1', 2.5, 1.5), other('o1', 4, 1)]),
    ],
    main: [video('A', 0, 8.1), video('B', 8.233, 4), image('P', 12.233, 2), other('K', 14.233, 1.767)],
    audio: [track('au', 'audio', [audio('s1', 0, 3), audio('s2', 3, 3)])],
  });
  editor.command.clear();
  editor.isRippleEnabled = ripple;
  return { editor, one, two };
}

const main = (editor: EditorCore) => tracksOf(editor).main.id;
const ref = (editor: EditorCore, elementId: string) => ({ trackId: main(editor), elementId });
const el = (tracks: SceneTracks, id: string) => getTracksInDisplayOrder(tracks).flatMap((t) => t.elements as TimelineElement[]).find((e) => e.id === id)!;
const end = (e: TimelineElement) => e.startTime + e.duration;

/** The speed field's commit: what was typed, parsed as the field parses it, set as the Speed tab sets it. */
function typeSpeed(editor: EditorCore, typed: string) {
  const rate = parseSpeedOnCommit(typed)!;
  editor.timeline.updateElementRetime({ ...ref(editor, 'A'), retime: buildSpeedRetime(rate, false) });
}

function trim(editor: EditorCore, elementId: string, patch: { trimStart: number; trimEnd: number; startTime?: number; duration?: number }) {
  const s = (v: number | undefined) => (v === undefined ? undefined : Math.round(v * S));
  editor.timeline.updateElementTrim({ elementId, trimStart: s(patch.trimStart)!, trimEnd: s(patch.trimEnd)!, startTime: s(patch.startTime), duration: s(patch.duration) });
}

function paste(editor: EditorCore, refs: Array<{ trackId: string; elementId: string }>, at: number) {
  editor.selection.setSelectedElements({ elements: refs });
  expect(editor.clipboard.copy()).toBe(true);
  expect(editor.clipboard.paste({ time: at * S })).toBe(true);
}

/**
 * Scene 1 with a main track that begins with a gap (as an agent's clips or a delete with ripple off
 * leave it) and one video overlay, 'ov'; the cues and sounds stay.
 */
function gappedMain(main: TimelineElement[], ov: TimelineElement[]) {
  return (editor: EditorCore) => {
    const { overlay, audio: sounds } = tracksOf(editor);
    setTracks(editor, { overlay: [overlay[0], track('ov', 'video', ov)], main, audio: [...sounds] });
  };
}

/** The clips pasted onto a new track at the top, at the times asked; the main track as it was. */
function pastedOnNewTopTrack(starts: number[]) {
  return (tracks: SceneTracks, _ripple: boolean, before: SceneTracks) => {
    expect(tracks.overlay.map((t) => t.id).slice(1)).toEqual(before.overlay.map((t) => t.id));
    expect(tracks.overlay[0].elements.map((e) => e.startTime / S)).toEqual(starts);
    expect(tracks.main).toEqual(before.main);
  };
}

function removeMedia(editor: EditorCore, ids: string[]) {
  editor.mediaLibrary.removeMediaAssets({ projectId: editor.project.getActive().metadata.id, ids });
}

interface Edit {
  name: string;
  /** Steps before the edit under test (history of their own). */
  setup?: (editor: EditorCore) => void;
  edit: (editor: EditorCore) => void;
  /** What the edit leaves in the shown scene, by ripple setting. */
  check?: (tracks: SceneTracks, ripple: boolean, before: SceneTracks) => void;
}

/** B follows A as it did before the speed changes: 0.133 s after it with ripple on, where it was without. */
function bFollowsA(tracks: SceneTracks, ripple: boolean, before: SceneTracks) {
  const [a, b] = [el(tracks, 'A'), el(tracks, 'B')];
  if (ripple) expect((b.startTime - end(a)) / S).toBeCloseTo((el(before, 'B').startTime - end(el(before, 'A'))) / S, 6);
  else expect(b.startTime).toBe(el(before, 'B').startTime);
  expect(end(a)).toBeLessThanOrEqual(b.startTime);
}

const EDITS: Edit[] = [
  { name: 'speed 1 → 2', edit: (e) => typeSpeed(e, '2'), check: bFollowsA },
  { name: 'speed 2 → 1', setup: (e) => typeSpeed(e, '2'), edit: (e) => typeSpeed(e, '1'), check: bFollowsA },
  { name: 'speed 2 → −5 typed (read as 1)', setup: (e) => typeSpeed(e, '2'), edit: (e) => typeSpeed(e, '-5'), check: bFollowsA },
  {
    name: 'speed 1 → 0.5',
    edit: (e) => typeSpeed(e, '0.5'),
    check: (tracks, ripple) => {
      const a = el(tracks, 'A');
      // Ripple on: the whole slowed clip, what follows pushed. Off: cut at B, its tail kept in the trim.
      expect(a.duration).toBe(Math.round((ripple ? 16.2 : 8.233) * S));
      expect(a.trimEnd).toBe(ripple ? 0 : Math.round((16.2 - 8.233) * 0.5 * S));
      expect(el(tracks, 'B').startTime).toBe(Math.round((ripple ? 16.2 + 0.133 : 8.233) * S));
    },
  },
  { name: "trim A's end in", edit: (e) => trim(e, 'A', { trimStart: 0, trimEnd: 2, duration: 6.1 }), check: bFollowsA },
  {
    name: "trim A's end out again",
    setup: (e) => trim(e, 'A', { trimStart: 0, trimEnd: 2, duration: 6.1 }),
    edit: (e) => trim(e, 'A', { trimStart: 0, trimEnd: 0, duration: 8.1 }),
    check: bFollowsA,
  },
  {
    name: "trim B's start out over A",
    setup: (e) => trim(e, 'B', { trimStart: 2, trimEnd: 0, startTime: 10.233, duration: 2 }),
    edit: (e) => trim(e, 'B', { trimStart: 0, trimEnd: 0, startTime: 7.233, duration: 5 }),
    check: (tracks) => {
      expect(el(tracks, 'B').startTime).toBe(end(el(tracks, 'A')));
      expect(end(el(tracks, 'B'))).toBe(Math.round(12.233 * S));
    },
  },
  ...(['both', 'left', 'right'] as const).map((retainSide) => ({
    name: `split A at 4 s keeping ${retainSide}`,
    edit: (e: EditorCore) => void e.timeline.splitElements({ elements: [ref(e, 'A')], splitTime: 4 * S, retainSide }),
  })),
  { name: 'delete A', edit: (e) => e.timeline.deleteElements({ elements: [ref(e, 'A')] }) },
  { name: 'delete a cue stacked under another', edit: (e) => e.timeline.deleteElements({ elements: [{ trackId: 'cues', elementId: 'c1' }] }) },
  { name: 'remove the clip and the picture media', edit: (e) => removeMedia(e, ['m-video', 'm-image']) },
  { name: 'remove the picture and the clip media', edit: (e) => removeMedia(e, ['m-image', 'm-video']) },
  { name: 'paste B and P at 1 s', edit: (e) => paste(e, [ref(e, 'B'), ref(e, 'P')], 1) },
  { name: 'paste a cue over the cues', edit: (e) => paste(e, [{ trackId: 'cues', elementId: 'c3' }], 2.5) },
  {
    // Moved to start at 0 on the main track, the clip at 6 s would land at 4–5 s, on M.
    name: 'paste overlay clips at 2 s and 6 s at 2 s, the main track beginning at 3 s',
    setup: gappedMain([video('M', 3, 2)], [image('o1', 2, 1), other('o2', 6, 1)]),
    edit: (e) => paste(e, [{ trackId: 'ov', elementId: 'o1' }, { trackId: 'ov', elementId: 'o2' }], 2),
    check: pastedOnNewTopTrack([2, 6]),
  },
  {
    name: 'paste main-track clips at 3 s and 6 s at 2 s, the overlay taken',
    setup: gappedMain([video('a', 3, 1), video('b', 6, 1)], [image('o1', 2, 1)]),
    edit: (e) => paste(e, [ref(e, 'a'), ref(e, 'b')], 2),
    check: pastedOnNewTopTrack([2, 5]),
  },
  {
    name: 'paste overlay clips that fit the main track from 0, the main track beginning at 5 s',
    setup: gappedMain([video('M', 5, 2)], [image('o1', 2, 1), other('o2', 3.5, 1)]),
    edit: (e) => paste(e, [{ trackId: 'ov', elementId: 'o1' }, { trackId: 'ov', elementId: 'o2' }], 2),
    check: (tracks, _ripple, before) => {
      expect(tracks.overlay.map((t) => t.id)).toEqual(before.overlay.map((t) => t.id));
      expect(tracks.main.elements.map((e) => e.startTime / S)).toEqual([5, 0, 1.5]);
    },
  },
];

/** Pairs of elements of one track that overlap in `after` but did not in `before` (new elements count as not). */
function newOverlaps(before: SceneTracks, after: SceneTracks): string[] {
  const old = new Map(getTracksInDisplayOrder(before).map((t) => [t.id, new Map((t.elements as TimelineElement[]).map((e) => [e.id, e]))]));
  const overlap = (x: TimelineElement, y: TimelineElement) => x.startTime < end(y) && end(x) > y.startTime;
  const found: string[] = [];
  for (const t of getTracksInDisplayOrder(after)) {
    const elements = t.elements as TimelineElement[];
    for (let i = 0; i < elements.length; i++) {
      for (let j = i + 1; j < elements.length; j++) {
        const [x, y] = [elements[i], elements[j]];
        if (!overlap(x, y)) continue;
        const [bx, by] = [old.get(t.id)?.get(x.id), old.get(t.id)?.get(y.id)];
        if (!(bx && by && overlap(bx, by))) found.push(`${t.id}: ${x.id} ${x.startTime / S}–${end(x) / S} over ${y.id} ${y.startTime / S}–${end(y) / S}`);
      }
    }
  }
  return found;
}

const allTracks = (editor: EditorCore) => new Map(editor.scenes.getScenes().map((s) => [s.id, s.tracks]));

describe.each([
  ['ripple on', true],
  ['ripple off', false],
])('with %s', (_mode, ripple) => {
  it.each(EDITS.map((edit) => [edit.name, edit] as const))('%s overlaps nothing new; undone, then redone from the other scene with the setting flipped, it leaves the same timeline', (_name, { setup, edit, check }) => {
    const { editor, one, two } = twoScenes(ripple);
    setup?.(editor);
    const before = allTracks(editor);
    edit(editor);
    const after = allTracks(editor);
    for (const [id, tracks] of after) expect(newOverlaps(before.get(id)!, tracks), `scene ${id}`).toEqual([]);
    // The cues stacked on purpose stay stacked wherever the edit left them.
    const cues = after.get(one)!.overlay.find((t) => t.id === 'cues');
    if (cues?.elements.some((e) => e.id === 'c1')) expect(el(after.get(one)!, 'c2').startTime).toBeLessThan(end(el(after.get(one)!, 'c1')));
    check?.(after.get(one)!, ripple, before.get(one)!);

    editor.command.undo();
    expect(allTracks(editor)).toEqual(before);
    editor.scenes.switchToScene({ sceneId: two });
    editor.isRippleEnabled = !ripple;
    editor.command.redo();
    expect(allTracks(editor)).toEqual(after);
    expect(editor.scenes.getActiveScene().id).toBe(one);
  });
});

describe('removing several media at once', () => {
  it.each([
    ['ripple on', true],
    ['ripple off', false],
  ])('with %s leaves every scene the same in either order, and closes the gaps in each with ripple on', (_mode, ripple) => {
    const results = [['m-video', 'm-image'], ['m-image', 'm-video']].map((ids) => {
      const { editor } = twoScenes(ripple);
      removeMedia(editor, ids);
      return editor.scenes.getScenes().map((s) => getTracksInDisplayOrder(s.tracks).map((t) => t.elements.map((e) => [e.id, e.startTime / S])));
    });
    expect(results[0]).toEqual(results[1]);
    expect(results[0]).toEqual([
      [[['c1', 0], ['c2', 2], ['c3', 5]], [['o1', ripple ? 0.5 : 4]], [['K', ripple ? 0.133 : 14.233]], [['s1', 0], ['s2', 3]]],
      [[['o2', ripple ? 2 : 3]], [['k2', ripple ? 0 : 5]]],
    ]);
  });
});

describe('a speed being typed when an agent acts', () => {
  it("the agent's clip stands where it asked; the person's commit then ripples the timeline it finds, agent's clip included", () => {
    const { editor } = twoScenes(true);
    // The Speed field previews each typed value on the clip.
    const typed = editor.interaction.openSession({ kind: 'draft' });
    typed.preview({ elements: [{ ...ref(editor, 'A'), patch: { retime: buildSpeedRetime(2, false) } }] });
    applyTimeline(editor, { timeline: { main: [{ mediaId: 'm-video', timelineStart: 20, duration: 1 }] } });
    const before = tracksOf(editor);
    const placed = (before.main.elements as TimelineElement[]).find((e) => !['A', 'B', 'P', 'K'].includes(e.id))!;
    expect(placed.startTime).toBe(20 * S);
    // Leaving the field ends its preview and commits the rate.
    typed.cancel();
    typeSpeed(editor, '2');
    const after = tracksOf(editor);
    expect(newOverlaps(before, after)).toEqual([]);
    expect(el(after, placed.id).startTime).toBe(20 * S - el(after, 'A').duration);
    editor.command.undo();
    expect(tracksOf(editor)).toBe(before);
  });
});
