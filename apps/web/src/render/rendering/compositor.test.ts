import { afterEach, describe, expect, it, vi } from 'vitest';
import { COMPOSITOR_NOT_INITIALIZED, GPU_NOT_INITIALIZED, getCompositor } from '../../base/wasm/compositor';
import type { VistrelCompositor } from '../../base/wasm/compositor-types';

// Node has no document and no WebGL2: the face must refuse cleanly with the module's texts.
describe('compositor face without a GPU', () => {
  const compositor = getCompositor();

  it('rejects initializeGpu when no context can be had, and every later call says why', async () => {
    await expect(compositor.initializeGpu()).rejects.toThrow('No WebGPU adapter is available');
    expect(() => compositor.initCompositor(16, 16)).toThrow(GPU_NOT_INITIALIZED);
    expect(() => compositor.getCompositorCanvas()).toThrow(COMPOSITOR_NOT_INITIALIZED);
    expect(() =>
      compositor.renderFrame({ width: 1, height: 1, clear: { color: [0, 0, 0, 1] }, items: [] }),
    ).toThrow(COMPOSITOR_NOT_INITIALIZED);
    expect(compositor.getLastFrameProfile()).toEqual([]);
  });

  it.each([
    ['uploadTexture', () => compositor.uploadTexture(undefined as never), 'uploadTexture expects an options object'],
    ['uploadTexture', () => compositor.uploadTexture({ id: 'a', width: 1, height: 1 } as never), "Missing property 'source'"],
    ['uploadYuvTexture', () => compositor.uploadYuvTexture(undefined as never), 'uploadYuvTexture expects an options object'],
    ['uploadYuvTexture', () => compositor.uploadYuvTexture({ id: 'a' } as never), "Missing property 'picture'"],
    ['applyEffectPasses', () => compositor.applyEffectPasses(7 as never), 'applyEffectPasses expects an options object'],
    [
      'applyEffectPasses',
      () => compositor.applyEffectPasses({ source: {} as never, width: 1, height: 1, passes: [] }),
      'At least one effect pass is required',
    ],
    ['applyMaskFeather', () => compositor.applyMaskFeather(null as never), 'applyMaskFeather expects an options object'],
    [
      'applyMaskFeather',
      () => compositor.applyMaskFeather({ mask: {} as never, width: 1, height: 1 } as never),
      "Missing property 'feather'",
    ],
  ])('%s checks its options first', (_name, call, text) => {
    expect(call).toThrow(text);
  });
});

describe('initializeGpuRenderer', () => {
  afterEach(() => vi.restoreAllMocks());

  it('initialises once, logs a failure and never rejects', async () => {
    vi.resetModules();
    const { initializeGpuRenderer, isGpuAvailable } = await import('../../base/wasm/gpu-renderer');
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const initializeGpu = vi.fn(() => Promise.reject(new Error('No WebGPU adapter is available')));
    const fake = { initializeGpu } as unknown as VistrelCompositor;
    expect(isGpuAvailable()).toBe(false);
    const first = initializeGpuRenderer(fake);
    expect(initializeGpuRenderer(fake)).toBe(first);
    await expect(first).resolves.toBeUndefined();
    expect(initializeGpu).toHaveBeenCalledTimes(1);
    expect(log).toHaveBeenCalledWith('GPU renderer unavailable: No WebGPU adapter is available');
    expect(isGpuAvailable()).toBe(false);
  });

  it('reports the GPU available after a success', async () => {
    vi.resetModules();
    const { initializeGpuRenderer, isGpuAvailable } = await import('../../base/wasm/gpu-renderer');
    await initializeGpuRenderer({ initializeGpu: () => Promise.resolve() } as unknown as VistrelCompositor);
    expect(isGpuAvailable()).toBe(true);
  });
});

describe('a lost GPU context', () => {
  it('makes the GPU unavailable until restored, then starts it again and the texture store uploads anew', async () => {
    vi.resetModules();
    const gpu = await import('../../base/wasm/gpu-renderer');
    const { WasmCompositor } = await import('@/render/rendering/canvas-renderer');
    let tell: (state: 'lost' | 'restored') => void = () => {};
    const canvases: object[] = [];
    const uploads: string[] = [];
    const module = {
      initializeGpu: vi.fn(() => Promise.resolve()),
      onContextChange: (listener: typeof tell) => {
        tell = listener;
        return () => {};
      },
      initCompositor: vi.fn(() => canvases.push({})),
      getCompositorCanvas: () => canvases[canvases.length - 1],
      resizeCompositor: vi.fn(),
      uploadTexture: ({ id }: { id: string }) => uploads.push(id),
      releaseTexture: vi.fn(),
    } as unknown as VistrelCompositor;
    const store = new WasmCompositor(() => module);
    const statuses: boolean[] = [];
    gpu.onGpuStatusChange(() => statuses.push(gpu.isGpuAvailable()));
    const texture = { kind: 'external' as const, id: 'photo', source: { width: 1, height: 1 } as unknown as CanvasImageSource, sourceKey: {}, width: 1, height: 1 };
    const frame = () => {
      store.ensureInitialized({ width: 4, height: 4 });
      store.syncTextures([texture as never]);
    };

    await gpu.initializeGpuRenderer(module);
    frame();
    frame();
    expect(uploads).toEqual(['photo']);
    const first = store.getCanvas();

    tell('lost');
    expect(gpu.isGpuAvailable()).toBe(false);
    expect(gpu.getGpuGeneration()).toBe(1);
    tell('lost');
    expect(gpu.getGpuGeneration()).toBe(1);

    tell('restored');
    await gpu.initializeGpuRenderer(module);
    expect(module.initializeGpu).toHaveBeenCalledTimes(2);
    expect(gpu.isGpuAvailable()).toBe(true);
    expect(statuses).toEqual([true, false, true]);
    frame();
    expect(module.initCompositor).toHaveBeenCalledTimes(2);
    expect(store.getCanvas()).not.toBe(first);
    expect(uploads).toEqual(['photo', 'photo']);
    // Importing the renderer module takes seconds on a busy machine.
  });
});

describe('a lost GPU context the browser never restores', () => {
  it('is started again on request, again after a failed try, and never without a loss', async () => {
    vi.resetModules();
    const gpu = await import('../../base/wasm/gpu-renderer');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let tell: (state: 'lost' | 'restored') => void = () => {};
    const outcomes = [true, false, true];
    const module = {
      initializeGpu: vi.fn(() => (outcomes.shift() ? Promise.resolve() : Promise.reject(new Error('No WebGPU adapter is available')))),
      onContextChange: (listener: typeof tell) => {
        tell = listener;
        return () => {};
      },
    } as unknown as VistrelCompositor;
    await gpu.initializeGpuRenderer(module);
    expect(gpu.recoverGpuRenderer()).toBeNull();

    tell('lost');
    const first = gpu.recoverGpuRenderer();
    expect(gpu.recoverGpuRenderer()).toBe(first);
    await first;
    expect(gpu.isGpuAvailable()).toBe(false);
    await gpu.recoverGpuRenderer();
    expect(gpu.isGpuAvailable()).toBe(true);
    expect(module.initializeGpu).toHaveBeenCalledTimes(3);
    expect(gpu.recoverGpuRenderer()).toBeNull();
  });
});
