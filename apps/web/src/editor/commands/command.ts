import type { EditorSelectionPatch } from '@/editor/selection/types';
import type { ElementRef, SceneTracks } from '@/model/timeline/types';
import type { CommandEditor } from './command-editor';

/**
 * What a command changed that its runner applies: the selection to set, and the active scene's next
 * tracks. A command never writes tracks itself; whoever runs it writes them once (see `applyCommand`).
 */
export interface CommandResult {
  readonly selection?: EditorSelectionPatch;
  readonly tracks?: SceneTracks;
}

/** An undoable edit: it captures what it replaces when it runs and gives that back on undo. */
export abstract class Command {
  abstract execute(editor: CommandEditor): CommandResult | void;

  undo(_editor: CommandEditor): CommandResult | void {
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

/** Runs a command outside the history: its tracks are written at once, without ripple or reactors. */
export function applyCommand(editor: CommandEditor, command: Command): CommandResult | void {
  const result = command.execute(editor);
  if (result?.tracks) editor.timeline.updateTracks(result.tracks);
  return result;
}

/** The editor as a command inside a batch sees it: the active scene holds the tracks staged so far. */
function withStagedTracks(editor: CommandEditor, tracks: SceneTracks | undefined): CommandEditor {
  if (!tracks) return editor;
  return {
    ...editor,
    scenes: {
      getActiveSceneOrNull: () => {
        const scene = editor.scenes.getActiveSceneOrNull();
        return scene ? { ...scene, tracks } : null;
      },
      getScenes: () => editor.scenes.getScenes(),
      setScenes: (args) => editor.scenes.setScenes(args),
    },
  };
}

/**
 * Several commands that undo as one step. Each sees the tracks the ones before it returned; the
 * batch returns the last tracks and the last selection any of them returned.
 */
export class BatchCommand extends Command {
  constructor(private readonly commands: ReadonlyArray<Command>) {
    super();
  }

  getCommands(): ReadonlyArray<Command> {
    return this.commands;
  }

  execute(editor: CommandEditor): CommandResult | void {
    return this.each(editor, this.commands, (command, staged) => command.execute(staged));
  }

  undo(editor: CommandEditor): CommandResult | void {
    return this.each(editor, [...this.commands].reverse(), (command, staged) => command.undo(staged));
  }

  redo(editor: CommandEditor): CommandResult | void {
    return this.each(editor, this.commands, (command, staged) => command.redo(staged));
  }

  private each(
    editor: CommandEditor,
    commands: ReadonlyArray<Command>,
    step: (command: Command, staged: CommandEditor) => CommandResult | void,
  ): CommandResult | void {
    let tracks: SceneTracks | undefined;
    let selection: EditorSelectionPatch | undefined;
    for (const command of commands) {
      const result = step(command, withStagedTracks(editor, tracks));
      if (result?.tracks) tracks = result.tracks;
      if (result?.selection) selection = result.selection;
    }
    if (!tracks && !selection) return;
    return { ...(selection ? { selection } : {}), ...(tracks ? { tracks } : {}) };
  }
}
