/** Effect passes applied to one canvas outside the frame path (previews, background presets). */
import type { EffectPassInput } from './compositor-types';
import { toEffectPassInputs } from './passes';
import type { EffectPass } from './types';

/** The compositor module's stand-alone effect operation. */
export interface EffectPassModule {
  applyEffectPasses(options: { source: OffscreenCanvas; width: number; height: number; passes: EffectPassInput[] }): OffscreenCanvas;
}

/** Whether the GPU came up, and the module once it did; the editor's start-up connects it. */
export interface GpuEffectBackend {
  isGpuAvailable(): boolean;
  getModule(): EffectPassModule | null;
}

const unavailable: GpuEffectBackend = { isGpuAvailable: () => false, getModule: () => null };

export class GpuEffectRenderer {
  private backend: GpuEffectBackend = unavailable;

  connect(backend: GpuEffectBackend): void {
    this.backend = backend;
  }

  /** Whether effect passes run (a GPU came up with its module); otherwise `applyEffect` hands the source back. */
  isAvailable(): boolean {
    return this.backend.isGpuAvailable() && this.backend.getModule() !== null;
  }

  /** The source after the passes, or the source itself for no passes or without a GPU. */
  applyEffect({ source, width, height, passes }: { source: OffscreenCanvas; width: number; height: number; passes: ReadonlyArray<EffectPass> }): OffscreenCanvas {
    if (passes.length === 0 || !this.backend.isGpuAvailable()) return source;
    const module = this.backend.getModule();
    if (!module) return source;
    return module.applyEffectPasses({ source, width, height, passes: toEffectPassInputs(passes) });
  }
}

/** The page's one renderer for stand-alone effects. */
export const gpuRenderer = new GpuEffectRenderer();
