/**
 * Decoding the open project's first picture while the editor around the preview is still being
 * built: the preview's first render then finds its frames decoded instead of opening files.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { buildEditorScene } from '@/editor/render/page-frame-renderer';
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
