// Opening the project the editor's address names: load it through the project lifecycle, and when
// it no longer exists start a new "未命名项目" in its place. Plain and awaited, so the provider
// only decides what to show.
import { notifyZentuAiProjectLoaded } from '@/editor/ai-editing/automation/bridge';
import type { EditorCore } from '@/editor/core/editor-core';
import type { ProjectLifecycle } from '@/editor/lifecycle';
import { UNTITLED_PROJECT_NAME } from '@/model/project/project-name';
import { decodeFirstPicture } from '@/ui/preview/first-picture';

export { UNTITLED_PROJECT_NAME };

/** The editor address of a project, as the projects page opens it. */
export function editorAddress(projectId: string): string {
  return `/editor?project_id=${encodeURIComponent(projectId)}`;
}

export type OpenProjectOutcome =
  | { readonly kind: 'opened' }
  | { readonly kind: 'replaced'; readonly address: string }
  | { readonly kind: 'failed'; readonly message: string }
  | { readonly kind: 'stale' };

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : typeof error === 'string' ? error : '');

function isMissingProject(message: string): boolean {
  return message.includes('not found') || message.includes('does not exist');
}

/**
 * Loads `projectId` into the editor. `isCurrent` answers whether the caller still wants this id
 * (the page may have been left or given another id meanwhile); a stale load changes nothing more.
 */
export async function openEditorProject(args: {
  editor: EditorCore;
  lifecycle: ProjectLifecycle;
  projectId: string;
  isCurrent: () => boolean;
  /** A text the page recorded about a failed GPU module, taken (and cleared) when loading fails. */
  takePanicText?: () => string | null;
}): Promise<OpenProjectOutcome> {
  const { editor, lifecycle, projectId, isCurrent } = args;
  const previousProjectId = editor.project.getActiveOrNull()?.metadata.id ?? null;
  try {
    // The first frames decode while the editor around the preview is built.
    await lifecycle.loadProject({ id: projectId, onMediaLoaded: () => decodeFirstPicture(editor) });
  } catch (error) {
    if (!isCurrent()) return { kind: 'stale' };
    const message = messageOf(error);
    if (isMissingProject(message)) {
      try {
        const id = await lifecycle.createNewProject({ name: UNTITLED_PROJECT_NAME });
        return { kind: 'replaced', address: editorAddress(id) };
      } catch (creation) {
        console.error('Failed to create project:', creation);
        return { kind: 'failed', message: 'Failed to create project' };
      }
    }
    const panic = args.takePanicText?.() ?? null;
    return { kind: 'failed', message: panic || message || 'Failed to load project' };
  }
  if (!isCurrent()) return { kind: 'stale' };
  notifyZentuAiProjectLoaded({ editor, previousProjectId });
  return { kind: 'opened' };
}
