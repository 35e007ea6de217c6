// Loaded into a page of the served editor origin by the captions journeys: the captions panel mounted
// with an editor of its own holding one clip with sound, and the page's transcription service running
// its worker logic in-process with a stand-in recogniser (no model is installed here).
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { EditorCore } from '@/editor/core/editor-core';
import { MemoryProjectStorage } from '@/editor/core/services';
import { EditorContext } from '@/editor/core/use-editor';
import { createInProcessWorker } from '@/editor/services/transcription/in-process-worker';
import { transcriptionService } from '@/editor/services/transcription/service';
import { Captions } from '@/ui/panels/subtitles/Captions';
import { buildSubtitleTextElement } from '@/model/subtitles/build-element';
import { renderTextTexture } from '@/model/text/draw';
import { measureTextElement } from '@/model/text/element';
import type { MediaAsset, TextElement, TimelineElement } from '@/model/timeline/types';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';

const S = 120000;
let editor: EditorCore | null = null;
/** What the stand-in recogniser was given: sample counts and options. */
const heard: Array<{ samples: number; peak: number; language: string | null }> = [];

/** Ink of one caption (douyinSafe preset) drawn as the compositor's text texture is, with the page's real fonts. */
function captionInk({ text, width, height }: { text: string; width: number; height: number }) {
  const element = buildSubtitleTextElement({ index: 0, caption: { text, startTime: 0, duration: 1, style: { preset: 'douyinSafe' } }, canvasSize: { width, height } });
  const p = element.params as Record<string, number | string>;
  const layout = measureTextElement({ element: element as never, canvasHeight: height, localTime: 0 });
  const canvas = renderTextTexture({
    width,
    height,
    state: {
      layout,
      transform: { position: { x: Number(p['transform.positionX']), y: Number(p['transform.positionY']) }, scaleX: 1, scaleY: 1, rotate: 0 },
      textColor: String(p.color),
      strokeColor: String(p.strokeColor),
      strokeWidth: Number(p.strokeWidth),
    },
  });
  const data = (canvas.getContext('2d') as CanvasRenderingContext2D).getImageData(0, 0, width, height).data;
  let minX = width;
  let maxX = -1;
  let minY = height;
  let maxY = -1;
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      if (data[(y * width + x) * 4 + 3] === 0) continue;
      minX = Math.min(minX, x);
      maxX = Math.max(maxX, x);
      minY = Math.min(minY, y);
      maxY = Math.max(maxY, y);
    }
  }
  return { content: String(p.content), ink: maxX < 0 ? null : { minX, maxX, minY, maxY } };
}

const api = {
  captionInk,
  async mount() {
    const wasm = await (await fetch('/__e2e__/vistrel.wasm')).arrayBuffer();
    await loadVistrelModule({ wasmBinary: new Uint8Array(wasm) } as never);
    transcriptionService.useWorkerFactory(() =>
      createInProcessWorker(async (_hubId, onProgress) => {
        onProgress({ status: 'progress', file: 'model.onnx', loaded: 1, total: 2 });
        onProgress({ status: 'done', file: 'model.onnx' });
        return async (audio, options) => {
          heard.push({ samples: audio.length, peak: audio.reduce((m, v) => Math.max(m, Math.abs(v)), 0), language: options.language ?? null });
          return { text: '你好 世界', chunks: [{ text: '你好', timestamp: [0.2, 0.9] }, { text: '世界', timestamp: [1.0, 1.8] }] };
        };
      }),
    );
    editor = new EditorCore({ services: { registerDefaults: registerEditorFeatureKinds, storage: new MemoryProjectStorage() } });
    editor.project.createNewProject({ name: '字幕测试' });
    const blob = await (await fetch('/__e2e__/media/clip.webm')).blob();
    const asset: MediaAsset = { id: 'clip', type: 'video', name: 'clip.webm', file: new File([blob], 'clip.webm', { type: 'video/webm' }), duration: 2, width: 640, height: 360, hasAudio: true };
    editor.media.setAssets({ assets: [asset] });
    const tracks = editor.scenes.getActiveScene().tracks;
    const clip = { id: 'v', name: 'clip', type: 'video', mediaId: 'clip', startTime: 0, duration: 2 * S, trimStart: 0, trimEnd: 0, params: {} } as unknown as TimelineElement;
    editor.timeline.updateTracks({ ...tracks, main: { ...tracks.main, elements: [clip] } } as typeof tracks);
    const host = document.createElement('div');
    host.style.cssText = 'width:360px;height:600px;display:flex;flex-direction:column';
    document.body.appendChild(host);
    createRoot(host).render(createElement(EditorContext.Provider, { value: editor }, createElement(Captions)));
  },
  /** Mutes the clip so the no-audio diagnostic shows. */
  muteClip(muted: boolean) {
    const tracks = editor!.scenes.getActiveScene().tracks;
    const main = { ...tracks.main, elements: tracks.main.elements.map((e) => ({ ...e, isSourceAudioEnabled: !muted })) };
    editor!.timeline.updateTracks({ ...tracks, main } as typeof tracks);
  },
  captions() {
    return editor!.scenes.getActiveScene().tracks.overlay.map((t) => ({
      type: t.type,
      cues: t.elements.map((e) => [(e as TextElement).params.content, e.startTime / S, e.duration / S]),
    }));
  },
  heard: () => heard,
};

(window as unknown as { __captionsE2E: typeof api }).__captionsE2E = api;
