/**
 * Getting the open project's first picture ready while the project loads and the editor around the
 * preview is built: the web view's video decoding and the compositor's programs started, and the
 * first frames decoded, so the preview's first render finds them instead of starting them.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { buildEditorScene } from '@/editor/render/page-frame-renderer';
import { isGpuAvailable } from '@/base/wasm/gpu-renderer';
import { ensureGpuReady, getWasmCompositor } from '@/render/rendering/canvas-renderer';
import { resolveRenderTree } from '@/render/rendering/resolve';

/**
 * Resolves the preview's tree at the time the preview opens on (the playhead the timeline puts
 * back, else the current one) and copies the decoded pictures out, then lets them go; the frame
 * cache keeps them as its current frames. Failures are left to the preview's own render.
 */
export function decodeFirstPicture(editor: EditorCore): void {
  const project = editor.project.getActiveOrNull();
  const tree = buildEditorScene(editor, { isPreview: true });
  if (!project || !tree) return;
  const playhead = project.timelineViewState?.playheadTime ?? editor.playback.getCurrentTime();
  const time = Math.max(0, Math.min(playhead, editor.timeline.getLastFrameTime()));
  const { width, height } = project.settings.canvasSize;
  void resolveRenderTree({ node: tree, renderer: { width, height }, time }).then(
    async (held) => {
      try {
        await Promise.all(held.frames.map((frame) => frame.readPlanes()));
      } finally {
        held.release();
      }
    },
    () => undefined,
  );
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
