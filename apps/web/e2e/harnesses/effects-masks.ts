// Loaded into a page of the served editor origin by the effects and masks journeys: draws mask
// coverage with the real 2-D canvas and runs the compositor's mask maths on it (CPU reference),
// renders effect thumbnails, and mounts the effect panels over a live editor core.
import { createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { EditorCore } from '@/editor/core/editor-core';
import { MemoryProjectStorage } from '@/editor/core/services';
import { EditorContext } from '@/editor/core/use-editor';
import type { QuadTransformDescriptor } from '@/model/effects/compositor-types';
import { ClipEffectsTab } from '@/ui/panels/effects/clip-effects-tab';
import { EffectsView } from '@/ui/panels/effects/effects-view';
import { StandaloneEffectTab } from '@/ui/panels/effects/standalone-effect-tab';
import { gpuRenderer, type EffectPassModule } from '@/model/effects/gpu-renderer';
import type { EffectPassInput } from '@/model/effects/compositor-types';
import { EffectPreviewService } from '@/model/effects/preview-service';
import { compositorEffectBackend, connectEffectPreviews } from '@/model/effects/compositor-backend';
import { isGpuAvailable } from '@/base/wasm/gpu-renderer';
import { buildMaskArtifacts } from '@/model/masks/coverage';
import { coverageFromRgba, maskAlphaFactors } from '@/model/masks/cpu-reference';
import { buildTextElement } from '@/model/timeline/builders';
import type { Mask, TimelineElement } from '@/model/timeline/types';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';


async function ready(): Promise<void> {
  const wasm = await (await fetch('/__e2e__/vistrel.wasm')).arrayBuffer();
  await loadVistrelModule({ wasmBinary: new Uint8Array(wasm) } as never);
  registerEditorFeatureKinds();
  // As at editor start: effect previews go through the real compositor.
  await connectEffectPreviews();
}

type Pt = [number, number];

/** Draws the mask and stroke textures as frame assembly does and samples the compositor's factors. */
function maskCoverage({
  mask,
  transform,
  width,
  height,
  points = [],
}: {
  mask: Omit<Mask, 'id'>;
  transform: QuadTransformDescriptor;
  width: number;
  height: number;
  points?: Pt[];
}) {
  const artifacts = buildMaskArtifacts({ path: 'root:0', masks: [{ id: 'm', ...mask }], transform, outputWidth: width, outputHeight: height });
  if (!artifacts) return { active: false };
  const paint = (draw: (ctx: OffscreenCanvasRenderingContext2D) => void) => {
    const canvas = new OffscreenCanvas(width, height);
    const ctx = canvas.getContext('2d')!;
    draw(ctx);
    return ctx.getImageData(0, 0, width, height).data;
  };
  const maskPixels = paint((ctx) => artifacts.maskTexture.draw(ctx));
  const factors = maskAlphaFactors({ coverage: coverageFromRgba(maskPixels), width, height, feather: artifacts.mask.feather, inverted: artifacts.mask.inverted });
  const strokePixels = artifacts.strokeTexture ? paint((ctx) => artifacts.strokeTexture!.draw(ctx)) : null;
  const at = ([x, y]: Pt) => y * width + x;
  let partial = 0;
  let covered = 0;
  let minX = width;
  let minY = height;
  let maxX = -1;
  let maxY = -1;
  factors.forEach((f, i) => {
    if (f > 0.02 && f < 0.98) partial += 1;
    if (f > 0.5) {
      covered += 1;
      const x = i % width;
      const y = Math.floor(i / width);
      minX = Math.min(minX, x);
      maxX = Math.max(maxX, x);
      minY = Math.min(minY, y);
      maxY = Math.max(maxY, y);
    }
  });
  return {
    active: true,
    descriptor: artifacts.mask,
    factors: points.map((p) => +factors[at(p)].toFixed(4)),
    stroke: strokePixels ? points.map((p) => Array.from(strokePixels.slice(at(p) * 4, at(p) * 4 + 4))) : null,
    strokeCount: strokePixels ? strokePixels.filter((v, i) => i % 4 === 3 && v > 128).length : 0,
    partial,
    covered,
    bbox: maxX < 0 ? null : { minX, minY, maxX, maxY },
  };
}

/** The real compositor's effect operation, recording the passes it is given. */
function recordingModule(calls: EffectPassInput[][]): EffectPassModule | null {
  const real = compositorEffectBackend.getModule();
  if (!real) return null;
  return {
    applyEffectPasses(options) {
      calls.push(options.passes);
      return real.applyEffectPasses(options);
    },
  };
}

function thumbnailPixels(target: HTMLCanvasElement): Uint8ClampedArray {
  return target.getContext('2d')!.getImageData(0, 0, 160, 160).data;
}

/** A thumbnail drawn by a fresh preview service with the real compositor (`gpu`) or with none; `changed` counts the pixels that differ from the unfiltered photo. */
async function previewThumbnail({ effectType, params = {}, gpu }: { effectType: string; params?: Record<string, number>; gpu: boolean }) {
  const calls: EffectPassInput[][] = [];
  const service = new EffectPreviewService();
  const errors: string[] = [];
  const original = console.error;
  console.error = (...args: unknown[]) => {
    errors.push(String(args[0]));
  };
  try {
    const target = document.createElement('canvas');
    const before = { width: target.width, height: target.height };
    gpuRenderer.connect({ isGpuAvailable: () => false, getModule: () => null });
    service.renderPreview({ effectType, params, targetCanvas: target });
    const blankBeforeLoad = thumbnailPixels(target).every((v) => v === 0);
    await new Promise<void>((resolve) => service.onPreviewImageReady({ callback: resolve }));
    service.renderPreview({ effectType, params, targetCanvas: target });
    const photo = thumbnailPixels(target);
    if (gpu) {
      gpuRenderer.connect({ isGpuAvailable, getModule: () => recordingModule(calls) });
      service.renderPreview({ effectType, params, targetCanvas: target });
    }
    const data = thumbnailPixels(target);
    let changed = 0;
    for (let i = 0; i < data.length; i += 4) {
      if ([0, 1, 2, 3].some((c) => Math.abs(data[i + c] - photo[i + c]) > 8)) changed += 1;
    }
    const pixel = (x: number, y: number) => Array.from(data.slice((y * 160 + x) * 4, (y * 160 + x) * 4 + 4));
    return { before, size: [target.width, target.height], blankBeforeLoad, sky: pixel(10, 10), sun: pixel(114, 46), calls, changed, errors };
  } finally {
    console.error = original;
    // Back to what the editor's start-up connects.
    gpuRenderer.connect(compositorEffectBackend);
  }
}

/** The export's stylesheet, so the panels look as they do in the editor. */
async function useEditorStyles(): Promise<void> {
  if (document.querySelector('link[data-editor-styles]')) return;
  const html = await (await fetch('/editor/')).text();
  for (const href of html.match(/\/_next\/static\/[^"]+\.css/g) ?? []) {
    const link = Object.assign(document.createElement('link'), { rel: 'stylesheet', href });
    link.dataset.editorStyles = '';
    document.head.appendChild(link);
    await new Promise((resolve) => link.addEventListener('load', resolve, { once: true }));
  }
  document.body.className = 'bg-neutral-950 text-neutral-100 p-4';
}

let root: Root | null = null;
let currentEditor: EditorCore | null = null;
const opened: string[] = [];

/** A fresh editor with a project holding one text element; the panels mounted side by side. */
function mountPanels() {
  currentEditor = new EditorCore({ services: { registerDefaults: registerEditorFeatureKinds, storage: new MemoryProjectStorage() } });
  const editor = currentEditor;
  editor.project.createNewProject({ name: '特效测试' });
  const command = editor.timeline.insertElement({ element: buildTextElement({ startTime: 0 }), placement: { mode: 'auto' } });
  const textRef = { trackId: command.getTrackId()!, elementId: command.getElementId() };
  editor.playback.seek({ time: 120000 });
  const host = document.getElementById('panels') ?? Object.assign(document.body.appendChild(document.createElement('div')), { id: 'panels' });
  root?.unmount();
  root = createRoot(host);
  const render = () =>
    root!.render(
      createElement(EditorContext.Provider, { value: editor }, createElement('div', { style: { display: 'flex', gap: '24px' } }, [
        createElement('div', { key: 'assets', id: 'assets', style: { width: '320px' } }, createElement(EffectsView)),
        createElement('div', { key: 'clip', id: 'clip', style: { width: '300px' } }, createElement(ClipEffectsTab, { ...textRef, onOpenEffects: () => opened.push('effects') })),
        createElement('div', { key: 'standalone', id: 'standalone', style: { width: '300px' } }, standaloneRef ? createElement(StandaloneEffectTab, standaloneRef) : null),
      ])),
    );
  let standaloneRef: { trackId: string; elementId: string } | null = null;
  render();
  return {
    textRef,
    showStandalone() {
      const effect = effectElements()[0];
      standaloneRef = effect ? { trackId: effect.trackId, elementId: effect.element.id } : null;
      render();
      return standaloneRef;
    },
  };
}

function effectElements() {
  const tracks = currentEditor!.scenes.getActiveSceneOrNull()?.tracks;
  const all = tracks ? [tracks.main, ...tracks.overlay, ...tracks.audio].filter(Boolean) : [];
  return all.flatMap((t) => (t!.elements as ReadonlyArray<TimelineElement>).filter((e) => e.type === 'effect').map((element) => ({ trackId: t!.id, trackType: t!.type, element })));
}

let panels: ReturnType<typeof mountPanels> | null = null;
const api = {
  ready,
  maskCoverage,
  previewThumbnail,
  async mountPanels() {
    await useEditorStyles();
    panels = mountPanels();
    return panels.textRef;
  },
  showStandalone: () => panels!.showStandalone(),
  addClipEffect: () => currentEditor!.timeline.addClipEffect({ ...panels!.textRef, effectType: 'blur' }),
  undo: () => currentEditor!.command.undo(),
  state() {
    const editor = currentEditor!;
    const tracks = editor.scenes.getActiveSceneOrNull()!.tracks;
    const all = [tracks.main, ...tracks.overlay, ...tracks.audio].filter(Boolean);
    const text = all.flatMap((t) => t!.elements as ReadonlyArray<TimelineElement>).find((e) => e.id === panels!.textRef.elementId);
    return {
      clipEffects: text && 'effects' in text ? (text.effects ?? []).map((e) => ({ id: e.id, enabled: e.enabled, intensity: e.params.intensity })) : [],
      animatedPaths: Object.keys(text?.animations ?? {}),
      animated: text?.animations,
      effectElements: effectElements().map(({ trackType, element }) => ({ trackType, startTime: element.startTime, name: element.name, params: element.params })),
      previewActive: editor.timeline.isPreviewActive(),
      opened: [...opened],
      canUndo: editor.command.canUndo(),
    };
  },
};

declare global {
  interface Window {
    __effectsMasksE2E: typeof api;
  }
}
window.__effectsMasksE2E = api;
