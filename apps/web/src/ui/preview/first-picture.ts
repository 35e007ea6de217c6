/**
 * Getting the open project's first picture ready while the project loads and the editor around the
 * preview is built: the web view's video decoding and the compositor's programs started, and the
 * first frames decoded and uploaded, so the preview's first render finds them instead of making them.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { buildEditorScene } from '@/editor/render/page-frame-renderer';
import { isGpuAvailable } from '@/base/wasm/gpu-renderer';
import { CanvasRenderer, ensureGpuReady, getWasmCompositor } from '@/render/rendering/canvas-renderer';

/**
 * Resolves the preview's tree at the time the preview opens on (the playhead the timeline puts
 * back, else the current one) and, once the GPU is up, uploads its pictures to the compositor as
 * the preview's paused render would: that render then finds its frames decoded and in place.
 * Failures are left to the preview's own render.
 */
export function decodeFirstPicture(editor: EditorCore): void {
  const project = editor.project.getActiveOrNull();
  const tree = buildEditorScene(editor, { isPreview: true });
  if (!project || !tree) return;
  const playhead = project.timelineViewState?.playheadTime ?? editor.playback.getCurrentTime();
  const time = Math.max(0, Math.min(playhead, editor.timeline.getLastFrameTime()));
  const { width, height } = project.settings.canvasSize;
  new CanvasRenderer(width, height, project.settings.fps).preload({ node: tree, time }).catch(() => undefined);
}

/**
 * Starts, best effort, what a first picture needs and is slow to start the first time: the web
 * view's video decoding (the media framework starts at its first use) and the compositor's programs
 * (compiled at their first draw). Call it as a project starts to open.
 */
export function warmUpPicture(): void {
  const decoder = (globalThis as { VideoDecoder?: { isConfigSupported?: (config: object) => Promise<unknown> } }).VideoDecoder;
  if (typeof decoder?.isConfigSupported === 'function') {
    decoder.isConfigSupported({ codec: 'avc1.42E01E', codedWidth: 640, codedHeight: 360 }).catch(() => undefined);
  }
  ensureGpuReady()
    .then(() => {
      if (isGpuAvailable()) getWasmCompositor().warmUp();
    })
    .catch(() => undefined);
}
