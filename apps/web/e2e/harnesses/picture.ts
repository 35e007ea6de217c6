// Loaded into a page by the picture journeys (chromium): frame-indexed colour clips decoded through
// the frame cache and rendered through the whole pipeline, each frame's colour read back as its index.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { PreviewPanel } from '@/ui/preview';
import { EditorCore } from '@/editor/core/editor-core';
import { MemoryProjectStorage } from '@/editor/core/services';
import { EditorContext } from '@/editor/core/use-editor';
import { buildElementFromMedia, buildTextElement } from '@/model/timeline/builders';
import { CanvasRenderer } from '@/render/rendering/canvas-renderer';
import { summarizeRenderPerf } from '@/base/diagnostics/render-perf';
import { buildScene } from '@/render/rendering/scene';
import { openVideoFrameCount, VideoCache, videoCache } from '@/render/rendering/video-cache';
import type { SceneTracks, VideoElement } from '@/model/timeline/types';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';

const SIZE = 64;
const TICKS = 120000;
const FPS = { numerator: 30, denominator: 1 };

/**
 * Frame i of a fixture is grey: its left half 24 + 28 (i mod 8), its right half 24 + 28 floor(i / 8).
 * Coarse grey digits survive YUV rounding and any colour-matrix difference.
 */
const digit = (v: number) => Math.min(7, Math.max(0, Math.round((v - 24) / 28)));
const indexOf = (low: ArrayLike<number>, high: ArrayLike<number>) => digit(low[1]) + 8 * digit(high[1]);

async function fileOf(name: string): Promise<File> {
  const blob = await (await fetch(`/__e2e__/media/${name}`)).blob();
  return new File([blob], name, { type: blob.type });
}

/** The index shown in each region [left, width] of a picture drawn at SIZE x SIZE. */
function indicesAt(source: CanvasImageSource, regions: Array<[number, number]>): number[] {
  const canvas = document.createElement('canvas');
  canvas.width = SIZE;
  canvas.height = SIZE;
  const ctx = canvas.getContext('2d', { willReadFrequently: true })!;
  ctx.drawImage(source, 0, 0, SIZE, SIZE);
  const at = (x: number) => ctx.getImageData(Math.round(x), SIZE / 2, 1, 1).data;
  return regions.map(([left, width]) => indexOf(at(left + width / 4), at(left + (3 * width) / 4)));
}

const clip = (id: string, startTime: number, trimStart: number, positionX: number, scale: number): VideoElement => ({
  id,
  name: id,
  type: 'video',
  mediaId: 'clip',
  startTime,
  duration: 10 * TICKS,
  trimStart,
  trimEnd: 0,
  params: { 'transform.positionX': positionX, 'transform.scaleX': scale, 'transform.scaleY': scale },
});

/** The export's stylesheet, so the panel looks as it does in the editor. */
async function useEditorStyles(): Promise<void> {
  const html = await (await fetch('/editor/')).text();
  for (const href of html.match(/\/_next\/static\/[^"]+\.css/g) ?? []) {
    const link = Object.assign(document.createElement('link'), { rel: 'stylesheet', href });
    document.head.appendChild(link);
    await new Promise((resolve) => link.addEventListener('load', resolve, { once: true }));
  }
  document.body.className = 'bg-neutral-950 text-neutral-100';
}

let editor: EditorCore | null = null;
const frameTimes: number[] = [];

const api = {
  /** An editor with a project holding the clip (and a caption over it), the preview panel mounted at 800 x 500. */
  async mountPreview(name: string, withText: boolean): Promise<void> {
    await useEditorStyles();
    const file = await fileOf(name);
    editor = new EditorCore({ services: { registerDefaults: registerEditorFeatureKinds, storage: new MemoryProjectStorage() } });
    editor.project.createNewProject({ name: '预览测试' });
    editor.media.setAssets({ assets: [{ id: 'clip', name, type: 'video', file, url: URL.createObjectURL(file), duration: 2 * TICKS }] });
    editor.timeline.insertElement({
      element: buildElementFromMedia({ mediaId: 'clip', mediaType: 'video', name, duration: 2 * TICKS, startTime: 0 }),
      placement: { mode: 'auto' },
    });
    if (withText) editor.timeline.insertElement({ element: buildTextElement({ startTime: 0 }), placement: { mode: 'auto' } });
    const host = Object.assign(document.body.appendChild(document.createElement('div')), { id: 'preview-host' });
    host.style.cssText = 'width:800px;height:500px';
    createRoot(host).render(createElement(EditorContext.Provider, { value: editor }, createElement(PreviewPanel)));
  },
  playhead: () => editor?.playback.getCurrentTime() ?? 0,
  /** Decoded pictures not yet closed: before and after the page's frame cache lets all go. */
  async openFrames(): Promise<[number, number]> {
    const held = openVideoFrameCount();
    videoCache.clearAll();
    await new Promise((resolve) => setTimeout(resolve, 100));
    return [held, openVideoFrameCount()];
  },
  isPlaying: () => editor?.playback.getIsPlaying() ?? false,
  pause: () => editor?.playback.pause(),
  seek: (seconds: number) => editor?.playback.seek({ time: Math.round(seconds * TICKS) }),

  /** Frame intervals while the preview plays: every requestAnimationFrame gap for `ms`. */
  async sampleFrameTimes(ms: number): Promise<number[]> {
    frameTimes.length = 0;
    const end = performance.now() + ms;
    let last = performance.now();
    await new Promise<void>((resolve) => {
      const tick = (now: number) => {
        frameTimes.push(now - last);
        last = now;
        if (now < end) requestAnimationFrame(tick);
        else resolve();
      };
      requestAnimationFrame(tick);
    });
    return [...frameTimes];
  },

  /** Milliseconds per rendered frame (resolve, decode, upload, composite) of a 1080p tree with the clip and a caption. */
  async renderCost(name: string, frames: number): Promise<{ totals: number[]; spans: string[] }> {
    const file = await fileOf(name);
    const text = { ...(buildTextElement({ startTime: 0 }) as object), id: 'caption', duration: 10 * TICKS } as SceneTracks['overlay'][number]['elements'][number];
    const tracks = {
      main: { id: 'main', name: 'main', type: 'video', muted: false, hidden: false, elements: [clip('a', 0, 0, 0, 1)] },
      overlay: [{ id: 't', name: 't', type: 'text', hidden: false, elements: [text] }],
      audio: [],
    } as unknown as SceneTracks;
    const root = buildScene({
      canvasSize: { width: 1920, height: 1080 },
      tracks,
      mediaAssets: [{ id: 'clip', type: 'video', file, url: URL.createObjectURL(file) }],
      duration: 10 * TICKS,
      background: { type: 'color', color: '#000000' },
      isPreview: true,
    });
    const renderer = new CanvasRenderer(1920, 1080, FPS);
    const out: number[] = [];
    (globalThis as { __renderPerf?: boolean }).__renderPerf = true;
    for (let f = 0; f < frames; f++) {
      const started = performance.now();
      await renderer.render({ node: root, time: ((f + 0.5) * TICKS) / 30 });
      out.push(performance.now() - started);
    }
    (globalThis as { __renderPerf?: boolean }).__renderPerf = false;
    const spans = summarizeRenderPerf().spans.map((r) => `${r.span} p50 ${r.p50Ms} p95 ${r.p95Ms}`);
    return { totals: out, spans };
  },

  /** Decoded frames per second of the frame cache alone, reading a clip forwards. */
  async decodeRate(name: string, frames: number): Promise<number> {
    const cache = new VideoCache();
    const file = await fileOf(name);
    (await cache.getFrameAt({ mediaId: name, file, time: 0, exact: true }))?.release();
    const started = performance.now();
    for (let i = 1; i < frames; i++) (await cache.getFrameAt({ mediaId: name, file, time: (i + 0.5) / 30, exact: true }))?.release();
    return ((frames - 1) * 1000) / (performance.now() - started);
  },


  async ready(): Promise<void> {
    const wasm = new Uint8Array(await (await fetch('/__e2e__/vistrel.wasm')).arrayBuffer());
    await loadVistrelModule({ wasmBinary: wasm, locateFile: (path: string) => path });
  },

  /** The index shown at each time (seconds) by a fresh frame cache. */
  async readFrames(name: string, seconds: number[], exact: boolean): Promise<Array<number | null>> {
    const cache = new VideoCache();
    const file = await fileOf(name);
    const out: Array<number | null> = [];
    for (const time of seconds) {
      const frame = await cache.getFrameAt({ mediaId: name, file, time, exact });
      out.push(frame ? indicesAt(frame.source, [[0, SIZE]])[0] : null);
      frame?.release();
    }
    return out;
  },

  /**
   * Reads `name` forwards for `firstFrames` frames (the first piece of a split clip playing),
   * readies the frame cache's spare decoder at frame `secondStart` as the playing preview does
   * before a cut, then reads `secondFrames` frames from there (the second piece). Per frame of the
   * second piece: its index and whether its planes are byte for byte those a fresh cache decodes
   * exactly for that time; and the decoders open with the spare readied and after the cut.
   */
  async acrossCut(name: string, firstFrames: number, secondStart: number, secondFrames: number) {
    const cache = new VideoCache();
    const fresh = new VideoCache();
    const file = await fileOf(name);
    const at = (i: number) => (i + 0.5) / 30;
    for (let i = 0; i < firstFrames; i++) (await cache.getFrameAt({ mediaId: name, file, time: at(i) }))?.release();
    await cache.prepare({ mediaId: name, file, time: at(secondStart) });
    const readied = cache.getStats().totalSinks;
    const frames: Array<{ index: number | null; samePlanes: boolean | null }> = [];
    for (let i = secondStart; i < secondStart + secondFrames; i++) {
      const frame = await cache.getFrameAt({ mediaId: name, file, time: at(i) });
      const reference = await fresh.getFrameAt({ mediaId: name, file, time: at(i), exact: true });
      const [mine, theirs] = [await frame?.readPlanes(), await reference?.readPlanes()];
      const samePlanes = mine && theirs ? mine.data.length === theirs.data.length && mine.data.every((v, k) => v === theirs.data[k]) : null;
      frames.push({ index: frame ? indicesAt(frame.source, [[0, SIZE]])[0] : null, samePlanes });
      frame?.release();
      reference?.release();
    }
    const after = cache.getStats().totalSinks;
    cache.clearAll();
    fresh.clearAll();
    return { frames, readied, after };
  },

  /**
   * Renders frames of a timeline with two clips of one media side by side, the right one trimmed
   * by `offsetFrames`, through the compositor; returns [left index, right index] per frame.
   */
  async renderFrames(name: string, frames: number[], offsetFrames: number): Promise<number[][]> {
    const file = await fileOf(name);
    const url = URL.createObjectURL(file);
    const half = SIZE / 4;
    const tracks: SceneTracks = {
      main: { id: 'main', name: 'main', type: 'video', muted: false, hidden: false, elements: [clip('a', 0, 0, -half, 0.5)] },
      overlay: [{ id: 'o', name: 'o', type: 'video', muted: false, hidden: false, elements: [clip('b', 0, (offsetFrames * TICKS) / 30, half, 0.5)] }],
      audio: [],
    };
    const root = buildScene({
      canvasSize: { width: SIZE, height: SIZE },
      tracks,
      mediaAssets: [{ id: 'clip', type: 'video', file, url }],
      duration: 10 * TICKS,
      background: { type: 'color', color: '#000000' },
    });
    const renderer = new CanvasRenderer(SIZE, SIZE, FPS, { exact: true });
    const target = document.createElement('canvas');
    target.width = SIZE;
    target.height = SIZE;
    const out: number[][] = [];
    for (const f of frames) {
      await renderer.renderToCanvas({ node: root, time: ((f + 0.5) * TICKS) / 30, targetCanvas: target });
      out.push(indicesAt(target, [[0, SIZE / 2], [SIZE / 2, SIZE / 2]]));
    }
    return out;
  },
};

declare global {
  interface Window {
    __pictureE2E: typeof api;
  }
}
window.__pictureE2E = api;
