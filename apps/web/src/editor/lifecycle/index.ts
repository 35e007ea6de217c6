// The project services of an editor: its one project lifecycle, media library and renderer
// actions. Every door that opens, creates, lists or saves projects (the pages, the agent bridge,
// the start-up sequences) goes through the lifecycle attached to the editor it was handed.
import type { EditorCore } from '@/editor/core/editor-core';
import type { EditorStorage } from '../storage/editor-storage';
import type { StorageService } from '../storage/storage-service';
import { MediaLibrary } from './media-library';
import { ProjectLifecycle, type LifecycleHooks } from './project-lifecycle';
import { RendererActions, type FrameRenderer } from './renderer-actions';

export { ProjectLifecycle, type LifecycleHooks } from './project-lifecycle';
export { MediaLibrary } from './media-library';
export { RendererActions } from './renderer-actions';
export type { FrameRenderer, ExportOptions, ExportResult } from './renderer-actions';

import type { ProjectServices } from '@/editor/core/editor-core';

export type { ProjectServices };

/**
 * Builds the project services of an editor over its storage and attaches them to it (once); the
 * editor reaches them as `editor.lifecycle`, `editor.mediaLibrary` and `editor.rendererActions`.
 */
export function attachProjectServices(
  editor: EditorCore,
  args: {
    storage: StorageService;
    editorStorage: EditorStorage;
    frameRenderer?: FrameRenderer | null;
    platform?: ConstructorParameters<typeof RendererActions>[2];
    hooks?: LifecycleHooks;
  },
): ProjectServices {
  const existing = editor.getProjectServicesOrNull();
  if (existing) return existing;
  const mediaLibrary = new MediaLibrary(editor, args.storage);
  const rendererActions = new RendererActions(editor, args.frameRenderer ?? null, args.platform ?? {});
  // The media the engine's fallback bridge recorded in a project's record reach the media store when
  // the project opens (their import's code loads only for a project that lists such media).
  const adoptRecordedMedia = (projectId: string) =>
    import('@/editor/ai-editing/automation/recorded-media').then((m) => m.adoptRecordedMedia(editor, args.storage, projectId));
  const lifecycle = new ProjectLifecycle(editor, args.storage, args.editorStorage, mediaLibrary, rendererActions, {
    adoptRecordedMedia,
    ...args.hooks,
  });
  return editor.attachProjectServices({ lifecycle, mediaLibrary, rendererActions });
}
