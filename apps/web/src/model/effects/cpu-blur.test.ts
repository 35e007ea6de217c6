import { describe, expect, it } from 'vitest';
import { buildGaussianBlurPasses } from './blur';
import { applyEffectPassesCpu } from './cpu-blur';

/** A one-pixel-high line with a single lit pixel in the middle, RGBA. */
function impulse(width: number): Float32Array {
  const line = new Float32Array(width * 4);
  line.fill(1, Math.floor(width / 2) * 4, Math.floor(width / 2) * 4 + 4);
  return line;
}

function spread(line: Float32Array, width: number): { mass: number; variance: number } {
  let mass = 0;
  let mean = 0;
  for (let x = 0; x < width; x += 1) {
    mass += line[x * 4];
    mean += x * line[x * 4];
  }
  mean /= mass;
  let variance = 0;
  for (let x = 0; x < width; x += 1) variance += (x - mean) ** 2 * line[x * 4];
  return { mass, variance: variance / mass };
}

describe('repeated blur pass pairs reach the requested sigma', () => {
  it.each([
    [3, 1],
    [20, 1],
    [40, 1],
    [80, 4],
  ])('sigma %s across (%s pass pairs) spreads an impulse by that sigma', (sigma, pairs) => {
    const passes = buildGaussianBlurPasses({ sigmaX: sigma, sigmaY: 0 }).filter((p) => (p.uniforms.u_direction as number[])[0] === 1);
    expect(passes).toHaveLength(pairs);
    const width = 1201;
    const { mass, variance } = spread(applyEffectPassesCpu(impulse(width), width, 1, passes), width);
    expect(mass).toBeCloseTo(1, 3);
    // Linear sampling between taps adds a little variance when the step exceeds one pixel.
    expect(Math.sqrt(variance) / sigma).toBeGreaterThan(0.97);
    expect(Math.sqrt(variance) / sigma).toBeLessThan(1.05);
  });

  it('leaves a flat picture flat, edges included', () => {
    const flat = new Float32Array(20 * 10 * 4).fill(0.5);
    const out = applyEffectPassesCpu(flat, 20, 10, buildGaussianBlurPasses({ sigmaX: 6, sigmaY: 6 }));
    expect(Math.max(...out.map((v) => Math.abs(v - 0.5)))).toBeLessThan(1e-6);
  });
});
