/** The open project's last saves before it is closed or swapped: saved until a check finds nothing unstored. */
import type { ClosedEdits } from '@/editor/core/drafts';
import type { EditorCore } from '@/editor/core/editor-core';

/** What one run of `saveUntilStored` does beyond saving, as its caller (退出项目, a switch) needs. */
export interface SaveRun {
  /**
   * Whether this run commits the open fields, as they stand, and closes them (退出项目's runs, a
   * switch's last save); without it only what is committed already is written.
   */
  closeFields: boolean;
  /**
   * Asked just before fields are closed (after the run's first wait for media being stored);
   * throwing refuses the closing, the run ending with that error and nothing closed (a switch whose
   * caller has stopped waiting).
   */
  beforeClosing?: () => void;
  /** Told what each closing of the fields did: the fields committed as typed, and those dropped for holding no whole value. */
  onClosed?: (closed: ClosedEdits) => void;
  /** Checked before each round: once true the run ends where it is (its time limit ran out); absent, it runs until stored. */
  stopped?: () => boolean;
}

/**
 * Saves the open project until a settled check finds nothing unstored and, with `closeFields`, no
 * field to commit. The person may still commit to the project while it is written (a release, a
 * field opened and left, typed into or paused in): each such change is written by the next round,
 * and the caller closes or swaps the project in the turn of the last check, so nothing lands
 * unstored in between. A field keys still come into is committed as it stands, like any other: what
 * is typed so far is a whole value unless it does not parse (then it is dropped, and the caller
 * told). A failed save rejects the run.
 */
export async function saveUntilStored(editor: EditorCore, run: SaveRun): Promise<void> {
  const { drafts, project, save, interaction } = editor;
  const { closeFields, beforeClosing, onClosed, stopped } = run;
  const fieldsToClose = () => closeFields && drafts.count() > 0;
  // Media that landed before the run are stored with their bytes, or taken back out, before any field
  // is closed: a caller that may still give up (`beforeClosing`) decides once they are.
  await interaction.mediaStored();
  while (!stopped?.()) {
    if (fieldsToClose()) {
      beforeClosing?.();
      onClosed?.(await drafts.closeAll());
    }
    // A medium an undo or redo is writing meanwhile is stored before the project that shows it, and
    // what the person committed while an agent's change was being stored has landed.
    await interaction.agentStored();
    await interaction.mediaStored();
    if (project.changeSinceStored() === 'none' && !fieldsToClose()) return;
    await save.flush();
  }
}
