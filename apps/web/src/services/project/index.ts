// The project services of an editor: its one project lifecycle, media library and renderer
// actions. Every door that opens, creates, lists or saves projects (the pages, the agent bridge,
// the start-up sequences) goes through the lifecycle attached to the editor it was handed.
import type { EditorCore } from '@/core/editor-core';
import type { EditorStorage } from '../storage/editor-storage';
import type { StorageService } from '../storage/storage-service';
import { MediaLibrary } from './media-library';
import { ProjectLifecycle } from './project-lifecycle';
import { RendererActions, type FrameRenderer } from './renderer-actions';

export { ProjectLifecycle } from './project-lifecycle';
export { MediaLibrary } from './media-library';
export { RendererActions } from './renderer-actions';
export type { FrameRenderer, ExportOptions, ExportResult } from './renderer-actions';

export interface ProjectServices {
  readonly lifecycle: ProjectLifecycle;
  readonly media: MediaLibrary;
  readonly renderer: RendererActions;
}

const attached = new WeakMap<EditorCore, ProjectServices>();

/** Builds the project services of an editor over its storage and attaches them to it (once). */
export function attachProjectServices(
  editor: EditorCore,
  args: {
    storage: StorageService;
    editorStorage: EditorStorage;
    frameRenderer?: FrameRenderer | null;
    platform?: ConstructorParameters<typeof RendererActions>[2];
    hooks?: ConstructorParameters<typeof ProjectLifecycle>[5];
  },
): ProjectServices {
  const existing = attached.get(editor);
  if (existing) return existing;
  const media = new MediaLibrary(editor, args.storage);
  const renderer = new RendererActions(editor, args.frameRenderer ?? null, args.platform ?? {});
  const lifecycle = new ProjectLifecycle(editor, args.storage, args.editorStorage, media, renderer, args.hooks ?? {});
  const services = { lifecycle, media, renderer };
  attached.set(editor, services);
  return services;
}

function servicesOf(editor: EditorCore): ProjectServices {
  const services = attached.get(editor);
  if (!services) throw new Error('This editor has no project services attached');
  return services;
}

export const getProjectLifecycle = (editor: EditorCore): ProjectLifecycle => servicesOf(editor).lifecycle;
export const getMediaLibrary = (editor: EditorCore): MediaLibrary => servicesOf(editor).media;
export const getRendererActions = (editor: EditorCore): RendererActions => servicesOf(editor).renderer;
