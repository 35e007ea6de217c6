import { textModuleMaskLayout } from './text-module-layout';
import { beforeAll, describe, expect, it } from 'vitest';
import { buildMaskArtifacts } from './coverage';
import { featherCoverage, maskAlphaFactors } from './cpu-reference';
import { registerDefaultMasks } from './registry';

beforeAll(() => registerDefaultMasks({ textLayout: textModuleMaskLayout }));

const transform = { centerX: 960, centerY: 540, width: 1280, height: 720, rotationDegrees: 0, flipX: true, flipY: false };
const artifacts = (type: string, params: Record<string, unknown>) =>
  buildMaskArtifacts({ path: 'root:2', masks: [{ id: 'm', type, params }], transform, outputWidth: 1920, outputHeight: 1080 });

describe('mask artifacts', () => {
  it('names the textures after the node, hashes what changes the pixels and passes feather and inversion on', () => {
    const a = artifacts('rectangle', { width: 0.5, height: 0.5, feather: 40, inverted: true, strokeWidth: 4 })!;
    expect(a.mask).toEqual({ textureId: 'root:2:mask', feather: 40, inverted: true });
    expect(a.maskTexture).toMatchObject({ kind: 'rendered', id: 'root:2:mask', width: 1920, height: 1080 });
    expect(a.maskTexture.contentHash).toBe(
      'mask:rectangle:{"width":0.5,"height":0.5,"feather":40,"inverted":true,"strokeWidth":4}:960:540:1280:720:0:1:0:1920x1080:body=fillPath:fastPath=false',
    );
    expect(a.strokeTexture?.id).toBe('root:2:mask-stroke');
    expect(a.strokeTexture?.contentHash).toMatch(/^stroke:rectangle:.*:1920x1080:stroke=strokeFromPath$/);
    expect(artifacts('rectangle', { width: 0.5, height: 0.6, feather: 40 })!.maskTexture.contentHash).not.toBe(a.maskTexture.contentHash);
  });

  it.each([
    ['split', { feather: 0 }, 0, true],
    ['split', { feather: 30 }, 0, false],
    ['ellipse', { feather: 30 }, 30, false],
    ['text', { content: 'A', feather: 12 }, 12, false],
  ])('%s with %j hands the compositor feather %s (fast path %s)', (type, params, feather, fastPath) => {
    const a = artifacts(type, params)!;
    expect(a.mask.feather).toBe(feather);
    expect(a.maskTexture.contentHash.endsWith(`fastPath=${fastPath}`)).toBe(true);
    expect(a.strokeTexture).toBeNull();
  });

  it('no mask, an inactive mask or a later mask leaves the element unmasked; an unknown kind fails', () => {
    expect(buildMaskArtifacts({ path: 'root:0', masks: [], transform, outputWidth: 10, outputHeight: 10 })).toBeNull();
    expect(artifacts('text', { content: '  ' })).toBeNull();
    expect(artifacts('freeform', { path: [], closed: true, strokeWidth: 5 })).toBeNull();
    expect(() => artifacts('blob', {})).toThrow('Unknown mask: blob');
  });
});

describe('CPU reference of feathering and inversion', () => {
  // A 40 x 1 strip: inside for x < 20.
  const strip = Float32Array.from({ length: 40 }, (_, x) => (x < 20 ? 1 : 0));

  it('feather 0 keeps the coverage hard; inversion swaps inside and outside', () => {
    expect(Array.from(featherCoverage({ coverage: strip, width: 40, height: 1, feather: 0 }))).toEqual(Array.from(strip));
    const inverted = maskAlphaFactors({ coverage: strip, width: 40, height: 1, feather: 0, inverted: true });
    expect([inverted[0], inverted[39]]).toEqual([0, 1]);
  });

  it('softens symmetrically over the feather width around the edge', () => {
    const soft = featherCoverage({ coverage: strip, width: 40, height: 1, feather: 10 });
    expect(soft[0]).toBe(1);
    expect(soft[39]).toBe(0);
    // Signed distance at x = 19 is +1, at x = 20 is -1: equal distance from the middle either way.
    expect(soft[19] + soft[20]).toBeCloseTo(1, 6);
    expect(soft[17]).toBeGreaterThan(soft[18]);
    expect(soft[14]).toBe(1); // d = 6 > feather / 2
    expect(soft[25]).toBe(0);
  });

  it('a mask that covers everything, or nothing, stays as it is when feathered', () => {
    const full = new Float32Array(64).fill(1);
    expect(Array.from(featherCoverage({ coverage: full, width: 8, height: 8, feather: 50 })).every((v) => v === 1)).toBe(true);
    expect(Array.from(featherCoverage({ coverage: new Float32Array(64), width: 8, height: 8, feather: 50 })).every((v) => v === 0)).toBe(true);
  });

  it('measures true Euclidean distance in two dimensions', () => {
    // One inside pixel in the centre of 9 x 9: a corner is sqrt(32) away from it.
    const dot = new Float32Array(81);
    dot[40] = 1;
    const soft = featherCoverage({ coverage: dot, width: 9, height: 9, feather: 20 });
    const expected = (signed: number) => {
      const t = Math.min(1, Math.max(0, (signed + 10) / 20));
      return t * t * (3 - 2 * t);
    };
    expect(soft[0]).toBeCloseTo(expected(0 - Math.sqrt(32)), 6);
    expect(soft[40]).toBeCloseTo(expected(1), 6);
  });
});
