// Loaded into a page of the served editor origin by the content-layer journeys: draws gradients,
// graphics and text into real canvases and reports pixels; mounts the stickers view.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { drawCssBackground } from '@/base/gradients/painter';
import { rasterizeGraphic } from '@/model/graphics/preview';
import { registerDefaultGraphics } from '@/model/graphics/registry';
import { EditorCore } from '@/editor/core/editor-core';
import { EditorContext, useEditor } from '@/editor/core/use-editor';
import { MemoryProjectStorage } from '@/editor/core/services';
import { GraphicTab } from '@/ui/panels/graphics/GraphicTab';
import { StickersView } from '@/ui/panels/stickers/StickersView';
import { buildGraphicElement } from '@/model/timeline/builders';
import type { GraphicElement } from '@/model/timeline/types';
import { measureTextLayout, type TextLayoutParams } from '@/model/text/layout';
import { renderTextTexture } from '@/model/text/draw';
import { getTextMeasurementContext } from '@/model/text/element';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';

registerDefaultGraphics();

type Canvas = OffscreenCanvas | HTMLCanvasElement;

function pixels(canvas: Canvas): { data: Uint8ClampedArray; width: number; height: number } {
  const ctx = canvas.getContext('2d') as CanvasRenderingContext2D;
  return { data: ctx.getImageData(0, 0, canvas.width, canvas.height).data, width: canvas.width, height: canvas.height };
}

function pixelAt(canvas: Canvas, x: number, y: number): number[] {
  const ctx = canvas.getContext('2d') as CanvasRenderingContext2D;
  return [...ctx.getImageData(x, y, 1, 1).data];
}

/** Rows and columns that hold ink (alpha above a threshold), as runs. */
function inkRuns(canvas: Canvas, axis: 'rows' | 'cols') {
  const { data, width, height } = pixels(canvas);
  const n = axis === 'rows' ? height : width;
  const m = axis === 'rows' ? width : height;
  const inked: boolean[] = [];
  for (let i = 0; i < n; i += 1) {
    let any = false;
    for (let j = 0; j < m && !any; j += 1) {
      const [x, y] = axis === 'rows' ? [j, i] : [i, j];
      if (data[(y * width + x) * 4 + 3] > 64) any = true;
    }
    inked.push(any);
  }
  const runs: Array<{ start: number; end: number }> = [];
  inked.forEach((on, i) => {
    if (!on) return;
    const last = runs[runs.length - 1];
    if (last && last.end >= i - 8) last.end = i;
    else runs.push({ start: i, end: i });
  });
  return runs;
}

const baseText = (over: Partial<TextLayoutParams>): TextLayoutParams => ({
  content: 'Hi',
  fontSize: 15,
  fontFamily: 'DejaVu Sans',
  fontWeight: 'normal',
  fontStyle: 'normal',
  textAlign: 'center',
  ...over,
});

function textTexture(over: Partial<TextLayoutParams>, width = 1920, height = 1080) {
  const layout = measureTextLayout({ text: baseText(over), canvasHeight: height, ctx: getTextMeasurementContext() });
  const canvas = renderTextTexture({
    width,
    height,
    state: { layout, transform: { position: { x: 0, y: 0 }, scaleX: 1, scaleY: 1, rotate: 0 }, textColor: '#ffffff', strokeColor: '#000000', strokeWidth: 0 },
  });
  return { layout, canvas };
}

function firstGraphic(editor: EditorCore): { element: GraphicElement; trackId: string } | null {
  const tracks = editor.timeline.getPreviewTracks();
  for (const track of tracks?.overlay ?? []) {
    const element = (track.elements as ReadonlyArray<{ type: string }>).find((e) => e.type === 'graphic');
    if (element) return { element: element as GraphicElement, trackId: track.id };
  }
  return null;
}

let editorOfHarness: EditorCore | null = null;
/** One editor for the harness page, on memory storage, handed to the mounted views. */
function harnessEditor(): EditorCore {
  editorOfHarness ??= new EditorCore({ services: { registerDefaults: registerEditorFeatureKinds, storage: new MemoryProjectStorage() } });
  return editorOfHarness;
}

function GraphicTabHost() {
  // An array of the same items is the same selection, so the host re-renders only on changes.
  const [element, trackId] = useEditor((editor) => {
    const found = firstGraphic(editor);
    return [found?.element ?? null, found?.trackId ?? ''] as const;
  });
  return element ? createElement(GraphicTab, { element, trackId }) : null;
}

const api = {
  async fontsReady(families: string[]) {
    await Promise.all(families.map((f) => document.fonts.load(`40px "${f}"`)));
    return families.map((f) => document.fonts.check(`40px "${f}"`));
  },

  gradient() {
    const canvas = new OffscreenCanvas(100, 100);
    drawCssBackground({ ctx: canvas.getContext('2d')!, width: 100, height: 100, css: 'radial-gradient(circle at 0% 0%, #00ff00 0%, transparent 10px), linear-gradient(#ff0000, #0000ff)' });
    return { corner: pixelAt(canvas, 0, 0), top: pixelAt(canvas, 50, 0), bottom: pixelAt(canvas, 50, 99) };
  },

  outsideStroke() {
    const canvas = rasterizeGraphic({ definitionId: 'rectangle', params: { fill: 'rgba(255,0,0,0.5)', stroke: '#00ff00', strokeWidth: 4, strokeAlign: 'outside' } });
    return { size: [canvas.width, canvas.height], outer: pixelAt(canvas, 1, 256), edge: pixelAt(canvas, 3, 256), inside: pixelAt(canvas, 5, 256), centre: pixelAt(canvas, 256, 256) };
  },

  twoLines() {
    const { layout, canvas } = textTexture({ content: 'HH\nHH' });
    return { scaledFontSize: layout.scaledFontSize, block: layout.block, rows: inkRuns(canvas, 'rows'), cols: inkRuns(canvas, 'cols') };
  },

  chinese(family: string) {
    const glyph = (ch: string) => {
      const { canvas } = textTexture({ content: ch, fontFamily: family }, 400, 400);
      return pixels(canvas).data;
    };
    const a = glyph('中');
    const b = glyph('文');
    let differing = 0;
    let ink = 0;
    for (let i = 3; i < a.length; i += 4) {
      if ((a[i] > 64) !== (b[i] > 64)) differing += 1;
      if (a[i] > 64) ink += 1;
    }
    const ctx = getTextMeasurementContext();
    const layout = measureTextLayout({ text: baseText({ content: '中文字幕', fontFamily: family }), canvasHeight: 1080, ctx });
    return { differing, ink, width: layout.block.maxWidth, scaledFontSize: layout.scaledFontSize };
  },

  mountGraphicTab() {
    const editor = harnessEditor();
    editor.project.createNewProject({ name: 'Graphic tab' });
    editor.timeline.insertElement({ element: buildGraphicElement({ definitionId: 'star', startTime: 0, params: { strokeWidth: 6 } }), placement: { mode: 'auto' } });
    const host = document.createElement('div');
    document.body.appendChild(host);
    createRoot(host).render(createElement(EditorContext.Provider, { value: harnessEditor() }, createElement(GraphicTabHost)));
  },

  stickerElements() {
    const tracks = harnessEditor().timeline.getPreviewTracks();
    return (tracks?.overlay ?? []).flatMap((t) => (t.elements as ReadonlyArray<{ type: string }>).filter((e) => e.type === 'sticker'));
  },

  graphicParams() {
    return firstGraphic(harnessEditor())?.element.params ?? null;
  },

  mountStickers() {
    const host = document.createElement('div');
    host.style.width = '360px';
    host.style.height = '640px';
    document.body.appendChild(host);
    createRoot(host).render(createElement(EditorContext.Provider, { value: harnessEditor() }, createElement(StickersView)));
  },
};

declare global {
  interface Window {
    __contentLayersE2E: typeof api;
  }
}
window.__contentLayersE2E = api;
