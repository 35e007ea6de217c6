import { describe, expect, it } from 'vitest';
import type { ElementAnimations, SelectedKeyframeRef } from '@/model/animation/types';
import type { SceneTracks, TimelineTrack } from '../types';
import { computeDropTarget, findRowAtY, getDropLineTop, getRowRects } from './drop-target';
import {
  autoScrollSpeed,
  boxSelectElements,
  buildResizeMembers,
  clampKeyTime,
  keyframeDragDelta,
  mergeSelection,
  moveChangesSomething,
  planElementDrag,
  rectFromPoints,
  resizeSnapPoints,
  resolveKeyframeClickSelection,
  scrubTime,
  snapResizeDelta,
} from './gestures';
import { computeTrackExpansionHeight, getExpandedRows, getKeyframeIndicators } from './keyframe-lanes';

const S = 120000;
const fps = { numerator: 30, denominator: 1 };
const el = (id: string, type: string, start: number, dur: number, extra: object = {}) => ({
  id, name: id, type, startTime: start * S, duration: dur * S, trimStart: 0, trimEnd: 0, params: {}, ...(type === 'video' || type === 'image' ? { mediaId: id } : {}), ...extra,
});
const track = (id: string, type: string, elements: object[]) => ({ id, name: id, type, elements, muted: false, hidden: false }) as unknown as TimelineTrack;

// Rows top to bottom: text (y 2..27), main video (33..98), audio (104..154).
const tracks = {
  overlay: [track('text', 'text', [el('title', 'text', 2, 3), el('note', 'text', 8, 2)])],
  main: track('main', 'video', [el('clip', 'video', 0, 4), el('clip2', 'video', 4, 4)]),
  audio: [track('music', 'audio', [el('song', 'audio', 1, 6, { sourceType: 'upload', mediaId: 'song' })])],
} as unknown as SceneTracks;
const rows = [tracks.overlay[0]!, tracks.main, tracks.audio[0]!];

describe('rows and drop targets', () => {
  it('finds rows, and gives a gap to the row the pointer is heading for', () => {
    const rects = getRowRects(rows);
    expect(rects).toEqual([{ top: 2, height: 25 }, { top: 33, height: 65 }, { top: 104, height: 50 }]);
    expect(findRowAtY(rects, 10, null)).toEqual({ kind: 'row', index: 0 });
    expect(findRowAtY(rects, 30, 'up')).toEqual({ kind: 'row', index: 0 });
    expect(findRowAtY(rects, 30, 'down')).toEqual({ kind: 'row', index: 1 });
    expect(findRowAtY(rects, 0, null)).toEqual({ kind: 'above' });
    expect(findRowAtY(rects, 160, null)).toEqual({ kind: 'below' });
    expect(getDropLineTop(rows, 1)).toBe(33);
    expect(getDropLineTop(rows, 9)).toBe(160);
  });

  const base = { tracks, playheadTime: 0, isExternalDrop: false, zoomLevel: 1 };
  it.each([
    ['text over free text space', { elementType: 'text', mouseX: 300, mouseY: 10, elementDuration: S }, { trackIndex: 0, isNewTrack: false, xPosition: 6 * S }],
    ['text over a taken spot makes a new track', { elementType: 'text', mouseX: 100, mouseY: 10, elementDuration: S }, { isNewTrack: true }],
    ['above every row', { elementType: 'text', mouseX: 0, mouseY: 0, elementDuration: S }, { trackIndex: 0, isNewTrack: true }],
    ['below every row, audio', { elementType: 'audio', mouseX: 500, mouseY: 190, elementDuration: S }, { trackIndex: 3, isNewTrack: true, insertPosition: 'below' }],
    ['an external drop starts at the playhead', { elementType: 'audio', mouseX: 500, mouseY: 120, elementDuration: S, isExternalDrop: true, playheadTime: 8 * S }, { trackIndex: 2, xPosition: 8 * S }],
    ['a media drop over a clip of a target type targets the clip', { elementType: 'video', mouseX: 100, mouseY: 50, elementDuration: S, targetElementTypes: ['video'] }, { targetElement: { elementId: 'clip', trackId: 'main' } }],
  ])('%s', (_name, args, expected) => {
    expect(computeDropTarget({ ...base, ...(args as object) } as never)).toMatchObject(expected);
  });
});

describe('element drag', () => {
  const drag = (over: object) =>
    planElementDrag({ tracks, anchor: { trackId: 'text', elementId: 'title' }, dragged: [{ trackId: 'text', elementId: 'title' }], pointerContentX: 0, pointerContentY: 10, startContentY: 10,
      clickOffsetTicks: 0, zoom: 1, fps, snap: false, playheadTime: 0, newTrackIds: ['n1'], ...over });

  it('follows the pointer minus the click offset, rounded to a frame', () => {
    const step = drag({ pointerContentX: 275.3, clickOffsetTicks: 0.5 * S })!;
    expect(step.anchorTime).toBe(5 * S); // 5.506 s - 0.5 s → 5.006 s → nearest frame 5 s
    expect(step.move!.moves).toEqual([{ sourceTrackId: 'text', targetTrackId: 'text', elementId: 'title', newStartTime: 5 * S }]);
  });

  it('snaps the group edges within 10 px unless snapping is off', () => {
    // start 5.1 s: its end 8.1 s is 5 px from the note's start at 8 s.
    expect(drag({ pointerContentX: 255, snap: true })!.anchorTime).toBe(5 * S);
    expect(drag({ pointerContentX: 255, snap: true })!.snapPoint).toMatchObject({ type: 'element-start', elementId: 'note' });
    expect(drag({ pointerContentX: 255, snap: false })!.anchorTime).toBe(5.1 * S);
  });

  it('moves onto another track of its kind, or onto a new track dragged below all rows', () => {
    const audioTracks = { ...tracks, overlay: [...tracks.overlay, track('text2', 'text', [])] } as SceneTracks;
    const across = planElementDrag({ tracks: audioTracks, anchor: { trackId: 'text', elementId: 'note' }, dragged: [], pointerContentX: 400, pointerContentY: 40, startContentY: 10,
      clickOffsetTicks: 0, zoom: 1, fps, snap: false, playheadTime: 0, newTrackIds: ['n1'] })!;
    expect(across.move!.moves[0]).toMatchObject({ targetTrackId: 'text2', newStartTime: 8 * S });
    const below = drag({ pointerContentX: 100, pointerContentY: 200 })!;
    expect(below.showNewTrackLine).toBe(true);
    expect(below.move!.createTracks).toEqual([{ id: 'n1', type: 'text', index: 1 }]);
  });

  it('knows when a move changes nothing', () => {
    const still = drag({ pointerContentX: 100 })!;
    expect(moveChangesSomething(tracks, still.move!)).toBe(false);
    expect(moveChangesSomething(tracks, drag({ pointerContentX: 105 })!.move!)).toBe(true);
  });
});

describe('trims', () => {
  it('bounds each member by its nearest unselected neighbours', () => {
    const [clip2] = buildResizeMembers(tracks, [{ trackId: 'main', elementId: 'clip2' }]);
    expect(clip2).toMatchObject({ leftNeighborBound: 4 * S, rightNeighborBound: null });
    const [title] = buildResizeMembers(tracks, [{ trackId: 'text', elementId: 'title' }]);
    expect(title).toMatchObject({ leftNeighborBound: null, rightNeighborBound: 8 * S });
  });

  it('lets the member nearest a snap point decide the delta', () => {
    const members = buildResizeMembers(tracks, [{ trackId: 'text', elementId: 'title' }]);
    const points = resizeSnapPoints(tracks, ['title'], 7.9 * S);
    // the end at 5 s + 2.8 s = 7.8 s: the playhead (7.9 s) is 5 px away, the note (8 s) 10 px
    expect(snapResizeDelta({ members, side: 'right', rawDelta: 2.8 * S, snapPoints: points, zoom: 1 })).toMatchObject({ delta: 2.9 * S, snapPoint: { type: 'playhead' } });
    expect(snapResizeDelta({ members, side: 'right', rawDelta: 1 * S, snapPoints: points, zoom: 1 })).toEqual({ delta: S, snapPoint: null });
  });
});

describe('box selection', () => {
  it('hits elements whose boxes meet the rectangle, touching edges included', () => {
    // 200 px = 4 s, the end of clip; y 33 is the top of the main row.
    expect(boxSelectElements({ rows, rect: rectFromPoints(200, 40, 230, 33), zoom: 1 }).map((r) => r.elementId)).toEqual(['clip', 'clip2']);
    expect(boxSelectElements({ rows, rect: rectFromPoints(60, 0, 120, 120), zoom: 1 }).map((r) => r.elementId)).toEqual(['title', 'clip', 'song']);
    expect(boxSelectElements({ rows, rect: rectFromPoints(0, 28, 600, 32), zoom: 1 })).toEqual([]);
  });

  it('merges with the held selection or replaces it', () => {
    expect(mergeSelection(['a', 'b'], ['b', 'c'], true, String)).toEqual(['a', 'b', 'c']);
    expect(mergeSelection(['a', 'b'], ['c'], false, String)).toEqual(['c']);
  });
});

describe('keyframes', () => {
  const animations = {
    opacity: { keys: [{ id: 'o1', time: 0, value: 1 }, { id: 'o2', time: S, value: 0 }] },
    'params.size': { keys: [{ id: 'p1', time: S, value: 3 }] },
    volume: { keys: [{ id: 'v1', time: 2 * S, value: 0 }] },
    'transform.positionX': { keys: [{ id: 'x1', time: S, value: 0 }] },
    strokeColor: { keys: [{ id: 's1', time: 0, value: '#fff' }] },
  } as unknown as ElementAnimations;

  it('lists lanes by group with their labels, and skips paths in no group', () => {
    expect(getExpandedRows(animations)).toEqual([
      { propertyPath: 'opacity', label: 'Opacity' },
      { propertyPath: 'transform.positionX', label: 'Position X' },
      { propertyPath: 'volume', label: 'Volume' },
      { propertyPath: 'params.size', label: 'size' },
    ]);
  });

  it('grows a row by its largest expanded element', () => {
    const three = { opacity: animations.opacity, volume: animations.volume, 'params.a': animations['params.size'] };
    const five = { ...three, 'params.b': animations['params.size'], 'params.c': animations['params.size'] };
    const row = { elements: [el('a', 'text', 0, 1, { animations: three }), el('b', 'text', 2, 1, { animations: five })] } as unknown as TimelineTrack;
    expect(computeTrackExpansionHeight(row, new Set(['a', 'b']))).toBe(100);
    expect(computeTrackExpansionHeight(row, new Set(['a']))).toBe(60);
    expect(computeTrackExpansionHeight(row, new Set())).toBe(0);
  });

  it('groups diamonds by time', () => {
    const d = getKeyframeIndicators({ animations, trackId: 't', elementId: 'e', displayedStart: 2 * S, zoom: 1, elementLeft: 100 });
    expect(d.map((i) => [i.time / S, i.offsetPx, i.keyframes.length])).toEqual([[0, 0, 2], [1, 50, 3], [2, 100, 1]]);
  });

  it('drags by whole frames and stops at the element edges', () => {
    expect(keyframeDragDelta(0.8, 1, fps)).toBe(0); // 0.8 px = 0.48 frame
    expect(keyframeDragDelta(50, 1, fps)).toBe(S);
    expect(clampKeyTime(S, 5 * S, 3 * S)).toBe(3 * S);
    expect(clampKeyTime(S, -2 * S, 3 * S)).toBe(0);
  });

  const k = (id: string): SelectedKeyframeRef => ({ trackId: 't', elementId: 'e', propertyPath: 'opacity', keyframeId: id });
  const ordered = ['a', 'b', 'c', 'd'].map(k);
  it.each([
    ['plain click selects exactly the diamond', { selected: [k('a')], clicked: [k('c')] }, ['c']],
    ['ctrl adds', { selected: [k('a')], clicked: [k('c')], additive: true }, ['a', 'c']],
    ['ctrl removes when all are selected', { selected: [k('a'), k('c')], clicked: [k('c')], additive: true }, ['a']],
    ['shift selects the range from the anchor', { selected: [k('b')], anchor: k('b'), clicked: [k('d')], shift: true }, ['b', 'c', 'd']],
    ['shift with an anchor outside the list selects the clicked', { selected: [], anchor: k('z'), clicked: [k('c')], shift: true }, ['c']],
  ])('%s', (_name, args, expected) => {
    const result = resolveKeyframeClickSelection({ anchor: null, ordered, shift: false, additive: false, ...(args as object) } as never);
    expect(result.keyframes.map((x) => x.keyframeId)).toEqual(expected);
  });
});

describe('scrubbing and auto-scroll', () => {
  it.each([
    ['inside the zone near the left edge', 50, 1000, 300, 2000, -7.5],
    ['at the left edge but not scrolled', 0, 1000, 0, 2000, 0],
    ['right edge', 1000, 1000, 300, 2000, 15],
    ['right zone, cannot scroll further', 950, 1000, 2000, 2000, 0],
    ['middle', 500, 1000, 300, 2000, 0],
  ])('%s', (_name, x, width, scroll, max, speed) => {
    expect(autoScrollSpeed(x, width, scroll, max)).toBeCloseTo(speed);
  });

  it('maps the pointer to a frame, clamps to the duration and snaps within 10 px', () => {
    const duration = 10 * S;
    expect(scrubTime({ x: 101, zoom: 1, duration, fps }).time).toBe(61 * 4000); // 2.02 s → frame 61
    expect(scrubTime({ x: 9999, zoom: 1, duration, fps }).time).toBeLessThanOrEqual(duration);
    expect(scrubTime({ x: -5, zoom: 1, duration, fps }).time).toBe(0);
    const points = [{ time: 2.1 * S, type: 'element-start' as const }];
    expect(scrubTime({ x: 101, zoom: 1, duration, fps, snapPoints: points })).toMatchObject({ time: 2.1 * S, snapPoint: points[0] });
    expect(scrubTime({ x: 120, zoom: 1, duration, fps, snapPoints: points }).snapPoint).toBeNull();
  });
});
