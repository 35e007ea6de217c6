import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeContext, type Recording2DContext } from '../../../test/fakes/recording-2d-context';
import { buildGraphicPreviewUrl, clearGraphicPreviewCache, GraphicRasterCache } from './preview';
import { buildDefaultGraphicInstance, resolveGraphicElementParamsAtTime } from './params';
import { getGraphicDefinition, getGraphicDefinitions } from './registry';
import { polygonGeometry, rectangleGeometry, starGeometry } from './shapes';

/** Off-screen canvases whose contexts record, kept for inspection. */
function stubOffscreen(): Recording2DContext[] {
  const made: Recording2DContext[] = [];
  vi.stubGlobal(
    'OffscreenCanvas',
    class {
      ctx: Recording2DContext;
      constructor(public width: number, public height: number) {
        this.ctx = fakeContext(width, height);
        made.push(this.ctx);
      }
      getContext() {
        return this.ctx;
      }
    },
  );
  return made;
}

afterEach(() => {
  vi.unstubAllGlobals();
  clearGraphicPreviewCache();
});

describe('shape geometry', () => {
  it('rounds and limits counts, radii and depth', () => {
    expect(polygonGeometry({ sides: 2.6 }, 512, 512, 0).vertices).toHaveLength(3);
    expect(polygonGeometry({ sides: 20 }, 512, 512, 0).vertices).toHaveLength(12);
    expect(rectangleGeometry({ cornerRadius: 80 }, 512, 512, 0).radius).toBe(256);
    expect(rectangleGeometry({ cornerRadius: 50 }, 512, 512, 0).radius).toBe(256);
    expect(rectangleGeometry({ cornerRadius: -5 }, 512, 512, 0).radius).toBe(0);
    expect(starGeometry({ depth: 0 }, 512, 512, 0).depth).toBe(0.01);
    expect(starGeometry({ points: 5 }, 512, 512, 0).vertices).toHaveLength(10);
    const first = polygonGeometry({ sides: 4 }, 100, 100, 0).vertices[0];
    expect(first.x).toBeCloseTo(50, 9);
    expect(first.y).toBeCloseTo(0, 9);
  });

  it('keeps a minimum drawing size of 1 however wide the stroke', () => {
    const g = rectangleGeometry({}, 10, 10, 40);
    expect([g.w, g.h]).toEqual([1, 1]);
  });
});

describe('drawing with aligned strokes', () => {
  const draw = (id: string, params: Record<string, string | number>) => {
    const ctx = fakeContext(512, 512);
    getGraphicDefinition({ definitionId: id }).render({ ctx, params, width: 512, height: 512 });
    return ctx;
  };

  it('fills without stroking at width 0 and insets a centred stroke by half its width', () => {
    const none = draw('rectangle', { fill: '#ff0000' });
    expect(none.ops('fill')[0].state.fillStyle).toBe('#ff0000');
    expect(none.ops('stroke')).toHaveLength(0);
    const centred = draw('rectangle', { strokeWidth: 10, stroke: '#00ff00' });
    expect(centred.ops('moveTo')[0].args).toEqual([5, 5]);
    const stroke = centred.ops('stroke')[0];
    expect([stroke.state.lineWidth, stroke.state.strokeStyle, stroke.state.clipped]).toEqual([10, '#00ff00', false]);
  });

  it('strokes inside at twice the width within a clip and without inset', () => {
    const ctx = draw('ellipse', { strokeWidth: 8, strokeAlign: 'inside' });
    expect(ctx.ops('ellipse')[0].args.slice(0, 4)).toEqual([256, 256, 256, 256]);
    const stroke = ctx.ops('stroke')[0];
    expect([stroke.state.lineWidth, stroke.state.clipped]).toEqual([16, true]);
  });

  it('draws an outside stroke apart, erases its interior and insets the shape by the full width so it shows', () => {
    const scratch = stubOffscreen();
    const ctx = draw('rectangle', { strokeWidth: 4, strokeAlign: 'outside', fill: 'rgba(255,0,0,0.5)' });
    expect(ctx.ops('moveTo')[0].args).toEqual([4, 4]);
    expect(ctx.ops('stroke')).toHaveLength(0);
    expect(scratch).toHaveLength(1);
    const s = scratch[0];
    expect(s.canvas).toMatchObject({ width: 512, height: 512 });
    expect(s.ops('stroke')[0].state.lineWidth).toBe(8);
    expect(s.ops('fill')[0].state.globalCompositeOperation).toBe('destination-out');
    expect(ctx.ops('drawImage')).toHaveLength(1);
  });

  it('rounds polygon corners with arcs of the limited radius through each vertex', () => {
    const ctx = draw('polygon', { sides: 4, cornerRadius: 50 });
    const arcs = ctx.ops('arcTo');
    expect(arcs).toHaveLength(4);
    // R = 256, r = R sin(pi / 4); the largest offset is half an edge (R sqrt 2 / 2), so r itself fits.
    const r = 256 * Math.sin(Math.PI / 4);
    arcs.forEach((a) => expect(a.args[4]).toBeCloseTo(r, 6));
    expect(arcs[0].args[0]).toBeCloseTo(256, 6);
    expect(arcs[0].args[1]).toBeCloseTo(0, 6);
  });

  it('draws no outside stroke where no scratch canvas can be made', () => {
    const ctx = draw('star', { strokeWidth: 4, strokeAlign: 'outside' });
    expect(ctx.ops('drawImage', 'stroke')).toHaveLength(0);
    expect(ctx.ops('fill')).toHaveLength(1);
  });
});

describe('definitions, parameters and previews', () => {
  it('registers the four shapes in order and fails on unknown ids', () => {
    expect(getGraphicDefinitions().map((d) => d.id)).toEqual(['rectangle', 'ellipse', 'polygon', 'star']);
    expect(() => getGraphicDefinition({ definitionId: 'hexagon' })).toThrow('Unknown graphic: hexagon');
    expect(buildDefaultGraphicInstance({ definitionId: 'star' })).toEqual({
      definitionId: 'star',
      params: { fill: '#ffffff', stroke: '#000000', strokeWidth: 0, strokeAlign: 'center', points: 5, depth: 45 },
    });
  });

  it('evaluates keyframed shape parameters at a local time and leaves the element transform out', () => {
    const params = resolveGraphicElementParamsAtTime({
      element: {
        definitionId: 'polygon',
        params: { sides: 3, 'transform.positionX': 10 },
        animations: {
          'params.sides': {
            keys: [
              { id: 'a', time: 0, value: 3, segmentToNext: 'linear' },
              { id: 'b', time: 100, value: 9, segmentToNext: 'linear' },
            ],
          },
        } as never,
      },
      localTime: 50,
    });
    expect(params.sides).toBe(6);
    expect(params.fill).toBe('#ffffff');
    expect(params).not.toHaveProperty('transform.positionX');
  });

  it('caches preview addresses and falls back to an SVG placeholder without a document', () => {
    const placeholder = buildGraphicPreviewUrl({ definitionId: 'ellipse', size: 64 });
    expect(placeholder.startsWith('data:image/svg+xml;charset=utf-8,')).toBe(true);
    expect(decodeURIComponent(placeholder)).toContain('>Ellipse</text>');

    let encoded = 0;
    vi.stubGlobal('document', {
      createElement: () => ({ width: 0, height: 0, getContext: () => fakeContext(64, 64), toDataURL: () => `data:image/png;base64,${++encoded}` }),
    });
    const a = buildGraphicPreviewUrl({ definitionId: 'ellipse', params: { fill: '#f00' }, size: 64 });
    const b = buildGraphicPreviewUrl({ definitionId: 'ellipse', params: { fill: '#f00', strokeWidth: 0 }, size: 64 });
    expect(a).toBe('data:image/png;base64,1');
    expect(b).toBe(a);
    expect(buildGraphicPreviewUrl({ definitionId: 'ellipse', params: { fill: '#0f0' }, size: 64 })).toBe('data:image/png;base64,2');
  });

  it('re-rasterises only when the resolved parameters change', () => {
    const made = stubOffscreen();
    const cache = new GraphicRasterCache();
    const first = cache.getSource({ definitionId: 'rectangle', params: { fill: '#fff' } });
    expect(cache.getSource({ definitionId: 'rectangle', params: { fill: '#fff' } })).toBe(first);
    expect(cache.getSource({ definitionId: 'rectangle', params: { fill: '#000' } })).not.toBe(first);
    expect(made.map((c) => c.canvas.width)).toEqual([512, 512]);
  });
});
