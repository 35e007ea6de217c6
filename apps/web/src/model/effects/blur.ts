/** The gaussian blur: its pass builder (shared with the blurred background) and the "blur" definition. */
import type { ParamValue } from '@/model/params/types';
import type { EffectDefinition, EffectPass } from './types';

export const GAUSSIAN_BLUR_SHADER = 'gaussian-blur';
/** The compositor's kernel has a fixed tap count; wider blurs step further and repeat pairs. */
export const MAX_SIGMA_PER_PASS = 10;
export const MAX_BLUR_STEP = 4;
export const MAX_EFFECTIVE_SIGMA = 40;
export const MAX_BLUR_PASS_PAIRS = 8;
export const INTENSITY_TO_SIGMA_DIVISOR = 5;
export const BLUR_REFERENCE_WIDTH = 1920;
export const BLUR_REFERENCE_HEIGHT = 1080;
const MIN_SIGMA = 0.001;

export function intensityToSigma({ intensity, resolution, reference }: { intensity: number; resolution: number; reference: number }): number {
  return ((intensity / INTENSITY_TO_SIGMA_DIVISOR) * resolution) / reference;
}

/**
 * Horizontal then vertical pass pairs. Repeated gaussians add their variances, so n pairs of
 * sigma / sqrt(n) blur like one of sigma; the step keeps each pass within the kernel's reach.
 */
export function buildGaussianBlurPasses({ sigmaX, sigmaY }: { sigmaX: number; sigmaY: number }): EffectPass[] {
  const maxSigma = Math.max(sigmaX, sigmaY);
  if (!Number.isFinite(maxSigma) || maxSigma < MIN_SIGMA) return [];
  const iterations = Math.min(MAX_BLUR_PASS_PAIRS, Math.max(1, Math.ceil(maxSigma ** 2 / MAX_EFFECTIVE_SIGMA ** 2)));
  const sx = sigmaX / Math.sqrt(iterations);
  const sy = sigmaY / Math.sqrt(iterations);
  const stepX = Math.max(1, sx / MAX_SIGMA_PER_PASS);
  const stepY = Math.max(1, sy / MAX_SIGMA_PER_PASS);
  const passes: EffectPass[] = [];
  for (let i = 0; i < iterations; i += 1) {
    passes.push({ shader: GAUSSIAN_BLUR_SHADER, uniforms: { u_sigma: sx, u_step: stepX, u_direction: [1, 0] } });
    passes.push({ shader: GAUSSIAN_BLUR_SHADER, uniforms: { u_sigma: sy, u_step: stepY, u_direction: [0, 1] } });
  }
  return passes;
}

/** A number, or a text that reads as one; anything else is NaN. */
export function readNumericParam(value: ParamValue | undefined): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value.trim());
  return Number.NaN;
}

function blurSigmas(intensity: number, width: number, height: number) {
  return {
    sigmaX: intensityToSigma({ intensity, resolution: width, reference: BLUR_REFERENCE_WIDTH }),
    sigmaY: intensityToSigma({ intensity, resolution: height, reference: BLUR_REFERENCE_HEIGHT }),
  };
}

export const blurEffectDefinition: EffectDefinition = {
  type: 'blur',
  name: 'Blur',
  keywords: ['blur', 'soft', 'defocus'],
  params: [{ key: 'intensity', label: 'Intensity', type: 'number', default: 15, min: 0, max: 100, step: 1 }],
  renderer: {
    // The plain two-pass form; unused while buildPasses is present.
    passes: [
      {
        shader: GAUSSIAN_BLUR_SHADER,
        uniforms: ({ effectParams, width, height }) => ({
          u_sigma: Math.max(MIN_SIGMA, blurSigmas(readNumericParam(effectParams.intensity), width, height).sigmaX),
          u_step: 1,
          u_direction: [1, 0],
        }),
      },
      {
        shader: GAUSSIAN_BLUR_SHADER,
        uniforms: ({ effectParams, width, height }) => ({
          u_sigma: Math.max(MIN_SIGMA, blurSigmas(readNumericParam(effectParams.intensity), width, height).sigmaY),
          u_step: 1,
          u_direction: [0, 1],
        }),
      },
    ],
    buildPasses: ({ effectParams, width, height }) =>
      buildGaussianBlurPasses(blurSigmas(readNumericParam(effectParams.intensity), width, height)),
  },
};
