/**
 * What leaving the editor waits for, each within its limit: the open fields committed and the open
 * project saved, then a fresh card picture when the card's is not current. Leaving never waits on a
 * store or a decoder that stopped answering, and it never closes a project whose edits are not
 * stored: a save refused or unfinished answers why, and the project stays open.
 */
import { exitSaveTooSlowText } from '@/base/i18n/messages';
import type { ClosedEdits } from '@/editor/core/drafts';
import type { EditorCore } from '@/editor/core/editor-core';
import { withTimeLimit } from '@/base/utils/time-limit';
import { storageFailureToast } from '../storage/storage-failure';
import { EXIT_THUMBNAIL_LIMIT_MS, type CardPicture } from './card-picture';
import { saveUntilStored } from './save-until-stored';

/** The longest leaving the editor waits for the open project's save; then it stays, saying so. */
export const EXIT_SAVE_LIMIT_MS = 3_000;

/** A wait of leaving the editor that passed its limit. */
export class ExitWaitTooLong extends Error {
  constructor(what: string, limitMs: number) {
    super(`${what} did not finish within ${limitMs} ms`);
  }
}

/**
 * How readying the project for leaving ended: stored (it may be closed), or not (`reason`, in
 * Chinese: the save was refused or did not finish; the project is to stay open). Either way, what
 * closing the fields did with what they held.
 */
export type ExitReadiness = { stored: true; closed: ClosedEdits } | { stored: false; reason: string; closed: ClosedEdits };

/** Why a save before leaving did not store the project, as the person reads it. */
export function exitRefusalReason(error: unknown): string {
  if (error instanceof ExitWaitTooLong) return exitSaveTooSlowText(EXIT_SAVE_LIMIT_MS / 1000);
  const { title, description } = storageFailureToast(error);
  return description ? `${title}（${description}）` : title;
}

/**
 * The open fields are committed as they stand and the project saved, given at most
 * EXIT_SAVE_LIMIT_MS; the card picture is best-effort, given its own limit and the time its save
 * takes. A save refused or unfinished is answered (`stored: false`, with why), and logged; so is
 * the save after the card picture when it leaves an edit of the person's unstored (one committed
 * while the picture rendered), but not when only the picture itself could not be stored.
 */
export async function leaveOpenProject(editor: EditorCore, card: CardPicture): Promise<ExitReadiness> {
  card.cancel();
  const closed: ClosedEdits = { kept: [], dropped: [] };
  const first = await storeAll(editor, 'The save before leaving', closed);
  if (first !== null) return { stored: false, reason: exitRefusalReason(first), closed };
  const cardLimit = EXIT_THUMBNAIL_LIMIT_MS + EXIT_SAVE_LIMIT_MS;
  try {
    await withTimeLimit(card.leaving(), cardLimit, () => new ExitWaitTooLong('The card picture before leaving', cardLimit));
  } catch (error) {
    console.error('Failed to store the card picture before exit:', error);
  }
  const second = await storeAll(editor, 'The save after the card picture', closed);
  if (second !== null && editor.project.changeSinceStored() === 'content') return { stored: false, reason: exitRefusalReason(second), closed };
  return { stored: true, closed };
}

/**
 * Saves until a check finds nothing unstored (`saveUntilStored`, committing the open fields and
 * noting into `closed` what became of them), within EXIT_SAVE_LIMIT_MS. Answers null once stored,
 * else the failure (an `ExitWaitTooLong` when the limit ran out). The caller closes the project in
 * the turn of the last check.
 */
async function storeAll(editor: EditorCore, what: string, closed: ClosedEdits): Promise<unknown> {
  let late = false;
  const rounds = saveUntilStored(editor, {
    closeFields: true,
    stopped: () => late,
    onClosed: ({ kept, dropped }) => {
      closed.kept.push(...kept);
      closed.dropped.push(...dropped);
    },
  });
  try {
    await withTimeLimit(rounds, EXIT_SAVE_LIMIT_MS, () => new ExitWaitTooLong(what, EXIT_SAVE_LIMIT_MS), () => (late = true));
    return null;
  } catch (error) {
    console.error('Failed to save the project before exit:', error);
    return error;
  }
}
