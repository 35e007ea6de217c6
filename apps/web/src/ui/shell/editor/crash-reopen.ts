/**
 * The editor route after a crash of the page's web process. The shell reloads the address the
 * editor showed, which names the project the person opened there; an agent may have opened another
 * one since, and that one was current. So the document's first open asks the desktop, and when this
 * document is the reload after a crash, the project that was current then wins over the address
 * (the editor moves to its address) and, once it is open, the person is told the page was reloaded.
 * Any later open of the document, and any document that does not follow a crash, opens its address.
 */
import { documentCrashNotice, type CrashNotice, type CrashRestore } from '@/editor/ai-editing/automation/crash-restore';
import type { EditorCore } from '@/editor/core/editor-core';
import { editorAddress } from './open-project';

/** What the editor does for the address's project: move to another address, or open it (telling the person after a crash). */
export type CrashReopenPlan = { readonly kind: 'move'; readonly address: string } | { readonly kind: 'open'; readonly crash: CrashRestore | null };

/**
 * The plan for opening `addressId` given the desktop's answer. `moved` says whether the document has
 * moved to the restored project once already (it moves at most once: a restored project that cannot
 * be opened leaves the editor where the open led it); `told` whether the person has been told.
 */
export function crashReopenPlan(addressId: string, restore: CrashRestore, state: { moved: boolean; told: boolean }): CrashReopenPlan {
  if (!restore.afterCrash || state.told) return { kind: 'open', crash: null };
  if (restore.projectId !== null && restore.projectId !== addressId && !state.moved) return { kind: 'move', address: editorAddress(restore.projectId) };
  return { kind: 'open', crash: restore };
}

export interface CrashReopen {
  plan(addressId: string): Promise<CrashReopenPlan>;
  /**
   * After any open of the editor: tells the person the page was reloaded when the document owes it
   * (this plan's crash, or one another part of the document learnt of and has not told yet).
   */
  tell(editor: EditorCore): void;
}

/**
 * One document's reopening; the document's crash notice is asked once, at its first plan, and
 * tells the person (unless another part of the document has).
 */
export function createCrashReopen(notice: CrashNotice = documentCrashNotice): CrashReopen {
  let answer: Promise<CrashRestore> | null = null;
  let moved = false;
  return {
    async plan(addressId) {
      const restore = await (answer ??= notice.restore());
      const plan = crashReopenPlan(addressId, restore, { moved, told: notice.told() });
      if (plan.kind === 'move') moved = true;
      return plan;
    },
    tell(editor) {
      notice.tell(editor);
    },
  };
}

/** The page's own, asked at the editor's first open in the document. */
export const pageCrashReopen = createCrashReopen();
