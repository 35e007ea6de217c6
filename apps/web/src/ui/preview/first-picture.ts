/**
 * Getting the open project's first picture ready while the editor around the preview is built: its
 * frames decoded and uploaded, so the preview's first render finds them instead of making them.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { buildEditorScene } from '@/editor/render/page-frame-renderer';
import { CanvasRenderer } from '@/render/rendering/canvas-renderer';

/**
 * Resolves the preview's tree at the time the preview opens on (the playhead the timeline puts
 * back, else the current one) and uploads its pictures to the compositor as the preview's paused
 * render would: that render then finds its frames decoded and in place.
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

