/**
 * The render pipeline as the project services use it: stills (snapshots, project thumbnails) of
 * the active scene, each from a fresh tree and with frames exact for their own time.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import type { FrameRenderer } from '@/editor/lifecycle';
import type { SceneTracks } from '@/model/timeline/types';
import { createTimelineAudioBuffer, type MixdownLimits } from '@/render/audio/timeline-audio';
import { normalizeExportChoice } from '@/render/export/options';
import { SceneExporter } from '@/render/export/scene-exporter';
import { asDecodeStage, withStageLimit } from '@/render/export/stage-limits';
import { VideoCache } from '@/render/rendering/video-cache';
import { CanvasRenderer } from '../../render/rendering/canvas-renderer';
import { buildScene, type RootNode } from '../../render/rendering/scene';
import type { TProject } from '@/model/project/types';

/** A tree of the editor's active scene (or the given tracks and background, as the preview shows them), as the preview or a still needs it. */
export function buildEditorScene(
  editor: EditorCore,
  { isPreview, tracks, background }: { isPreview: boolean; tracks?: SceneTracks | null; background?: TProject['settings']['background'] | null },
): RootNode | null {
  const project = editor.project.getActiveOrNull();
  const sceneTracks = tracks ?? editor.scenes.getActiveSceneOrNull()?.tracks;
  if (!project || !sceneTracks) return null;
  return buildScene({
    canvasSize: project.settings.canvasSize,
    tracks: sceneTracks,
    mediaAssets: editor.media.getAssets(),
    duration: editor.timeline.getTotalDuration(),
    background: background ?? project.settings.background,
    isPreview,
  });
}

/**
 * Runs `use` with a renderer of the project's stills (its canvas size, every frame exact) that
 * decodes on decoders of its own, closed when `use` ends, or as soon as `signal` aborts (nobody
 * waits for the still any more, and a decoder that stopped answering is let go): a still never
 * moves the preview's decoders away from the playhead, and it never draws on the preview's canvas.
 */
export async function withStillRenderer<T>(project: TProject, use: (renderer: CanvasRenderer) => Promise<T>, signal?: AbortSignal): Promise<T> {
  const video = new VideoCache();
  const letGo = () => video.clearAll();
  signal?.addEventListener('abort', letGo, { once: true });
  try {
    const { width, height } = project.settings.canvasSize;
    return await use(new CanvasRenderer(width, height, project.settings.fps, { exact: true, video }));
  } finally {
    signal?.removeEventListener('abort', letGo);
    video.clearAll();
  }
}

function newPageCanvas(width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

/**
 * The export's mix under its stage's time limit; each file's decode is timed by the decode road, and
 * one that never answered fails the export with the decode stage's text.
 */
const EXPORT_MIXDOWN_LIMITS: MixdownLimits = {
  decode: asDecodeStage,
  mix: (work) => withStageLimit('mixSound', work),
};

export function createPageFrameRenderer(editor: EditorCore): FrameRenderer {
  return {
    async renderStill({ time, signal }) {
      const project = editor.project.getActiveOrNull();
      const root = buildEditorScene(editor, { isPreview: false });
      if (!project || !root) return null;
      // A project with nothing on it still gets a picture (its background) at time 0.
      if (root.duration <= 0) root.params.duration = 1;
      const { width, height } = project.settings.canvasSize;
      const target = newPageCanvas(width, height);
      await withStillRenderer(project, (renderer) => renderer.renderToCanvas({ node: root, time, targetCanvas: target }), signal);
      return target;
    },
    async mixAudio() {
      const tracks = editor.scenes.getActiveSceneOrNull()?.tracks;
      if (!tracks) return null;
      return createTimelineAudioBuffer(tracks, editor.media.getAssets(), editor.timeline.getTotalDuration(), undefined, undefined, undefined, EXPORT_MIXDOWN_LIMITS);
    },
    startExport({ options, fps, audio, onProgress }) {
      const project = editor.project.getActiveOrNull();
      // A fresh tree for the whole timeline, with full-size images rather than the preview's.
      const root = buildEditorScene(editor, { isPreview: false });
      if (!project || !root) throw new Error('No active project');
      const { format, quality } = normalizeExportChoice(options);
      const { width, height } = project.settings.canvasSize;
      // The export's own decoders, all closed when it ends however it ends; the preview's stay.
      const video = new VideoCache();
      const exporter = new SceneExporter({
        width,
        height,
        fps,
        format,
        quality,
        shouldIncludeAudio: options.includeAudio !== false,
        audioBuffer: audio,
        renderer: new CanvasRenderer(width, height, fps, { exact: true, video }),
      });
      exporter.on('progress', onProgress);
      const result = exporter.export({ rootNode: root }).finally(() => {
        exporter.removeAllListeners();
        video.clearAll();
      });
      return { result, cancel: () => exporter.cancel() };
    },
  };
}
