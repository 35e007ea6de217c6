import type { EditorSelectionPatch } from '@/selection/types';
import type { ElementRef } from '@/timeline/types';
import type { CommandEditor } from './command-editor';

export interface CommandResult {
  readonly selection?: EditorSelectionPatch;
}

/** An undoable edit: it captures what it replaces when it runs and puts that back on undo. */
export abstract class Command {
  abstract execute(editor: CommandEditor): CommandResult | void;

  undo(_editor: CommandEditor): void {
    throw new Error('Undo not implemented for this command');
  }

  redo(editor: CommandEditor): CommandResult | void {
    return this.execute(editor);
  }
}

/** Select exactly these elements and clear keyframe and mask-point selection. */
export function createElementSelectionResult(elements: ReadonlyArray<ElementRef>): CommandResult {
  return {
    selection: {
      selectedElements: [...elements],
      selectedKeyframes: [],
      keyframeSelectionAnchor: null,
      selectedMaskPoints: null,
    },
  };
}

export const CLEAR_SELECTION_RESULT: CommandResult = Object.freeze({
  selection: { selectedElements: [], selectedKeyframes: [], keyframeSelectionAnchor: null, selectedMaskPoints: null },
});

/** Several commands that undo as one step. */
export class BatchCommand extends Command {
  constructor(private readonly commands: ReadonlyArray<Command>) {
    super();
  }

  getCommands(): ReadonlyArray<Command> {
    return this.commands;
  }

  execute(editor: CommandEditor): CommandResult | void {
    let result: CommandResult | undefined;
    for (const command of this.commands) {
      const r = command.execute(editor);
      if (r && r.selection) result = r;
    }
    return result;
  }

  undo(editor: CommandEditor): void {
    for (let i = this.commands.length - 1; i >= 0; i--) this.commands[i].undo(editor);
  }

  redo(editor: CommandEditor): CommandResult | void {
    let result: CommandResult | undefined;
    for (const command of this.commands) {
      const r = command.redo(editor);
      if (r && r.selection) result = r;
    }
    return result;
  }
}
