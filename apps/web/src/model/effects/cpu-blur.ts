/**
 * The compositor's gaussian blur pass on the CPU: 61 taps along one axis, `u_step` pixels apart,
 * sampled bilinearly with edges clamped. For checking blurred pixels without a GPU.
 */
import type { EffectPass } from './types';

const TAPS = 30;

function sampleLinear(src: Float32Array, width: number, height: number, x: number, y: number, channel: number): number {
  // Pixel centres sit at i + 0.5; clamp to the edge pixels.
  const fx = Math.min(width - 1, Math.max(0, x - 0.5));
  const fy = Math.min(height - 1, Math.max(0, y - 0.5));
  const x0 = Math.floor(fx);
  const y0 = Math.floor(fy);
  const x1 = Math.min(width - 1, x0 + 1);
  const y1 = Math.min(height - 1, y0 + 1);
  const tx = fx - x0;
  const ty = fy - y0;
  const at = (xx: number, yy: number) => src[(yy * width + xx) * 4 + channel];
  return (at(x0, y0) * (1 - tx) + at(x1, y0) * tx) * (1 - ty) + (at(x0, y1) * (1 - tx) + at(x1, y1) * tx) * ty;
}

/** One "gaussian-blur" pass over RGBA values (any scale); returns a new buffer. */
export function gaussianBlurPassCpu(src: Float32Array, width: number, height: number, pass: EffectPass): Float32Array {
  const sigma = Number(pass.uniforms.u_sigma);
  const step = Number(pass.uniforms.u_step);
  const [dx, dy] = pass.uniforms.u_direction as ReadonlyArray<number>;
  const weights: number[] = [];
  for (let i = -TAPS; i <= TAPS; i += 1) weights.push(Math.exp(-((i * step) ** 2) / (2 * sigma * sigma)));
  const total = weights.reduce((a, b) => a + b, 0);
  const out = new Float32Array(src.length);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      for (let c = 0; c < 4; c += 1) {
        let sum = 0;
        for (let i = -TAPS; i <= TAPS; i += 1) {
          const position = i * step;
          sum += sampleLinear(src, width, height, x + 0.5 + dx * position, y + 0.5 + dy * position, c) * weights[i + TAPS];
        }
        out[(y * width + x) * 4 + c] = sum / total;
      }
    }
  }
  return out;
}

export function applyEffectPassesCpu(src: Float32Array, width: number, height: number, passes: ReadonlyArray<EffectPass>): Float32Array {
  return passes.reduce((image, pass) => gaussianBlurPassCpu(image, width, height, pass), src);
}
