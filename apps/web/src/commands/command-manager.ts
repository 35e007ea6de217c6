import { applyRippleAdjustments, computeRippleAdjustments } from '@/ripple/ripple';
import type { EditorSelectionSnapshot } from '@/selection/types';
import type { SceneTracks } from '@/timeline/types';
import type { EditorSelectionPatch } from '@/selection/types';
import type { Command, CommandResult } from './command';
import type { CommandEditor } from './command-editor';

/** The editor the command manager runs commands against: what commands reach plus the selection. */
export interface CommandManagerEditor extends CommandEditor {
  readonly selection: {
    getSnapshot(): EditorSelectionSnapshot;
    restoreSnapshot(args: { snapshot: EditorSelectionSnapshot }): void;
    applySelectionPatch(args: { patch: EditorSelectionPatch }): EditorSelectionSnapshot;
  };
}

interface HistoryEntry {
  readonly command: Command;
  readonly previousSelection: EditorSelectionSnapshot;
  readonly selectionOverride?: EditorSelectionSnapshot;
}

/** Executes commands, keeps the undo history and the redo stack, applies ripple and runs reactors. */
export class CommandManager {
  private history: HistoryEntry[] = [];
  private redoStack: HistoryEntry[] = [];
  private readonly reactors: Array<() => void> = [];
  isRippleEnabled = false;

  constructor(private readonly editor: CommandManagerEditor) {}

  execute<T extends Command>({ command }: { command: T }): T {
    this.history.push(this.run(command, () => command.execute(this.editor)));
    this.redoStack = [];
    return command;
  }

  push({ command }: { command: Command }): void {
    this.history.push({ command, previousSelection: this.editor.selection.getSnapshot() });
    this.redoStack = [];
  }

  /** An undo or redo that throws leaves the entry where it was. */
  undo(): void {
    const entry = this.history.at(-1);
    if (!entry) return;
    entry.command.undo(this.editor);
    this.history.pop();
    if (entry.selectionOverride) this.editor.selection.restoreSnapshot({ snapshot: entry.previousSelection });
    this.redoStack.push(entry);
  }

  redo(): void {
    const entry = this.redoStack.at(-1);
    if (!entry) return;
    const redone = this.run(entry.command, () => entry.command.redo(this.editor));
    const index = this.redoStack.lastIndexOf(entry);
    if (index >= 0) this.redoStack.splice(index, 1);
    this.history.push(redone);
  }

  canUndo(): boolean {
    return this.history.length > 0;
  }

  canRedo(): boolean {
    return this.redoStack.length > 0;
  }

  clear(): void {
    this.history = [];
    this.redoStack = [];
  }

  registerReactor(reactor: () => void): void {
    this.reactors.push(reactor);
  }

  private run(command: Command, apply: () => CommandResult | void): HistoryEntry {
    const before: SceneTracks | undefined = this.isRippleEnabled
      ? this.editor.scenes.getActiveSceneOrNull()?.tracks
      : undefined;
    const previousSelection = this.editor.selection.getSnapshot();
    const result = apply();
    if (before) this.applyRipple(before);
    let selectionOverride: EditorSelectionSnapshot | undefined;
    if (result && result.selection) {
      selectionOverride = this.editor.selection.applySelectionPatch({ patch: result.selection });
    }
    for (const reactor of this.reactors) reactor();
    return selectionOverride ? { command, previousSelection, selectionOverride } : { command, previousSelection };
  }

  private applyRipple(before: SceneTracks): void {
    const after = this.editor.scenes.getActiveSceneOrNull()?.tracks;
    if (!after) return;
    const adjustments = computeRippleAdjustments({ beforeTracks: before, afterTracks: after });
    if (adjustments.length === 0) return;
    this.editor.timeline.updateTracks(applyRippleAdjustments({ tracks: after, adjustments }));
  }
}
