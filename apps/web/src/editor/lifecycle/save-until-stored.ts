/** The open project's last saves before it is closed or swapped: saved until a check finds nothing unstored. */
import type { EditorCore } from '@/editor/core/editor-core';

/** What one run of `saveUntilStored` does beyond saving, as its caller (退出项目, a switch) needs. */
export interface SaveRun {
  /**
   * Whether this run commits the fields no keys come into and closes them (退出项目's runs, a
   * switch's last save); without it only what is committed already is written.
   */
  closeFields: boolean;
  /**
   * Asked just before fields are closed; throwing refuses the closing, the run ending with that
   * error and nothing closed (a switch whose caller has stopped waiting).
   */
  beforeClosing?: () => void;
  /** Told when closing dropped a field's edit that held no whole value. */
  onDropped?: () => void;
  /** Checked before each round: once true the run ends where it is (its time limit ran out); absent, it runs until stored. */
  stopped?: () => boolean;
}

/**
 * Saves the open project until a settled check finds nothing unstored and, with `closeFields`, no
 * field to commit. The person may still commit to the project while it is written (a release, a
 * field opened and left or paused in): each such change is written by the next round, and the
 * caller closes or swaps the project in the turn of the last check, so nothing lands unstored in
 * between. A field keys still come into (typing an agent's call waited out included) is not
 * committed half-typed here: closing the project closes it writing nothing, and says so. A failed
 * save rejects the run.
 */
export async function saveUntilStored(editor: EditorCore, run: SaveRun): Promise<void> {
  const { drafts, project, save, interaction } = editor;
  const { closeFields, beforeClosing, onDropped, stopped } = run;
  const fieldsToClose = () => closeFields && drafts.count() > 0 && !interaction.inFlight().typing;
  while (!stopped?.()) {
    if (fieldsToClose()) {
      beforeClosing?.();
      if ((await drafts.closeAll()).dropped) onDropped?.();
    }
    // A medium an undo or redo is writing meanwhile is stored before the project that shows it, and
    // what the person committed while an agent's change was being stored has landed.
    await interaction.agentStored();
    await interaction.mediaStored();
    if (project.changeSinceStored() === 'none' && !fieldsToClose()) return;
    await save.flush();
  }
}
