// The blur presets' live previews: the effect preview service draws the preview photo through the
// blur effect; without a GPU the same gaussian passes run on the CPU over a small copy.
import { buildGaussianBlurPasses, INTENSITY_TO_SIGMA_DIVISOR } from '@/model/effects/blur';
import { gaussianBlurPassCpu } from '@/model/effects/cpu-blur';
import { gpuRenderer } from '@/model/effects/gpu-renderer';
import { effectPreviewService } from '@/model/effects/preview-service';

/** Uniforms are computed for a 1920 × 1080 frame, so every preset's sigma is its intensity / 5 texels. */
export const BLUR_PREVIEW_DIMENSIONS = { width: 1920, height: 1080 };
const CPU_WORK_SIZE = 40;

/** Blurs the canvas in place with the blur effect's passes, worked at a small size and drawn back smooth. */
function blurCanvasOnCpu(canvas: HTMLCanvasElement, sigma: number): void {
  const ctx = canvas.getContext('2d');
  const work = document.createElement('canvas');
  work.width = CPU_WORK_SIZE;
  work.height = CPU_WORK_SIZE;
  const workCtx = work.getContext('2d', { willReadFrequently: true });
  if (!ctx || !workCtx) return;
  workCtx.drawImage(canvas, 0, 0, CPU_WORK_SIZE, CPU_WORK_SIZE);
  const image = workCtx.getImageData(0, 0, CPU_WORK_SIZE, CPU_WORK_SIZE);
  const scale = CPU_WORK_SIZE / canvas.width;
  let pixels: Float32Array = Float32Array.from(image.data);
  for (const pass of buildGaussianBlurPasses({ sigmaX: sigma * scale, sigmaY: sigma * scale })) pixels = gaussianBlurPassCpu(pixels, CPU_WORK_SIZE, CPU_WORK_SIZE, pass);
  image.data.set(Array.from(pixels, (v) => Math.max(0, Math.min(255, Math.round(v)))));
  workCtx.putImageData(image, 0, 0);
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(work, 0, 0, canvas.width, canvas.height);
}

export function renderBlurPresetPreview(canvas: HTMLCanvasElement, intensity: number): void {
  effectPreviewService.renderPreview({ effectType: 'blur', params: { intensity }, targetCanvas: canvas, uniformDimensions: BLUR_PREVIEW_DIMENSIONS });
  if (effectPreviewService.isReady() && !gpuRenderer.isAvailable()) blurCanvasOnCpu(canvas, intensity / INTENSITY_TO_SIGMA_DIVISOR);
}
