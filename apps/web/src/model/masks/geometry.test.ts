import { textModuleMaskLayout } from './text-module-layout';
import { beforeAll, describe, expect, it } from 'vitest';
import type { MaskPath, Point } from './path';
import { readFreeformPath } from './params';
import { buildDefaultMaskInstance, getMaskDefinition, getMaskDefinitionsForMenu, registerDefaultMasks } from './registry';
import { buildBoxBodyPath, buildBoxStrokePath } from './shapes';
import { buildSplitFastPath, buildSplitStrokePath } from './split';
import { buildFreeformPath } from './freeform';

beforeAll(() => registerDefaultMasks({ textLayout: textModuleMaskLayout }));

const W = 200;
const H = 100;

function vertices(path: MaskPath): Point[] {
  return path.flatMap((c) => ('x' in c && c.op !== 'ellipse' ? [{ x: c.x, y: c.y }] : []));
}
function area(points: Point[]): number {
  let twice = 0;
  points.forEach((a, i) => {
    const b = points[(i + 1) % points.length];
    twice += a.x * b.y - b.x * a.y;
  });
  return Math.abs(twice) / 2;
}
const round = (points: Point[]) => points.map((p) => ({ x: +p.x.toFixed(6) + 0, y: +p.y.toFixed(6) + 0 }));

describe('split', () => {
  const split = (params: Record<string, unknown>) => ({ params: { centerX: 0, centerY: 0, rotation: 0, ...params }, width: W, height: H });

  it.each([
    ['rotation 0 keeps the right half', { rotation: 0 }, W * H / 2, { x: 150, y: 50 }],
    ['rotation 90 keeps the lower half', { rotation: 90 }, W * H / 2, { x: 100, y: 75 }],
    ['rotation 180 keeps the left half', { rotation: 180 }, W * H / 2, { x: 50, y: 50 }],
    ['rotation 270 keeps the upper half', { rotation: 270 }, W * H / 2, { x: 100, y: 25 }],
    ['a line left of the element keeps all of it', { centerX: -0.7 }, W * H, { x: 1, y: 1 }],
    ['a line on the left edge keeps all of it', { centerX: -0.5 }, W * H, { x: 1, y: 1 }],
    ['a centre moved right keeps the right quarter', { centerX: 0.25 }, W * H / 4, { x: 190, y: 50 }],
  ])('%s', (_name, params, expectedArea, insidePoint) => {
    const points = vertices(buildSplitFastPath(split(params)));
    expect(area(points)).toBeCloseTo(expectedArea, 6);
    const xs = points.map((p) => p.x);
    const ys = points.map((p) => p.y);
    expect(insidePoint.x).toBeGreaterThanOrEqual(Math.min(...xs));
    expect(insidePoint.x).toBeLessThanOrEqual(Math.max(...xs));
    expect(insidePoint.y).toBeGreaterThanOrEqual(Math.min(...ys));
    expect(insidePoint.y).toBeLessThanOrEqual(Math.max(...ys));
  });

  it('a line right of the element, or one leaving a sliver under half a pixel, hides everything', () => {
    expect(buildSplitFastPath(split({ centerX: 0.7 }))).toEqual([]);
    expect(buildSplitFastPath(split({ centerX: 0.5 - 0.00001 }))).toEqual([]);
  });

  it.each([
    ['vertical cut', { rotation: 0 }, [{ x: 100, y: 0 }, { x: 100, y: H }]],
    ['horizontal cut', { rotation: 90 }, [{ x: W, y: 50 }, { x: 0, y: 50 }]],
    ['through two corners counts each corner once', { rotation: 90 + (Math.atan2(H, W) * 180) / Math.PI }, [{ x: 0, y: 0 }, { x: W, y: H }]],
    ['a line that misses the element', { centerX: 0.9 }, []],
  ])('stroke: %s', (_name, params, expected) => {
    const points = round(vertices(buildSplitStrokePath(split(params))));
    expect(points).toHaveLength(expected.length);
    for (const e of expected) expect(points).toContainEqual(e);
  });
});

describe('box kinds', () => {
  const box = (params: Record<string, unknown>) => ({ params: { centerX: 0, centerY: 0, width: 0.5, height: 0.5, rotation: 0, ...params }, width: W, height: H });

  it('a rectangle is its four corners around the centre, rotated, and never thinner than 1 %', () => {
    expect(round(vertices(buildBoxBodyPath('rectangle', box({}))))).toEqual([
      { x: 50, y: 25 },
      { x: 150, y: 25 },
      { x: 150, y: 75 },
      { x: 50, y: 75 },
    ]);
    const thin = vertices(buildBoxBodyPath('rectangle', box({ width: 0 })));
    expect(thin[1].x - thin[0].x).toBeCloseTo(0.01 * W, 9);
    const turned = round(vertices(buildBoxBodyPath('rectangle', box({ rotation: 90, centerX: 0.25 }))));
    expect(turned[0]).toEqual({ x: 175, y: 0 });
  });

  it('a cinematic band is never narrower than the element', () => {
    const band = vertices(buildBoxBodyPath('cinematic-bars', box({ width: 0.5, height: 0.2 })));
    expect(band[1].x - band[0].x).toBeCloseTo(W, 9);
    expect(band[2].y - band[1].y).toBeCloseTo(0.2 * H, 9);
    const wide = vertices(buildBoxBodyPath('cinematic-bars', box({ width: 1.5 })));
    expect(wide[1].x - wide[0].x).toBeCloseTo(1.5 * W, 9);
  });

  it('diamond, star, ellipse and heart follow their outlines', () => {
    expect(round(vertices(buildBoxBodyPath('diamond', box({}))))).toEqual([
      { x: 100, y: 25 },
      { x: 150, y: 50 },
      { x: 100, y: 75 },
      { x: 50, y: 50 },
    ]);
    const star = vertices(buildBoxBodyPath('star', box({})));
    expect(star).toHaveLength(10);
    expect(round([star[0]])).toEqual([{ x: 100, y: 25 }]);
    expect(Math.hypot((star[1].x - 100) / 50, (star[1].y - 50) / 25)).toBeCloseTo(0.45, 9);
    expect(buildBoxBodyPath('ellipse', box({ rotation: 30 }))).toEqual([{ op: 'ellipse', x: 100, y: 50, rx: 50, ry: 25, rotation: Math.PI / 6 }]);
    const heart = buildBoxBodyPath('heart', box({}));
    expect(heart.map((c) => c.op)).toEqual(['moveTo', 'bezierCurveTo', 'bezierCurveTo', 'closePath']);
    expect(heart[0]).toEqual({ op: 'moveTo', x: 100, y: 50 - 0.475 * 25 });
    expect(heart[1]).toMatchObject({ c1x: 150, c1y: 50 - 1.225 * 25, c2x: 150, c2y: 50 - 0.125 * 25, x: 100, y: 50 + 0.725 * 25 });
  });

  it.each([
    ['center', 10, 100],
    ['inside', 10, 90],
    ['outside', 10, 110],
    ['inside', 200, 2],
  ])('the %s stroke of width %s outlines a box %s px wide', (strokeAlign, strokeWidth, expectedWidth) => {
    const points = vertices(buildBoxStrokePath('rectangle', box({ strokeAlign, strokeWidth })));
    expect(points[1].x - points[0].x).toBeCloseTo(expectedWidth, 9);
  });
});

describe('freeform', () => {
  const point = (id: string, x: number, y: number, handles: Partial<Record<'inX' | 'inY' | 'outX' | 'outY', number>> = {}) => ({
    id, x, y, inX: 0, inY: 0, outX: 0, outY: 0, ...handles,
  });
  const triangle = [point('a', 0, -0.25, { outX: 0.1 }), point('b', 0.25, 0.25), point('c', -0.25, 0.25, { inX: -0.1 })];

  it('maps anchors and handles through scale and rotation and closes with the last-to-first curve', () => {
    const path = buildFreeformPath({ params: { path: triangle, closed: true, centerX: 0, centerY: 0, rotation: 0, scale: 2 }, width: W, height: H });
    expect(path[0]).toEqual({ op: 'moveTo', x: 100, y: 0 });
    expect(path[1]).toMatchObject({ c1x: 140, c1y: 0, c2x: 200, c2y: 100, x: 200, y: 100 });
    expect(path[2]).toMatchObject({ c2x: -40, x: 0, y: 100 });
    expect(path[3]).toMatchObject({ c1x: 0, c1y: 100, x: 100, y: 0 });
    expect(path[4]).toEqual({ op: 'closePath' });
    const turned = buildFreeformPath({ params: { path: triangle, closed: true, rotation: 90, scale: 1 }, width: W, height: H });
    expect(turned[0]).toMatchObject({ x: 100 + 25, y: 50 });
  });

  it.each([
    ['open', { path: triangle, closed: false }, false],
    ['closed with two points', { path: triangle.slice(0, 2), closed: true }, false],
    ['closed with three points', { path: triangle, closed: true }, true],
    ['closed, stored in the old text form', { path: JSON.stringify(triangle), closed: true }, true],
  ])('a path that is %s masks: %s', (_name, params, active) => {
    expect(getMaskDefinition('freeform').isActive!(params)).toBe(active);
    expect(buildFreeformPath({ params, width: W, height: H }).length > 0).toBe(active);
  });

  it('reads the old text form, dropping entries that lack a typed field; bad text is an empty path', () => {
    const text = JSON.stringify([triangle[0], { id: 'x', x: 1, y: 2 }, { ...triangle[1], outY: '3' }, triangle[2]]);
    expect(readFreeformPath(text).map((p) => p.id)).toEqual(['a', 'c']);
    expect(readFreeformPath('[{')).toEqual([]);
    expect(readFreeformPath(42)).toEqual([]);
  });
});

describe('registry and defaults', () => {
  it('registers the nine kinds in menu order with the shared fields last, once', () => {
    const before = getMaskDefinition('star');
    registerDefaultMasks({ textLayout: textModuleMaskLayout });
    expect(getMaskDefinition('star')).toBe(before);
    const menu = getMaskDefinitionsForMenu();
    expect(menu.map((d) => [d.type, d.name, d.features.sizeMode])).toEqual([
      ['split', 'Split', 'none'],
      ['cinematic-bars', 'Cinematic Bars', 'height-only'],
      ['rectangle', 'Rectangle', 'width-height'],
      ['ellipse', 'Ellipse', 'width-height'],
      ['heart', 'Heart', 'width-height'],
      ['diamond', 'Diamond', 'width-height'],
      ['star', 'Star', 'width-height'],
      ['text', 'Text', 'uniform'],
      ['freeform', 'Pen tool', 'uniform'],
    ]);
    for (const d of menu) expect(d.params.slice(-3).map((p) => p.key)).toEqual(['feather', 'strokeWidth', 'strokeColor']);
    expect(menu.map((d) => [d.renderer.body.kind, d.renderer.stroke?.kind])).toEqual([
      ['drawWithFeather', 'strokeFromPath'],
      ...Array(6).fill(['fillPath', 'strokeFromPath']),
      ['drawOpaque', 'renderStroke'],
      ['fillPath', 'renderStroke'],
    ]);
    expect(() => getMaskDefinition('blob')).toThrow('Unknown mask: blob');
    expect(() => buildDefaultMaskInstance({ maskType: 'blob' })).toThrow('Unknown mask: blob');
  });

  const base = { feather: 0, inverted: false, strokeColor: '#ffffff', strokeWidth: 0, strokeAlign: 'center' };
  it.each([
    ['rectangle', { width: 1920, height: 1080 }, { width: 0.3375, height: 0.6 }],
    ['star', { width: -1080, height: 1920 }, { width: 0.6, height: 0.3375 }],
    ['ellipse', undefined, { width: 0.6, height: 0.6 }],
    ['heart', { width: 0, height: 100 }, { width: 0.6, height: 0.6 }],
    ['cinematic-bars', { width: 1920, height: 1080 }, { width: Math.hypot(1920, 1080) / 1920, height: 0.6 }],
    ['cinematic-bars', undefined, { width: Math.SQRT2, height: 0.6 }],
  ])('a new %s on %j is sized %j', (maskType, elementSize, size) => {
    const mask = buildDefaultMaskInstance({ maskType, elementSize });
    expect(mask.params).toEqual({ ...base, centerX: 0, centerY: 0, rotation: 0, scale: 1, width: expect.closeTo(size.width, 9), height: expect.closeTo(size.height, 9) });
  });

  it('split, text and pen masks start with their own defaults and fresh ids', () => {
    expect(buildDefaultMaskInstance({ maskType: 'split' }).params).toEqual({ ...base, centerX: 0, centerY: 0, rotation: 0 });
    expect(buildDefaultMaskInstance({ maskType: 'text' }).params).toEqual({
      ...base, content: 'Mask', fontSize: 15, fontFamily: 'Arial', fontWeight: 'normal', fontStyle: 'normal', textDecoration: 'none',
      letterSpacing: 0, lineHeight: 1.2, centerX: 0, centerY: 0, rotation: 0, scale: 1,
    });
    expect(buildDefaultMaskInstance({ maskType: 'freeform' }).params).toEqual({ ...base, path: [], closed: false, centerX: 0, centerY: 0, rotation: 0, scale: 1 });
    expect(buildDefaultMaskInstance({ maskType: 'split' }).id).not.toBe(buildDefaultMaskInstance({ maskType: 'split' }).id);
  });

  it.each([
    ['Mask', true],
    ['  \n ', false],
    ['', false],
  ])('a text mask reading %j is active: %s', (content, active) => {
    expect(getMaskDefinition('text').isActive!({ content })).toBe(active);
  });
});
