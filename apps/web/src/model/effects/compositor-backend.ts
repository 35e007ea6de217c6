/** Connects the stand-alone effect renderer (effect thumbnails, blur presets) to the page's GPU compositor. */
import { getCompositor, type ApplyEffectPassesOptions, type VistrelCompositor } from '@/base/wasm/compositor';
import { initializeGpuRenderer, isGpuAvailable } from '@/base/wasm/gpu-renderer';
import { gpuRenderer, type GpuEffectBackend } from './gpu-renderer';
import { effectPreviewService } from './preview-service';

/** The compositor as the effect backend: usable once the GPU came up and the module is loaded. */
export const compositorEffectBackend: GpuEffectBackend = {
  isGpuAvailable,
  getModule: () => {
    let compositor: VistrelCompositor;
    try {
      compositor = getCompositor();
    } catch {
      return null;
    }
    // The compositor only reads the passes it is given.
    return { applyEffectPasses: (options) => compositor.applyEffectPasses({ ...options, passes: options.passes as ApplyEffectPassesOptions['passes'] }) };
  },
};

/**
 * Called at editor start: effect previews use the compositor from now on, and thumbnails drawn
 * before the GPU came up are drawn again once its start-up has settled (filtered or not).
 */
export async function connectEffectPreviews(): Promise<void> {
  gpuRenderer.connect(compositorEffectBackend);
  await initializeGpuRenderer();
  effectPreviewService.redraw();
}
