/**
 * What the desktop says to a page about the end of the page's previous web process: the project
 * that was current then, which the page reopens, and whether this page is the first to ask since
 * (the reload that followed), which tells the person once that the page was reloaded.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { getShellCore } from '@/editor/services/cloud/app-api';

export interface CrashRestore {
  /** The project that was current when the page's web process ended, while no page has named its own since. */
  readonly projectId: string | null;
  /** True for the first page to ask after the web process ended: the reload that followed it. */
  readonly afterCrash: boolean;
}

export const NO_CRASH_RESTORE: CrashRestore = { projectId: null, afterCrash: false };

/** The desktop's answer (`bridge_restore_project`); nothing to restore outside the shell or on any failure. */
export async function shellCrashRestore(): Promise<CrashRestore> {
  const core = getShellCore();
  if (!core) return NO_CRASH_RESTORE;
  try {
    const answer = (await core.invoke('bridge_restore_project')) as { projectId?: unknown; afterCrash?: unknown } | null;
    const projectId = typeof answer?.projectId === 'string' && answer.projectId !== '' ? answer.projectId : null;
    return { projectId, afterCrash: answer?.afterCrash === true };
  } catch {
    return NO_CRASH_RESTORE;
  }
}

/** The notice after a crash: the project that was open again, or the one the page opened instead. */
export const pageReloadedText = (name: string, reopened: boolean): string =>
  reopened ? `编辑器页面意外停止，已重新加载并重新打开项目「${name}」` : `编辑器页面意外停止，已重新加载，当前项目为「${name}」`;

/**
 * How long the notice stays: it comes while the reloaded editor is still busy opening the project
 * (a software-drawn window may show it a second or more after it is put up), and it should not
 * pass unread.
 */
export const PAGE_RELOADED_NOTICE_MS = 10_000;

/** Tells the person, once the page has opened its project after a crash, that it was reloaded and which project is open. */
export function tellPageReloaded(editor: EditorCore, restoredId: string | null): void {
  const open = editor.project.getActiveOrNull()?.metadata;
  if (!open) return;
  editor.services.toast.info?.(pageReloadedText(open.name, open.id === restoredId), { duration: PAGE_RELOADED_NOTICE_MS });
}
