import { describe, expect, it } from 'vitest';
import { video, track, text } from '../../../../test/core/fixtures';
import type { SceneTracks, TimelineElement } from '@/model/timeline/types';
import { getHitElements, getVisibleElementsWithBounds, hitTest, resolvePreferredHit, type ElementBounds, type ElementWithBounds } from '../../../model/preview-geometry/element-bounds';
import { snapPosition, snapRotation, snapScale, snapScaleAxes } from '../../../model/preview-geometry/snapping';
import { stickerNaturalSize } from '@/model/stickers/natural-size';
import { cornerScale, edgeScale, resizeCursor, rotationFromDrag } from './transform-math';

const canvasSize = { width: 1920, height: 1080 };
const withParams = (e: TimelineElement, params: Record<string, unknown>) => ({ ...e, params: { ...e.params, ...params } }) as TimelineElement;
const boxed = (id: string, bounds: Partial<ElementBounds>): ElementWithBounds => ({
  trackId: 't',
  elementId: id,
  element: {} as TimelineElement,
  bounds: { cx: 0, cy: 0, width: 100, height: 100, rotation: 0, ...bounds },
});

describe('element bounds', () => {
  it('contains media in the canvas, applies scale and position, and skips hidden, inactive and audio-only elements', () => {
    const tracks = {
      main: track('main', 'video', [withParams(video('a', 0, 2), { 'transform.scaleX': 0.5, 'transform.scaleY': -0.5, 'transform.positionX': 100 }), video('later', 5, 1)]),
      overlay: [track('o', 'video', [{ ...video('hidden', 0, 2), hidden: true } as TimelineElement, video('b', 0, 2)])],
      audio: [],
    } as unknown as SceneTracks;
    const list = getVisibleElementsWithBounds({ tracks, currentTime: 120000, canvasSize, mediaAssets: [{ id: 'm-video', type: 'video', width: 640, height: 360 }] });
    expect(list.map((e) => e.elementId)).toEqual(['a', 'b']);
    expect(list[0].bounds).toEqual({ cx: 1060, cy: 540, width: 960, height: -540, rotation: 0 });
    // A media asset of unknown size is contained as if it were the canvas.
    const unknown = getVisibleElementsWithBounds({ tracks, currentTime: 0, canvasSize, mediaAssets: [] });
    expect(unknown[1].bounds).toMatchObject({ width: 1920, height: 1080 });
  });

  it('places text at its measured rectangle, scaled and rotated about its anchor', () => {
    const element = withParams(text('t', 0, 2), { content: 'ab', textAlign: 'left', 'transform.scaleX': 2, 'transform.scaleY': 2, 'transform.rotate': 90 });
    const tracks = { main: track('main', 'video', []), overlay: [track('x', 'text', [element])], audio: [] } as unknown as SceneTracks;
    const ctx = { font: '', textBaseline: 'middle', measureText: (s: string) => ({ width: s.length * 10 }) } as never;
    const [hit] = getVisibleElementsWithBounds({ tracks, currentTime: 0, canvasSize, mediaAssets: [], measureContext: ctx });
    // Left-aligned: the 20-pixel-wide rectangle starts at the anchor; its centre (10, 0) scaled x2 and turned a quarter lands below.
    expect(hit.bounds.cx).toBeCloseTo(960);
    expect(hit.bounds.cy).toBeCloseTo(540 + 20);
    expect(hit.bounds).toMatchObject({ width: 40, rotation: 90 });
  });
});

describe('sticker size', () => {
  it.each([
    // stored size, the loaded image's natural size → the size handles and drawing both use
    [{ intrinsicWidth: 300, intrinsicHeight: 100 }, { width: 50, height: 50 }, { width: 300, height: 100 }],
    [{}, { width: 64, height: 32 }, { width: 64, height: 32 }],
    [{}, { width: 0, height: 0 }, { width: 200, height: 200 }], // an SVG without a size of its own
    [{}, null, { width: 200, height: 200 }], // not loaded yet
    [{ intrinsicWidth: 0, intrinsicHeight: 10 }, { width: 64, height: 32 }, { width: 64, height: 32 }],
  ])('%j with natural %j → %j', (stored, natural, want) => expect(stickerNaturalSize(stored, natural)).toEqual(want));

  it('places a sticker without a stored size by its image size', () => {
    const sticker = { id: 's', type: 'sticker', stickerId: 'p:x', name: 's', startTime: 0, duration: 120000, trimStart: 0, trimEnd: 0, params: {} } as unknown as TimelineElement;
    const tracks = { main: track('main', 'video', []), overlay: [{ id: 'g', name: 'g', type: 'graphic', elements: [sticker], hidden: false }], audio: [] } as unknown as SceneTracks;
    const [hit] = getVisibleElementsWithBounds({ tracks, currentTime: 0, canvasSize, mediaAssets: [], stickerSize: () => ({ width: 100, height: 400 }) });
    // Contained in 1920 x 1080: 1080 / 400 = 2.7 → 270 x 1080.
    expect(hit.bounds).toMatchObject({ width: 270, height: 1080 });
  });
});

describe('hit testing', () => {
  const bottom = boxed('bottom', { width: 200, height: 200 });
  const top = boxed('top', { cx: 60, width: 100, height: -20, rotation: 90 });
  const list = [bottom, top];
  it.each([
    // [x, y, hits topmost first]
    [60, 45, ['top', 'bottom']], // inside the rotated, mirrored top box (edges included: |ly| = 50 - 5)
    [60, 50, ['top', 'bottom']],
    [75, 0, ['bottom']], // outside the turned box's 20-pixel width
    [100, 100, ['bottom']], // the corner itself counts
    [101, 0, []],
  ])('(%d, %d) hits %j', (x, y, ids) => {
    expect(getHitElements({ canvasX: x, canvasY: y, elementsWithBounds: list }).map((h) => h.elementId)).toEqual(ids);
  });
  it('prefers an already selected hit, else none', () => {
    const hits = getHitElements({ canvasX: 60, canvasY: 0, elementsWithBounds: list });
    expect(hitTest({ canvasX: 60, canvasY: 0, elementsWithBounds: list })?.elementId).toBe('top');
    expect(resolvePreferredHit({ hits, preferredElements: [{ trackId: 't', elementId: 'bottom' }] })?.elementId).toBe('bottom');
    expect(resolvePreferredHit({ hits, preferredElements: [] })).toBeNull();
  });
});

describe('snapping', () => {
  const threshold = { x: 8, y: 8 };
  it.each([
    // proposed x, element width, rotation → snapped x, vertical line
    [-855, 200, 0, -860, -960], // left edge 5 px from the canvas's left edge: flush
    [-850, 200, 0, -850, null], // 10 px away: free
    [4, 200, 0, 0, 0], // centre on centre
    [96, 200, 0, 100, 0], // left edge on the centre line
    [-865, 200, 90, -865, null], // turned a quarter: the half extent is the height's (110), left edge at -975: too far
    [-852, 100, 90, -850, -960], // turned: half extent 110, left edge -962 → snaps to -960
  ])('x %d (w %d, r %d) → %d, line %s', (x, width, rotation, want, line) => {
    const out = snapPosition({ proposedPosition: { x, y: 300 }, canvasSize, elementSize: { width, height: 220 }, rotation, snapThreshold: threshold });
    expect(out.position.x).toBeCloseTo(want);
    expect(out.activeLines.find((l) => l.type === 'vertical')?.position ?? null).toBe(line);
  });

  it('scales uniformly so the nearest edge lands on a target, the preferred edge winning ties', () => {
    // 200 x 100 box at the centre: at factor 9.55 its right edge is 5 px short of the canvas edge.
    const out = snapScale({ proposedScale: 9.55, position: { x: 0, y: 0 }, elementSize: { width: 200, height: 100 }, rotation: 0, canvasSize, snapThreshold: threshold });
    expect(out.scale).toBeCloseTo(9.6);
    expect(out.activeLines).toEqual([
      { type: 'vertical', position: -960 },
      { type: 'vertical', position: 960 },
    ]);
    const free = snapScale({ proposedScale: 5, position: { x: 0, y: 0 }, elementSize: { width: 200, height: 100 }, rotation: 0, canvasSize, snapThreshold: threshold });
    expect(free).toEqual({ scale: 5, activeLines: [] });
    // Mirrored scales keep their sign.
    expect(snapScale({ proposedScale: -9.55, position: { x: 0, y: 0 }, elementSize: { width: 200, height: 100 }, rotation: 0, canvasSize, snapThreshold: threshold }).scale).toBeCloseTo(-9.6);
  });

  it('solves one axis with the other fixed, and only along axes the rotation exposes', () => {
    const base = { position: { x: 100, y: 0 }, baseSize: { width: 100, height: 50 }, canvasSize, snapThreshold: threshold };
    // Right edge at 100 + 8.55 * 50 = 527.5: no target; left edge at -327.5: none. At 17.15 the right edge is 957.5 → 960.
    const out = snapScaleAxes({ ...base, proposedScaleX: 17.15, proposedScaleY: 1, rotation: 0, preferredEdges: ['right'] });
    expect(out.x.scale).toBeCloseTo(17.2);
    expect(out.x.line).toEqual({ type: 'vertical', position: 960 });
    // A quarter turn: the x scale moves the top and bottom edges (±535 at 10.7); both are 5 px off, the first found wins.
    const turned = snapScaleAxes({ ...base, proposedScaleX: 10.7, proposedScaleY: 1, rotation: 90 });
    expect(turned.x.scale).toBeCloseTo(10.8);
    expect(turned.x.line).toEqual({ type: 'horizontal', position: -540 });
    // The preferred edge wins the tie.
    expect(snapScaleAxes({ ...base, proposedScaleX: 10.7, proposedScaleY: 1, rotation: 90, preferredEdges: ['bottom'] }).x.line).toEqual({ type: 'horizontal', position: 540 });
  });

  it.each([
    [93, 90],
    [96, 96],
    [-3, 0],
    [184, 180],
  ])('rotation %d → %d', (r, want) => expect(snapRotation(r)).toBe(want));
});

describe('transform handles', () => {
  const bounds: ElementBounds = { cx: 960, cy: 540, width: 200, height: 100, rotation: 0 };
  const start = { positionX: 0, positionY: 0, scaleX: 1, scaleY: -1, rotate: 0 };
  const common = { bounds, start, canvasSize };

  it('a corner dragged to twice its distance doubles both scales, mirrored signs kept, never below 0.01', () => {
    expect(cornerScale({ ...common, snap: null, corner: 'bottom-right', pointer: { x: 1160, y: 640 } })).toMatchObject({ scaleX: 2, scaleY: -2 });
    expect(cornerScale({ ...common, snap: null, corner: 'top-left', pointer: { x: 960, y: 540 } })).toMatchObject({ scaleX: 0.01, scaleY: -0.01 });
  });

  it('an edge scales its own axis from the projection on the rotated axis', () => {
    const turned = { ...bounds, rotation: 90 };
    // Rotated a quarter turn the element's +x axis points down the canvas.
    expect(edgeScale({ ...common, bounds: turned, snap: null, edge: 'right', pointer: { x: 960, y: 540 + 150 } })).toMatchObject({ scaleX: 1.5, scaleY: -1 });
    expect(edgeScale({ ...common, snap: null, edge: 'bottom', pointer: { x: 960, y: 640 } })).toMatchObject({ scaleX: 1, scaleY: -2 });
    expect(edgeScale({ ...common, snap: null, edge: 'left', pointer: { x: 1000, y: 540 } }).scaleX).toBe(0.01);
  });

  it('rotation adds the turn since the press, snapping near quarter turns unless told not to', () => {
    const centre = { x: 0, y: 0 };
    const press = { x: 0, y: -10 };
    const at = (deg: number) => ({ x: 10 * Math.sin((deg * Math.PI) / 180), y: -10 * Math.cos((deg * Math.PI) / 180) });
    expect(rotationFromDrag({ centre, press, pointer: at(93), startRotation: 0, snap: true })).toBeCloseTo(90);
    expect(rotationFromDrag({ centre, press, pointer: at(96), startRotation: 0, snap: true })).toBeCloseTo(96);
    expect(rotationFromDrag({ centre, press, pointer: at(93), startRotation: 0, snap: false })).toBeCloseTo(93);
    expect(rotationFromDrag({ centre, press, pointer: at(-170), startRotation: 350, snap: false })).toBeCloseTo(180);
  });

  it.each([
    [0, 'ew-resize'],
    [-135, 'nwse-resize'],
    [100, 'ns-resize'],
    [150, 'nesw-resize'],
  ])('a handle at %d degrees shows %s', (angle, cursor) => expect(resizeCursor(angle)).toBe(cursor));
});
