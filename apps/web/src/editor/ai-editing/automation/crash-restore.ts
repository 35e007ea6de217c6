/**
 * What the desktop says to a page about the end of the page's previous web process: the project
 * that was current then, which the page reopens, and whether the person is still to be told that
 * the page was reloaded. The desktop says so to every page that asks until one has told the person
 * (`bridge_crash_told`): a page that asks and goes away before it tells (replaced by a load, ended
 * again) leaves the notice to the next one.
 *
 * In one document two parts may open the first project after a crash: the agent runtime outside
 * the editor route, and the editor route (which the person may reach before the runtime's opening
 * ends). Both go through the document's one `CrashNotice`: the first to ask chooses the project that
 * was current, and whichever opens a project first while the notice is owed tells the person, once.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { getShellCore } from '@/editor/services/cloud/app-api';

export interface CrashRestore {
  /** The project that was current when the page's web process ended, while no page has named its own since. */
  readonly projectId: string | null;
  /** True while the person is still to be told that the page was reloaded after the end of its web process. */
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

/** Tells the desktop that the person was told (`bridge_crash_told`); nothing outside the shell. */
export async function shellCrashTold(): Promise<void> {
  await getShellCore()?.invoke('bridge_crash_told');
}

/** The desktop's two commands the notice uses. */
export interface CrashShell {
  ask(): Promise<CrashRestore>;
  told(): Promise<void>;
}

const SHELL: CrashShell = { ask: shellCrashRestore, told: shellCrashTold };

/** The notice after a crash: the project that was open again, or the one the page opened instead. */
export const pageReloadedText = (name: string, reopened: boolean): string =>
  reopened ? `编辑器页面意外停止，已重新加载并重新打开项目「${name}」` : `编辑器页面意外停止，已重新加载，当前项目为「${name}」`;

/**
 * How long the notice stays: it comes while the reloaded editor is still busy opening the project
 * (a software-drawn window may show it a second or more after it is put up), and it should not
 * pass unread.
 */
export const PAGE_RELOADED_NOTICE_MS = 10_000;

export interface CrashNotice {
  /**
   * Asks the desktop. `afterCrash` is true for the document's first part to learn that the page
   * follows a crash (its opening prefers the restored project); the others open what they mean to.
   */
  restore(): Promise<CrashRestore>;
  /**
   * Once a project is open: tells the person, when the document owes the notice and no part of it
   * has told it yet, then tells the desktop. Without an open project the notice stays owed.
   */
  tell(editor: EditorCore): void;
  /** Whether the person has been told in this document. */
  told(): boolean;
}

export function createCrashNotice(shell: CrashShell = SHELL): CrashNotice {
  let owed: { restoredId: string | null } | null = null;
  let told = false;
  return {
    async restore() {
      const answer = await shell.ask().catch(() => NO_CRASH_RESTORE);
      if (!answer.afterCrash || told || owed) return { projectId: answer.projectId, afterCrash: false };
      owed = { restoredId: answer.projectId };
      return answer;
    },
    tell(editor) {
      const open = editor.project.getActiveOrNull()?.metadata;
      if (!owed || told || !open) return;
      told = true;
      editor.services.toast.info?.(pageReloadedText(open.name, open.id === owed.restoredId), { duration: PAGE_RELOADED_NOTICE_MS });
      void shell.told().catch(() => undefined);
    },
    told: () => told,
  };
}

/** The document's own. */
export const documentCrashNotice = createCrashNotice();
