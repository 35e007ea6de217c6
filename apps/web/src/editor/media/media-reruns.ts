/**
 * The writes of media bytes an undo or a redo starts (`AddMediaAssetCommand`: an undo deletes the
 * stored bytes, a redo stores them again), followed for whoever added the medium (a paste, a drop,
 * 导入, an agent's import) long after that intake has ended: each is counted by the gate's
 * `mediaStored`, so no switch or 退出项目 stores the project holding a clip before its medium, and
 * each is bounded as an intake's stores are (intake-bounds.ts). A redo whose store fails or runs
 * past its bound takes the medium back out as a first store's failure does (unsaved-media.ts).
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { BatchCommand, type Command } from '@/editor/commands/command';
import { AddMediaAssetCommand } from '@/editor/commands/media/media-commands';
import type { RerunWatcher } from '@/editor/commands/command-manager';
import { withTimeLimit } from '@/base/utils/time-limit';
import { IntakeTimedOut, intakeLimitMs } from './intake-bounds';
import { settleMediaSave } from './unsaved-media';

/** Follows every undo and redo of the editor's history from now on; the answer stops it. */
export function followMediaReruns(editor: EditorCore): () => void {
  return editor.command.watchReruns((command, rerun) => followRerun(editor, command, rerun));
}

function followRerun(editor: EditorCore, command: Command, rerun: Parameters<RerunWatcher>[1]): void {
  const adds = addsIn(command);
  for (const add of adds) {
    const { name, size } = add.getFile();
    const limitMs = intakeLimitMs(size);
    if (rerun.how === 'undo') {
      const deletion = add.pendingWrite();
      if (deletion) editor.interaction.mediaWrite(add.getProjectId(), withTimeLimit(deletion, limitMs, () => new IntakeTimedOut(name)).catch(() => {}));
      continue;
    }
    // The redone step goes with a failure only when it is this medium's alone (a paste's file with its clip).
    const step = adds.length === 1 ? { from: rerun.from, to: rerun.to } : undefined;
    editor.interaction.mediaWrite(add.getProjectId(), settleMediaSave(editor, add, { limitMs, name }, step));
  }
}

function addsIn(command: Command): AddMediaAssetCommand[] {
  if (command instanceof AddMediaAssetCommand) return [command];
  if (command instanceof BatchCommand) return command.getCommands().flatMap(addsIn);
  return [];
}
