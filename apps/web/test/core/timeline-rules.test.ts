import { describe, expect, it } from 'vitest';
import { buildMoveGroup, resolveGroupMove, snapGroupEdges } from '@/model/timeline/group-move';
import { computeGroupResize, type GroupResizeMember } from '@/model/timeline/group-resize';
import { applyPlacement, canPlaceTimeSpansOnTrack, resolveTrackPlacement, spanConflicts, type PlacementTimeSpan } from '@/model/timeline/placement';
import { getTimelineSnapThresholdInTicks, resolveTimelineSnap, type SnapPoint } from '@/model/timeline/snapping';
import { applyElementUpdate } from '@/model/timeline/update-pipeline';
import { applyRippleAdjustments, computeRippleAdjustments } from '@/model/ripple/ripple';
import type { SceneTracks, TimelineElement, TimelineTrack } from '@/model/timeline/types';
import { deepFreeze } from '@/base/utils/freeze';
import { S, audio, image, layout, text, track, video } from './fixtures';

function scene({
  overlay = [],
  main = [],
  audio: audioTracks = [],
}: {
  overlay?: TimelineTrack[];
  main?: TimelineElement[];
  audio?: TimelineTrack[];
}): SceneTracks {
  return deepFreeze({ overlay, main: track('main', 'video', main), audio: audioTracks } as SceneTracks);
}

const FPS30 = { numerator: 30, denominator: 1 };

describe('track placement', () => {
  const busy = scene({
    overlay: [track('tx', 'text', [text('t', 0, 5)]), track('ov', 'video', [image('i', 0, 5)])],
    main: [video('m', 2, 5)],
    audio: [track('au', 'audio', [audio('a', 0, 5)])],
  });

  it.each([
    ['text with no room gets a new text track at the top', { elementType: 'text' as const }, { type: 'firstAvailable' as const }, { kind: 'newTrack', insertIndex: 0, insertPosition: null }],
    ['audio with no room goes to the first audio position', { elementType: 'audio' as const }, { type: 'firstAvailable' as const }, { kind: 'newTrack', insertIndex: 3, insertPosition: null }],
    ['explicit on the main track snaps a start before its first element to 0', { elementType: 'video' as const }, { type: 'explicit' as const, trackId: 'main' }, { kind: 'existingTrack', trackId: 'main', trackIndex: 2, adjustedStartTime: 0 }],
    ['explicit on a track of another kind gives none', { elementType: 'image' as const }, { type: 'explicit' as const, trackId: 'tx' }, undefined],
    ['preferIndex on the main track for text below goes directly above the main track', { elementType: 'text' as const }, { type: 'preferIndex' as const, trackIndex: 2, hoverDirection: 'below' as const }, { kind: 'newTrack', insertIndex: 2, insertPosition: 'above' }],
    ['preferIndex for audio above the overlay goes to the first audio position', { elementType: 'audio' as const }, { type: 'preferIndex' as const, trackIndex: 0, hoverDirection: 'above' as const }, { kind: 'newTrack', insertIndex: 3, insertPosition: 'below' }],
    ['alwaysNew default for audio goes after the last audio track', { elementType: 'audio' as const }, { type: 'alwaysNew' as const, position: 'default' as const }, { kind: 'newTrack', insertIndex: 4, insertPosition: null }],
    ['alwaysNew default for an image goes above the main track', { elementType: 'image' as const }, { type: 'alwaysNew' as const, position: 'default' as const }, { kind: 'newTrack', insertIndex: 2, insertPosition: null }],
  ])('%s', (_name, subject, strategy, expected) => {
    const result = resolveTrackPlacement({ tracks: busy, ...subject, timeSpans: [{ startTime: S, duration: S }], strategy });
    if (expected === undefined) expect(result).toBeUndefined();
    else expect(result).toMatchObject(expected);
  });

  it('main-track start rule: an empty main track starts at 0, a request before its first element too, a later one stands', () => {
    const empty = scene({});
    expect(resolveTrackPlacement({ tracks: empty, elementType: 'video', timeSpans: [{ startTime: 3 * S, duration: S }], strategy: { type: 'firstAvailable' } })).toMatchObject({ trackId: 'main', adjustedStartTime: 0 });
    const later = scene({ main: [video('m', 2, 1)] });
    expect(resolveTrackPlacement({ tracks: later, elementType: 'video', timeSpans: [{ startTime: S, duration: S }], strategy: { type: 'explicit', trackId: 'main' } })).toMatchObject({ adjustedStartTime: 0 });
    const standing = resolveTrackPlacement({ tracks: later, elementType: 'video', timeSpans: [{ startTime: 5 * S, duration: S }], strategy: { type: 'explicit', trackId: 'main' } });
    expect(standing).not.toHaveProperty('adjustedStartTime');
  });

  it('touching spans fit, overlapping ones do not, and an excluded element is ignored', () => {
    const t = track('tx', 'text', [text('t', 2, 2)]);
    expect(canPlaceTimeSpansOnTrack({ track: t, timeSpans: [{ startTime: 4 * S, duration: S }] })).toBe(true);
    expect(canPlaceTimeSpansOnTrack({ track: t, timeSpans: [{ startTime: 0, duration: 2 * S }] })).toBe(true);
    expect(canPlaceTimeSpansOnTrack({ track: t, timeSpans: [{ startTime: 4 * S - 1, duration: S }] })).toBe(false);
    expect(canPlaceTimeSpansOnTrack({ track: t, timeSpans: [{ startTime: 3 * S, duration: S, excludeElementId: 't' }] })).toBe(true);
  });

  it('decides as the element-by-element rule on random tracks and span lists, odd times included', () => {
    // The rule as stated: no span conflicts with any element (touching is no conflict).
    const byRule = (elements: ReadonlyArray<TimelineElement>, spans: ReadonlyArray<PlacementTimeSpan>) =>
      spans.every((span) => !elements.some((e) => spanConflicts(span, e)));
    let seed = 7;
    const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
    const pick = <T,>(list: ReadonlyArray<T>) => list[Math.floor(random() * list.length)];
    const element = (i: number, startTime: number, duration: number) => ({ ...text(`e${i}`, 0, 1), startTime, duration }) as TimelineElement;
    // Times on a coarse grid make touching and shared edges common; a few odd values stand beside them.
    const time = (slots: number) => (random() < 0.04 ? pick([NaN, Infinity, -Infinity, -S, -0]) : Math.floor(random() * slots) * (S / 4));
    const length = () => (random() < 0.06 ? pick([0, -S, NaN, Infinity]) : Math.floor(1 + random() * 8) * (S / 4));
    const scattered = () => {
      const slots = pick([24, 400, 4000]);
      const elements = Array.from({ length: Math.floor(random() * 30) }, (_, i) => element(i, time(slots), length()));
      const spans: PlacementTimeSpan[] = Array.from({ length: 1 + Math.floor(random() * 40) }, () => ({
        startTime: time(slots),
        duration: length(),
        ...(random() < 0.1 && elements.length > 0 ? { excludeElementId: pick(elements).id } : {}),
      }));
      return { elements, spans };
    };
    // Spans filling the gaps between a track's elements exactly, touching both sides, so that the
    // answer turns on the edges; now and then one reaches a tick into its neighbour.
    const gaps = () => {
      let at = 0;
      const elements: TimelineElement[] = [];
      const spans: PlacementTimeSpan[] = [];
      for (let i = 0; i < 12 + Math.floor(random() * 20); i++) {
        const gap = Math.floor(random() * 3) * (S / 4);
        if (gap > 0) spans.push({ startTime: at, duration: gap });
        at += gap;
        const duration = length();
        elements.push(element(i, at, duration));
        if (Number.isFinite(duration) && duration > 0) at += duration;
      }
      spans.push({ startTime: at, duration: S });
      const nudged = spans.map((g) => (random() < 0.03 ? { ...g, ...pick([{ startTime: g.startTime - 1 }, { duration: g.duration + 1 }]) } : g));
      return { elements: elements.sort(() => random() - 0.5), spans: nudged };
    };
    const conflicting = { scattered: 0, gaps: 0 };
    for (let round = 0; round < 600; round++) {
      const kind = round % 2 ? 'gaps' : 'scattered';
      const { elements, spans } = kind === 'gaps' ? gaps() : scattered();
      const expected = byRule(elements, spans);
      if (!expected) conflicting[kind]++;
      const t = { ...track('tx', 'text', []), elements } as TimelineTrack;
      expect(canPlaceTimeSpansOnTrack({ track: t, timeSpans: spans }), JSON.stringify({ elements: elements.map((e) => [e.startTime, e.duration]), spans })).toBe(expected);
    }
    // Both answers came up often enough, in both kinds of round, for the comparison to mean something.
    expect(conflicting.scattered).toBeGreaterThan(30);
    expect(conflicting.scattered).toBeLessThan(270);
    expect(conflicting.gaps).toBeGreaterThan(30);
    expect(conflicting.gaps).toBeLessThan(270);
  });

  it('aboveSource takes the track above when it has room, else the first of the kind, else a new one', () => {
    const tracks = scene({ overlay: [track('t0', 'text', []), track('t1', 'text', [text('x', 0, 9)])] });
    const above = resolveTrackPlacement({ tracks, trackType: 'text', timeSpans: [{ startTime: 0, duration: S }], strategy: { type: 'aboveSource', sourceTrackIndex: 1 } });
    expect(above).toMatchObject({ kind: 'existingTrack', trackId: 't0' });
    const gone = resolveTrackPlacement({ tracks, trackType: 'text', timeSpans: [{ startTime: 0, duration: S }], strategy: { type: 'aboveSource', sourceTrackIndex: -1 } });
    expect(gone).toMatchObject({ kind: 'existingTrack', trackId: 't0' });
    const full = scene({ overlay: [track('t1', 'text', [text('x', 0, 9)])] });
    expect(resolveTrackPlacement({ tracks: full, trackType: 'text', timeSpans: [{ startTime: 0, duration: S }], strategy: { type: 'aboveSource', sourceTrackIndex: 1 } })).toMatchObject({ kind: 'newTrack', insertIndex: 0 });
  });

  it('applyPlacement inserts new audio tracks inside the audio section and others above the main track', () => {
    const tracks = scene({ overlay: [track('o', 'text', [])], audio: [track('a1', 'audio', [])] });
    const a = applyPlacement({ tracks, placementResult: { kind: 'newTrack', trackType: 'audio', insertIndex: 99, insertPosition: null }, elements: [audio('x', 0, 1)] })!;
    expect(a.updatedTracks.audio.map((t) => t.id)).toEqual(['a1', a.targetTrackId]);
    const v = applyPlacement({ tracks, placementResult: { kind: 'newTrack', trackType: 'video', insertIndex: 99, insertPosition: null }, elements: [image('y', 0, 1)] })!;
    expect(v.updatedTracks.overlay.map((t) => t.id)).toEqual(['o', v.targetTrackId]);
  });
});

describe('group move', () => {
  it('skips a track of another kind for the second member', () => {
    const tracks = scene({
      overlay: [track('v0', 'video', []), track('tx', 'text', []), track('v1', 'video', [image('a', 0, 1)]), track('v2', 'video', [image('b', 0, 1)])],
    });
    const group = buildMoveGroup({ anchorRef: { trackId: 'v1', elementId: 'a' }, selectedElements: [{ trackId: 'v2', elementId: 'b' }], tracks })!;
    // Drag the anchor up to v0: b goes to the next video track below it, skipping the text track.
    const result = resolveGroupMove({ group, tracks, anchorStartTime: 3 * S, target: { kind: 'existingTrack', anchorTargetTrackId: 'v0' } })!;
    expect(result.moves.map((m) => [m.elementId, m.targetTrackId, m.newStartTime / S])).toEqual([
      ['a', 'v0', 3],
      ['b', 'v1', 3],
    ]);
  });

  it('keeps every member at or after 0', () => {
    const tracks = scene({ overlay: [track('t', 'text', [text('early', 0, 1), text('anchor', 2, 1)])] });
    const group = buildMoveGroup({ anchorRef: { trackId: 't', elementId: 'anchor' }, selectedElements: [{ trackId: 't', elementId: 'early' }], tracks })!;
    const result = resolveGroupMove({ group, tracks, anchorStartTime: S, target: { kind: 'existingTrack', anchorTargetTrackId: 't' } })!;
    expect(result.moves.find((m) => m.elementId === 'anchor')!.newStartTime).toBe(2 * S);
  });

  it('refuses overlaps with elements that stay', () => {
    const tracks = scene({ overlay: [track('t', 'text', [text('a', 0, 1)]), track('u', 'text', [text('b', 0, 3)])] });
    const group = buildMoveGroup({ anchorRef: { trackId: 't', elementId: 'a' }, selectedElements: [], tracks })!;
    expect(resolveGroupMove({ group, tracks, anchorStartTime: S, target: { kind: 'existingTrack', anchorTargetTrackId: 'u' } })).toBeUndefined();
    expect(resolveGroupMove({ group, tracks, anchorStartTime: 3 * S, target: { kind: 'existingTrack', anchorTargetTrackId: 'u' } })).toBeDefined();
  });

  it.each([
    ['at or before the first main-track element goes to 0', 2, 0],
    ['overlapping a main-track element is refused', 4, undefined],
    ['after the first main-track element stands', 6, 6],
  ])('a member dropped on the main track %s', (_name, anchorSeconds, expected) => {
    const tracks = scene({ overlay: [track('ov', 'video', [image('x', 9, 1)])], main: [video('m', 3, 2)] });
    const group = buildMoveGroup({ anchorRef: { trackId: 'ov', elementId: 'x' }, selectedElements: [], tracks })!;
    const result = resolveGroupMove({ group, tracks, anchorStartTime: anchorSeconds * S, target: { kind: 'existingTrack', anchorTargetTrackId: 'main' } });
    expect(result === undefined ? undefined : result.moves[0].newStartTime / S).toBe(expected);
  });

  it('onto new tracks: mixed audio and video members are refused; others get one track each', () => {
    const tracks = scene({ overlay: [track('ov', 'video', [image('i', 0, 1)])], audio: [track('au', 'audio', [audio('a', 0, 1)])] });
    const mixed = buildMoveGroup({ anchorRef: { trackId: 'ov', elementId: 'i' }, selectedElements: [{ trackId: 'au', elementId: 'a' }], tracks })!;
    expect(resolveGroupMove({ group: mixed, tracks, anchorStartTime: 0, target: { kind: 'newTracks', anchorInsertIndex: 0, newTrackIds: ['n1', 'n2'] } })).toBeUndefined();
    const single = buildMoveGroup({ anchorRef: { trackId: 'au', elementId: 'a' }, selectedElements: [], tracks })!;
    const result = resolveGroupMove({ group: single, tracks, anchorStartTime: S, target: { kind: 'newTracks', anchorInsertIndex: 0, newTrackIds: ['n1'] } })!;
    expect(result.createTracks).toEqual([{ id: 'n1', type: 'audio', index: 2 }]);
  });

  it('edge snapping: the nearest edge within 10 px wins and the anchor shifts by its offset', () => {
    const tracks = scene({ overlay: [track('t', 'text', [text('a', 0, 1)]), track('u', 'text', [text('b', 5, 1)])] });
    const group = buildMoveGroup({ anchorRef: { trackId: 't', elementId: 'a' }, selectedElements: [], tracks })!;
    // At zoom 1 the threshold is 0.2 s; the end of a at 3.9 s + 1 s snaps to b's start at 5 s.
    const snapped = snapGroupEdges({ group, anchorStartTime: 3.9 * S, tracks, playheadTime: 100 * S, zoomLevel: 1 });
    expect(snapped.snappedAnchorStartTime).toBe(4 * S);
    expect(snapped.snapPoint).toMatchObject({ type: 'element-start', elementId: 'b' });
    const far = snapGroupEdges({ group, anchorStartTime: 3 * S, tracks, playheadTime: 100 * S, zoomLevel: 1 });
    expect(far).toEqual({ snappedAnchorStartTime: 3 * S, snapPoint: null });
  });
});

describe('snapping', () => {
  it('threshold is 10 px in ticks, not rounded', () => {
    expect(getTimelineSnapThresholdInTicks({ zoomLevel: 1 })).toBe(24000);
    expect(getTimelineSnapThresholdInTicks({ zoomLevel: 3 })).toBeCloseTo(8000, 6);
  });

  it('takes the nearest point within the limit, ties keep the first', () => {
    const points: SnapPoint[] = [
      { time: 100, type: 'playhead' },
      { time: 120, type: 'bookmark' },
      { time: 80, type: 'keyframe' },
    ];
    expect(resolveTimelineSnap({ targetTime: 110, snapPoints: points, maxSnapDistance: 50 }).snapPoint!.type).toBe('playhead');
    expect(resolveTimelineSnap({ targetTime: 90, snapPoints: points, maxSnapDistance: 50 }).snapPoint!.type).toBe('playhead');
    expect(resolveTimelineSnap({ targetTime: 500, snapPoints: points, maxSnapDistance: 50 })).toEqual({ snappedTime: 500, snapPoint: null, snapDistance: Infinity });
  });
});

describe('group resize', () => {
  const member = (over: Partial<GroupResizeMember> = {}): GroupResizeMember => ({
    trackId: 't',
    elementId: 'e',
    startTime: 10 * S,
    duration: 5 * S,
    trimStart: 0,
    trimEnd: 0,
    leftNeighborBound: null,
    rightNeighborBound: null,
    ...over,
  });

  it.each([
    ['right edge stops at the right neighbour', [member({ rightNeighborBound: 16 * S })], 'right', 3 * S, S],
    ['shrinking stops at one frame', [member()], 'right', -10 * S, -(5 * S - 4000)],
    ['a delta is rounded to a frame', [member()], 'right', 2100, 4000],
    ['a video without source before its start cannot grow left', [member({ sourceDuration: 5 * S })], 'left', -S, 0],
    ['an image grows left up to time 0', [member()], 'left', -20 * S, -10 * S],
    ['an image grows left up to its neighbour', [member({ leftNeighborBound: 8 * S })], 'left', -20 * S, -2 * S],
    ['the group takes the tightest member', [member(), member({ elementId: 'f', rightNeighborBound: 15.5 * S })], 'right', 3 * S, S / 2],
  ] as const)('%s', (_name, members, side, deltaTime, expected) => {
    expect(computeGroupResize({ members, side, deltaTime, fps: FPS30 }).deltaTime).toBe(expected);
  });

  it('derives trims from one delta so the source stays whole', () => {
    const result = computeGroupResize({
      members: [member({ trimStart: 2 * S, trimEnd: S, sourceDuration: 8 * S, retime: { rate: 2 } })],
      side: 'left',
      deltaTime: -S / 2,
      fps: FPS30,
    });
    expect(result.updates[0].patch).toEqual({ trimStart: S, trimEnd: S, startTime: 9.5 * S, duration: 5.5 * S });
    expect(computeGroupResize({ members: [], side: 'left', deltaTime: 5, fps: FPS30 })).toEqual({ deltaTime: 0, updates: [] });
  });
});

describe('ripple', () => {
  it('a deleted clip shifts later clips of its track only', () => {
    const before = scene({ main: [video('a', 0, 4), video('b', 4, 2), video('c', 8, 1)], overlay: [track('o', 'text', [text('t', 8, 1)])] });
    const after = scene({ main: [video('a', 0, 4), video('c', 8, 1)], overlay: [track('o', 'text', [text('t', 8, 1)])] });
    const adjustments = computeRippleAdjustments({ beforeTracks: before, afterTracks: after });
    expect(adjustments).toEqual([{ trackId: 'main', afterTime: 6 * S, shiftAmount: 2 * S }]);
    expect(layout(applyRippleAdjustments({ tracks: after, adjustments }))).toEqual({ o: [['t', 8]], main: [['a', 0], ['c', 6]] });
  });

  it('a shortened clip frees its tail; a clip that joined fills freed time', () => {
    const before = scene({ main: [video('a', 0, 4), video('c', 6, 1)] });
    const shortened = scene({ main: [video('a', 0, 3), video('c', 6, 1)] });
    expect(computeRippleAdjustments({ beforeTracks: before, afterTracks: shortened })).toEqual([{ trackId: 'main', afterTime: 4 * S, shiftAmount: S }]);
    const refilled = scene({ main: [video('a', 0, 3), video('n', 3, 1), video('c', 6, 1)] });
    expect(computeRippleAdjustments({ beforeTracks: before, afterTracks: refilled })).toEqual([]);
  });

  it('a lengthened clip pushes what starts at or after its old end later by the growth', () => {
    const before = scene({ main: [video('a', 0, 3), video('c', 6, 1)] });
    const after = scene({ main: [video('a', 0, 5), video('c', 6, 1)] });
    const adjustments = computeRippleAdjustments({ beforeTracks: before, afterTracks: after });
    expect(adjustments).toEqual([{ trackId: 'main', afterTime: 3 * S, shiftAmount: -2 * S }]);
    expect(layout(applyRippleAdjustments({ tracks: after, adjustments })).main).toEqual([['a', 0], ['c', 8]]);
  });

  it('time a stacked element still covers is not freed, so closing the rest overlaps nothing', () => {
    const before = scene({ overlay: [track('o', 'text', [text('c1', 0, 3), text('c2', 2, 3), text('c3', 5, 1)])] });
    const after = scene({ overlay: [track('o', 'text', [text('c2', 2, 3), text('c3', 5, 1)])] });
    const adjustments = computeRippleAdjustments({ beforeTracks: before, afterTracks: after });
    expect(adjustments).toEqual([{ trackId: 'o', afterTime: 2 * S, shiftAmount: 2 * S }]);
    expect(layout(applyRippleAdjustments({ tracks: after, adjustments })).o).toEqual([['c2', 0], ['c3', 3]]);
  });
});

describe('element update pipeline', () => {
  const tracks = scene({ main: [video('only', 0, 10)] });

  it.each([
    ['Infinity', Infinity],
    ['-Infinity', -Infinity],
    ['NaN', NaN],
  ])('a params patch never stores %s', (_name, value) => {
    const tracks = { main: { id: 'x', name: 'Main', type: 'video', elements: [], hidden: false, muted: false }, overlay: [], audio: [] } as unknown as SceneTracks;
    const element = video('v', 0, 2, { params: { ...(video('v', 0, 2).params as object), volume: -6 } });
    const next = applyElementUpdate({ element, patch: { params: { volume: value, muted: true } }, context: { tracks, trackId: 'x' } });
    expect((next.params as Record<string, unknown>).volume).toBe(-6);
    expect((next.params as Record<string, unknown>).muted).toBe(true);
    expect(JSON.parse(JSON.stringify(next.params)).volume).toBe(-6);
  });

  it('a retime rate of 2 on a 10 s clip without source duration gives 5 s', () => {
    const clip = deepFreeze({ ...video('r', 0, 10), sourceDuration: undefined }) as TimelineElement;
    const next = applyElementUpdate({ element: clip, patch: { retime: { rate: 2 } }, context: { tracks, trackId: 'x' } });
    expect(next.duration).toBe(5 * S);
    expect(applyElementUpdate({ element: clip, patch: { retime: { rate: 99 } }, context: { tracks, trackId: 'x' } })).toMatchObject({ retime: { rate: 5 }, duration: 2 * S });
  });

  it('the only main-track element stays at 0 and a negative start elsewhere becomes 0', () => {
    const only = tracks.main.elements[0];
    expect(applyElementUpdate({ element: only, patch: { startTime: 5 * S }, context: { tracks, trackId: 'main' } }).startTime).toBe(0);
    expect(applyElementUpdate({ element: text('t', 1, 1), patch: { startTime: -S }, context: { tracks, trackId: 'o' } }).startTime).toBe(0);
  });

  it('merges parameters and clamps keyframes to a shorter duration', () => {
    const t = deepFreeze({
      ...text('t', 0, 4),
      animations: { opacity: { keys: [{ id: 'k', time: 3 * S, value: 0.5, segmentToNext: 'linear' }] } },
    }) as TimelineElement;
    const next = applyElementUpdate({ element: t, patch: { duration: 2 * S, params: { fontSize: 30 } }, context: { tracks, trackId: 'o' } });
    expect(next.params).toMatchObject({ fontSize: 30, content: 'Default text' });
    expect(next.animations).toBeUndefined();
  });
});
