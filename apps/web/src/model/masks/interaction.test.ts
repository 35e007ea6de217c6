import { beforeAll, describe, expect, it } from 'vitest';
import { appendFreeformPoint, deleteFreeformPoints, freeformToCanvas, insertFreeformPointOnSegment, recentreFreeform } from './freeform-edit';
import { maskHandleKey, parseMaskHandleKey, type MaskHandleId } from './handles';
import { getMaskDefinition, registerDefaultMasks } from './registry';
import { textModuleMaskLayout } from './text-module-layout';
import type { FreeformPathPoint } from './types';

beforeAll(() => registerDefaultMasks({ textLayout: textModuleMaskLayout }));

const bounds = { cx: 500, cy: 400, width: 1000, height: 500, rotation: 0 };
const canvasSize = { width: 1000, height: 800 };
const rect = { centerX: 0, centerY: 0, width: 0.3, height: 0.4, rotation: 0, scale: 1, feather: 0, strokeWidth: 0 };
const update = (type: string, handleId: string, startParams: Record<string, unknown>, deltaX: number, deltaY: number, start = { x: 500, y: 400 }) =>
  getMaskDefinition(type).computeParamUpdate({ handleId, startParams, deltaX, deltaY, startCanvasX: start.x, startCanvasY: start.y, bounds, canvasSize });

describe('mask handle keys', () => {
  it.each<[MaskHandleId, string]>([
    [{ kind: 'position' }, 'position'],
    [{ kind: 'edge', side: 'left' }, 'left'],
    [{ kind: 'corner', corner: { x: 'left', y: 'top' } }, 'top-left'],
    [{ kind: 'anchor', pointId: 'a:b' }, 'point:a:b:anchor'],
    [{ kind: 'segment', index: 3 }, 'segment:3'],
  ])('%j ↔ %s', (id, key) => {
    expect(maskHandleKey(id)).toBe(key);
    expect(parseMaskHandleKey(key)).toEqual(id);
  });
});

describe('mask parameter updates', () => {
  it.each([
    // kind, handle, start params, delta, press point, expected
    ['rectangle', 'right', rect, 100, 0, undefined, { width: 0.5 }], // 10 % of the element width on the right edge: +2 x 0.1
    ['rectangle', 'left', rect, 100, 0, undefined, { width: 0.1 }],
    ['rectangle', 'left', rect, 1000, 0, undefined, { width: 0.01 }],
    ['rectangle', 'bottom', rect, 0, 50, undefined, { height: 0.6 }],
    // Corner: the pointer's distance from the centre doubles (half sizes 150 x 100 from the corner).
    ['rectangle', 'bottom-right', rect, 150, 100, undefined, { width: 0.6, height: 0.8 }],
    ['rectangle', 'feather', rect, 0, 11, undefined, { feather: 100 }], // 11 px away along the rotated down axis
    ['rectangle', 'feather', rect, 0, -50, undefined, { feather: 0 }],
    ['split', 'feather', { ...rect, rotation: 0 }, -11, 0, undefined, { feather: 100 }], // split feathers towards -normal
    ['rectangle', 'position', rect, 100, -50, undefined, { centerX: 0.1, centerY: -0.1 }],
    // A quarter turn around the centre: from straight above to straight right.
    ['rectangle', 'rotation', rect, 100, 100, { x: 500, y: 300 }, { rotation: 90 }],
    ['rectangle', 'rotation', { ...rect, rotation: 350 }, 100, 100, { x: 500, y: 300 }, { rotation: 80 }],
    // The split line stops at the canvas edge.
    ['split', 'position', rect, 900, 0, undefined, { centerX: 0.5, centerY: 0 }],
    ['text', 'scale', { ...rect, scale: 1 }, 0, 100, { x: 500, y: 500 }, { scale: 2 }],
  ])('%s %s %j by (%d, %d) → %j', (type, handle, start, dx, dy, press, want) => {
    const got = update(type as string, handle as string, start as Record<string, unknown>, dx as number, dy as number, press as { x: number; y: number } | undefined);
    for (const [key, value] of Object.entries(want as Record<string, number>)) expect(got[key], key).toBeCloseTo(value);
  });

  it('a tiny rotation drag leaves the rotation nearly unchanged', () => {
    expect(update('ellipse', 'rotation', rect, 0.01, 0, { x: 500, y: 300 }).rotation as number).toBeLessThan(0.01);
  });

  it('dragging an anchor moves it in the mask frame, keeping its handles', () => {
    const path: FreeformPathPoint[] = [{ id: 'a', x: 0, y: 0, inX: 0.1, inY: 0, outX: -0.1, outY: 0 }];
    const start = { ...rect, rotation: 90, scale: 2, path, closed: false };
    // Rotated a quarter turn: a canvas move down is the local +x axis; 200 px / (1000 x 2) = 0.1.
    const out = update('freeform', 'point:a:anchor', start, 0, 200) as { path: FreeformPathPoint[] };
    expect(out.path[0].x).toBeCloseTo(0.1 * (1000 / 1000));
    expect(out.path[0].y).toBeCloseTo(0);
    expect(out.path[0]).toMatchObject({ inX: 0.1, outX: -0.1 });
  });
});

describe('mask snapping', () => {
  const snap = (type: string, handleId: string, startParams: Record<string, unknown>, proposedParams: Record<string, unknown>) =>
    getMaskDefinition(type).interaction.snap({ handleId, startParams, proposedParams, bounds, canvasSize, snapThreshold: { x: 8, y: 8 } });

  it('snaps a box centre to the element centre and reports the line in canvas position coordinates', () => {
    const out = snap('rectangle', 'position', rect, { ...rect, centerX: 0.005, centerY: 0.23 });
    expect(out.params.centerX).toBeCloseTo(0);
    // The element sits at the canvas centre, so its centre line is the canvas's.
    expect(out.activeLines).toEqual([{ type: 'vertical', position: 0 }]);
  });

  it('snaps an edge drag so the dragged side lands on the element edge', () => {
    // Right edge at 0.99 width → 495 px from centre, 5 px short of the element edge: width becomes 1.
    const out = snap('rectangle', 'right', rect, { ...rect, width: 0.99 });
    expect(out.params.width).toBeCloseTo(1);
    expect(out.activeLines).toEqual([{ type: 'vertical', position: 500 }]);
  });

  it('snaps rotations to quarter turns and never the feather', () => {
    expect(snap('star', 'rotation', rect, { ...rect, rotation: 357 }).params.rotation).toBe(0);
    expect(snap('star', 'feather', rect, { ...rect, feather: 3 }).params.feather).toBe(3);
  });
});

describe('pen-tool path edits', () => {
  const square: FreeformPathPoint[] = [
    { id: 'p1', x: -0.25, y: -0.25, inX: 0, inY: 0, outX: 0.1, outY: 0 },
    { id: 'p2', x: 0.25, y: -0.25, inX: -0.1, inY: 0.05, outX: 0, outY: 0 },
    { id: 'p3', x: 0.25, y: 0.25, inX: 0, inY: 0, outX: 0, outY: 0 },
  ];
  const closed = { centerX: 0.1, centerY: 0, rotation: 30, scale: 1.5, path: square, closed: true };

  it('appends points: the first moves the centre there, later ones are re-centred without moving', () => {
    let params = appendFreeformPoint({ path: [], closed: false, centerX: 0.3, centerY: 0.3, rotation: 45, scale: 3 }, bounds, { x: 300, y: 300 }, 'a')!;
    expect(params).toMatchObject({ centerX: -0.2, centerY: -0.2, rotation: 0, scale: 1, path: [{ id: 'a', x: 0, y: 0 }] });
    params = appendFreeformPoint(params, bounds, { x: 500, y: 300 }, 'b')!;
    params = appendFreeformPoint(params, bounds, { x: 500, y: 500 }, 'c')!;
    expect(freeformToCanvas(params, bounds).map((p) => [Math.round(p.anchor.x), Math.round(p.anchor.y)])).toEqual([[300, 300], [500, 300], [500, 500]]);
    expect(params.centerX).toBeCloseTo(-0.1);
    expect(params.centerY).toBeCloseTo(0);
  });

  it('inserting on a segment keeps the drawn curve and re-centres', () => {
    const canvasBefore = freeformToCanvas(closed, bounds);
    // Press near the middle of the first segment (a curve through the handles).
    const mid = { x: (canvasBefore[0].anchor.x + canvasBefore[1].anchor.x) / 2, y: (canvasBefore[0].anchor.y + canvasBefore[1].anchor.y) / 2 };
    const after = insertFreeformPointOnSegment(closed, bounds, 0, mid, 'new')!;
    const points = after.path as FreeformPathPoint[];
    expect(points.map((p) => p.id)).toEqual(['p1', 'new', 'p2', 'p3']);
    // Sample the old curve and the two new ones: the new point lies on the old curve.
    const canvasAfter = freeformToCanvas(after, bounds);
    const [a, b] = [canvasBefore[0], canvasBefore[1]];
    const onOld = Array.from({ length: 4001 }, (_, i) => {
      const t = i / 4000;
      const u = 1 - t;
      return { x: u ** 3 * a.anchor.x + 3 * u * u * t * a.out.x + 3 * u * t * t * b.in.x + t ** 3 * b.anchor.x, y: u ** 3 * a.anchor.y + 3 * u * u * t * a.out.y + 3 * u * t * t * b.in.y + t ** 3 * b.anchor.y };
    });
    const inserted = canvasAfter[1].anchor;
    expect(Math.min(...onOld.map((p) => Math.hypot(p.x - inserted.x, p.y - inserted.y)))).toBeLessThan(0.5);
    // The other anchors did not move.
    expect(canvasAfter[0].anchor.x).toBeCloseTo(a.anchor.x);
    expect(canvasAfter[3].anchor.y).toBeCloseTo(canvasBefore[2].anchor.y);
    // The closing segment inserts at the front; a segment that does not exist changes nothing.
    expect((insertFreeformPointOnSegment(closed, bounds, 2, canvasBefore[0].anchor, 'front')!.path as FreeformPathPoint[])[0].id).toBe('front');
    expect(insertFreeformPointOnSegment(closed, bounds, 3, mid)).toBeNull();
    expect(insertFreeformPointOnSegment({ ...closed, closed: false }, bounds, 2, mid)).toBeNull();
  });

  it('re-centring keeps every point where it was drawn', () => {
    const off = { ...closed, centerX: 0.4 };
    const before = freeformToCanvas(off, bounds);
    const after = freeformToCanvas(recentreFreeform(off, bounds), bounds);
    after.forEach((p, i) => {
      expect(p.anchor.x).toBeCloseTo(before[i].anchor.x);
      expect(p.out.y).toBeCloseTo(before[i].out.y);
    });
  });

  it('deleting points keeps a closed path closed only with three left', () => {
    const four = { ...closed, path: [...square, { ...square[0], id: 'p4' }] };
    expect(deleteFreeformPoints(four, ['p1', 'p2'])).toMatchObject({ closed: false });
    expect(deleteFreeformPoints(four, ['p1'])).toMatchObject({ closed: true });
    expect(deleteFreeformPoints(four, ['nope'])).toBeNull();
  });
});

describe('mask handle layouts', () => {
  const layout = (type: string, params: Record<string, unknown>) => getMaskDefinition(type).interaction.getInteraction({ params, bounds, displayScale: 0.5 });

  it('box kinds show handles by size mode, with icons offset in screen pixels', () => {
    const ids = (type: string) => layout(type, rect).handles.map((h) => h.id);
    expect(ids('rectangle')).toEqual(['rotation', 'feather', 'top-left', 'top-right', 'bottom-right', 'bottom-left', 'left', 'right', 'bottom']);
    expect(ids('cinematic-bars')).toEqual(['rotation', 'feather', 'top', 'bottom']);
    const rotation = layout('rectangle', rect).handles[0];
    // 20 screen px at half scale is 40 canvas px above the top edge (100 px half height).
    expect(rotation).toMatchObject({ x: 500, y: 400 - 100 - 40 });
  });

  it('a freeform path shows anchors, and once closed its segments and box handles without scale', () => {
    const path = [
      { id: 'a', x: -0.1, y: 0, inX: 0, inY: 0, outX: 0, outY: 0 },
      { id: 'b', x: 0.1, y: 0, inX: 0, inY: 0, outX: 0, outY: 0 },
      { id: 'c', x: 0, y: 0.1, inX: 0, inY: 0, outX: 0, outY: 0 },
    ];
    const drawing = layout('freeform', { ...rect, path, closed: false });
    expect(drawing.handles.map((h) => [h.id, h.cursor])).toEqual([['point:a:anchor', 'pointer'], ['point:b:anchor', 'pointer'], ['point:c:anchor', 'pointer']]);
    const done = layout('freeform', { ...rect, path, closed: true });
    expect(done.handles.map((h) => h.id)).toEqual(['rotation', 'feather', 'point:a:anchor', 'point:b:anchor', 'point:c:anchor']);
    expect(done.overlays.filter((o) => o.handleId?.startsWith('segment:')).length).toBe(3);
  });
});

describe('on a rotated element', () => {
  // The element turned a quarter turn clockwise about its centre (500, 400): its own x axis runs down the canvas.
  const turned = { ...bounds, rotation: 90 };
  const box = { ...rect, centerX: 0.1 };
  const layout = (type: string, params: Record<string, unknown>) => getMaskDefinition(type).interaction.getInteraction({ params, bounds: turned, displayScale: 1 });
  const handle = (type: string, params: Record<string, unknown>, id: string) => layout(type, params).handles.find((h) => h.id === id)!;
  const drag = (type: string, handleId: string, startParams: Record<string, unknown>, dx: number, dy: number) => {
    // The outline drags as "position": pressed at the element's centre.
    const from = handleId === 'position' ? { x: turned.cx, y: turned.cy } : handle(type, startParams, handleId);
    return getMaskDefinition(type).computeParamUpdate({ handleId, startParams, deltaX: dx, deltaY: dy, startCanvasX: from.x, startCanvasY: from.y, bounds: turned, canvasSize });
  };

  it('places the handles and outline on the mask as the element turns it', () => {
    // In the element's frame the mask centre is 100 px right of the element centre and its right edge 150 px further.
    expect(handle('rectangle', box, 'right')).toMatchObject({ x: expect.closeTo(500, 6), y: expect.closeTo(650, 6), rotation: 90 });
    expect(handle('rectangle', box, 'rotation')).toMatchObject({ x: expect.closeTo(500 + 100 + 20, 6), y: expect.closeTo(500, 6) });
    expect(layout('rectangle', box).overlays[0]).toMatchObject({ kind: 'rect', center: { x: expect.closeTo(500, 6), y: expect.closeTo(500, 6) }, rotation: 90 });
    // A split at rotation 0 cuts along the element's y axis, which lies across the canvas.
    const line = layout('split', { centerX: 0, centerY: 0, rotation: 0, feather: 0 }).overlays[0] as { start: { y: number }; end: { y: number } };
    expect([line.start.y, line.end.y]).toEqual([expect.closeTo(400, 6), expect.closeTo(400, 6)]);
  });

  it.each([
    // handle, canvas drag, expected: a drag along the element's x axis (down the canvas) widens the box.
    ['right', 0, 100, { width: 0.5 }],
    ['right', 100, 0, { width: 0.3 }],
    ['bottom', -50, 0, { height: 0.6 }],
    ['position', 0, 100, { centerX: 0.2, centerY: 0 }],
  ])('reads a drag of %s by (%d, %d) in the element frame → %j', (handleId, dx, dy, want) => {
    const got = drag('rectangle', handleId, box, dx, dy);
    for (const [key, value] of Object.entries(want)) expect(got[key] as number, key).toBeCloseTo(value);
  });

  it('keeps a dragged split line on the canvas and turns the snap guides with the element', () => {
    // Down the canvas is the element's +x: the line point stops at the canvas bottom, 400 px below the centre.
    const moved = drag('split', 'position', { centerX: 0, centerY: 0, rotation: 0 }, 0, 2000);
    expect(moved.centerX).toBeCloseTo(0.4);
    const out = getMaskDefinition('rectangle').interaction.snap({ handleId: 'position', startParams: rect, proposedParams: { ...rect, centerX: 0.005, centerY: 0.23 }, bounds: turned, canvasSize, snapThreshold: { x: 8, y: 8 } });
    expect(out.activeLines).toEqual([{ type: 'vertical', position: 0, turn: { degrees: 90, pivot: { x: 0, y: 0 } } }]);
  });

  it('the pen tool puts its points where they were pressed', () => {
    let params = appendFreeformPoint({ path: [], closed: false, centerX: 0, centerY: 0, rotation: 0, scale: 1 }, turned, { x: 300, y: 300 }, 'a')!;
    // 200 px left and 100 px above the centre is, in the element's frame, 100 px left and 200 px down.
    expect([params.centerX, params.centerY]).toEqual([expect.closeTo(-0.1, 6), expect.closeTo(0.4, 6)]);
    params = appendFreeformPoint(params, turned, { x: 600, y: 300 }, 'b')!;
    params = appendFreeformPoint(params, turned, { x: 600, y: 500 }, 'c')!;
    expect(freeformToCanvas(params, turned).map((p) => [Math.round(p.anchor.x), Math.round(p.anchor.y)])).toEqual([[300, 300], [600, 300], [600, 500]]);
    expect(handle('freeform', { ...params, closed: true }, 'point:b:anchor')).toMatchObject({ x: expect.closeTo(600, 6), y: expect.closeTo(300, 6) });
  });
});
