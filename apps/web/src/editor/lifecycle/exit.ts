/**
 * What leaving the editor waits for, each within its limit: the fields the person has left or
 * paused in committed and the open project saved, then a fresh card picture when the card's is not
 * current. Leaving never waits on a store or a decoder that stopped answering.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { withTimeLimit } from '@/base/utils/time-limit';
import { EXIT_THUMBNAIL_LIMIT_MS, type CardPicture } from './card-picture';
import { saveUntilStored } from './save-until-stored';

/** The longest leaving the editor waits for the open project's save; then it leaves without it. */
export const EXIT_SAVE_LIMIT_MS = 3_000;

/** The notice of a field keys still came into when the project closed: it was closed writing nothing. */
export const UNFINISHED_EDIT_TEXT = '未完成的编辑没有保存';

/** A wait of leaving the editor that passed its limit: leaving goes on without it. */
export class ExitWaitTooLong extends Error {
  constructor(what: string, limitMs: number) {
    super(`${what} did not finish within ${limitMs} ms; leaving without it`);
  }
}

/**
 * The open drafts no keys come into are committed and the project saved, given at most EXIT_SAVE_LIMIT_MS; the card
 * picture is best-effort, given its own limit and the time its save takes, and skipped when the
 * save did not finish in time (a store that does not answer would not take the picture either).
 * Failures are logged, not passed on.
 */
export async function leaveOpenProject(editor: EditorCore, card: CardPicture): Promise<void> {
  card.cancel();
  if (!(await storeAll(editor, 'The save before leaving'))) return;
  const cardLimit = EXIT_THUMBNAIL_LIMIT_MS + EXIT_SAVE_LIMIT_MS;
  try {
    await withTimeLimit(card.leaving(), cardLimit, () => new ExitWaitTooLong('The card picture before leaving', cardLimit));
  } catch (error) {
    console.error('Failed to store the card picture before exit:', error);
  }
  await storeAll(editor, 'The save after the card picture');
}

/**
 * Saves until a check finds nothing unstored (`saveUntilStored`, committing the fields no keys come
 * into), within EXIT_SAVE_LIMIT_MS; false when the limit ran out. The caller closes the project in
 * the turn of the last check; a field keys still come into is closed then writing nothing, and the
 * person told so (`UNFINISHED_EDIT_TEXT`).
 */
async function storeAll(editor: EditorCore, what: string): Promise<boolean> {
  let late = false;
  const rounds = saveUntilStored(editor, { closeFields: true, stopped: () => late });
  try {
    await withTimeLimit(rounds, EXIT_SAVE_LIMIT_MS, () => new ExitWaitTooLong(what, EXIT_SAVE_LIMIT_MS), () => (late = true));
    return true;
  } catch (error) {
    console.error('Failed to save the project before exit:', error);
    return !(error instanceof ExitWaitTooLong);
  }
}
