import { equalData } from '@/base/utils/equal';
import { applyRippleAdjustments, computeRippleAdjustments } from '@/model/ripple/ripple';
import type { EditorSelectionSnapshot } from '@/editor/selection/types';
import type { SceneTracks } from '@/model/timeline/types';
import type { EditorSelectionPatch } from '@/editor/selection/types';
import { writeCommandChange, type Command, type CommandResult } from './command';
import { commandView, type CommandEditor, type CommandTarget } from './command-editor';

/** The editor the command manager runs commands against: what commands reach plus the selection. */
export interface CommandManagerEditor extends CommandTarget {
  /** Edits that shorten or remove time close the gap behind them. */
  readonly isRippleEnabled: boolean;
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
  /** Pushed after it was applied by other means: its redo writes what it returns, unrippled. */
  readonly pushed?: true;
  /** Run without ripple (placed exactly where asked): so is its redo. */
  readonly unrippled?: true;
  /**
   * For a step that changed tracks, the scene active when it ran: its undo and redo write there and
   * nowhere else. Undefined for a step of the project's settings or media alone.
   */
  readonly sceneId: string | undefined;
}

/** Adjusts the active scene's next tracks after every command (pruning empty tracks, for one). */
export type TracksReactor = (tracks: SceneTracks) => SceneTracks;

/**
 * What commands edit: the scenes (with their tracks and bookmarks; a scene's time of change is not
 * an edit of its own), the settings and the media.
 */
interface EditedState {
  readonly scenes: unknown;
  readonly activeSceneId: string | undefined;
  readonly settings: unknown;
  readonly media: unknown;
}

/**
 * Executes commands, keeps the undo history and the redo stack. A command returns its change (the
 * settings, media, scenes or next tracks); the manager writes it once, the tracks rippled and passed
 * through the reactors. A command that changed
 * nothing the project holds (a split with nothing under the playhead, a field left unchanged)
 * leaves no history entry, so every undo step undoes something.
 *
 * Every step that changed tracks belongs to the scene it was made in. Undoing or redoing one of
 * another scene than the one shown first switches to that scene, so the step is seen where it
 * happens and one scene's tracks are never written into another. (Steps of the scene list carry
 * the scene to show with it.)
 */
export class CommandManager {
  private history: HistoryEntry[] = [];
  private redoStack: HistoryEntry[] = [];
  private readonly reactors: TracksReactor[] = [];
  /** What commands see: the editor's readers only. */
  private readonly view: CommandEditor;

  constructor(private readonly editor: CommandManagerEditor) {
    this.view = commandView(editor);
  }

  /**
   * Runs the command and records it. With `ripple` false its tracks are written exactly as it
   * returns them, whatever the ripple setting (an agent's clips go where the agent asked), and so
   * are they on redo.
   */
  execute<T extends Command>({ command, ripple = true }: { command: T; ripple?: boolean }): T {
    const before = this.editedState();
    const entry = this.run(command, () => command.execute(this.view), ripple);
    if (entry && this.changedSince(before)) {
      this.history.push(entry);
      this.redoStack = [];
    }
    return command;
  }

  /**
   * Records a command whose change is already in place (a committed timeline preview): no ripple,
   * no reactors, no selection change. Its redo puts back exactly what it returns, as pushed.
   */
  push({ command }: { command: Command }): void {
    this.history.push({ command, previousSelection: this.editor.selection.getSnapshot(), pushed: true, sceneId: this.activeSceneId() });
    this.redoStack = [];
  }

  /** An undo or redo that throws leaves the entry where it was. */
  undo(): void {
    const entry = this.history.at(-1);
    if (!entry) return;
    this.enterSceneOf(entry);
    const result = entry.command.undo(this.view);
    this.history.pop();
    if (this.strayTracks(entry, result)) return;
    this.writeRaw(result);
    if (entry.selectionOverride) this.editor.selection.restoreSnapshot({ snapshot: entry.previousSelection });
    this.redoStack.push(entry);
  }

  redo(): void {
    const entry = this.redoStack.at(-1);
    if (!entry) return;
    this.enterSceneOf(entry);
    const redone = entry.pushed
      ? this.redoPushed(entry)
      : this.run(entry.command, () => entry.command.redo(this.view), !entry.unrippled, entry);
    const index = this.redoStack.lastIndexOf(entry);
    if (index >= 0) this.redoStack.splice(index, 1);
    if (redone) this.history.push(redone);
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

  /** Reactors run in registration order over the tracks of every executed or redone command. */
  registerReactor(reactor: TracksReactor): void {
    this.reactors.push(reactor);
  }

  private activeSceneId(): string | undefined {
    return this.editor.scenes.getActiveSceneOrNull()?.id;
  }

  /** Shows the entry's scene when it is another one that still exists. */
  private enterSceneOf(entry: HistoryEntry): void {
    const { sceneId } = entry;
    if (sceneId === undefined || sceneId === this.activeSceneId()) return;
    if (this.editor.scenes.getScenes().some((s) => s.id === sceneId)) this.editor.scenes.switchToScene({ sceneId });
  }

  /**
   * Whether a step's tracks would land in another scene than its own (its scene is gone, so it
   * could not be shown): such a step is dropped unwritten. A step that brings back a scene list
   * carries its own scenes and is written.
   */
  private strayTracks(entry: HistoryEntry, result: CommandResult | void): boolean {
    if (!result?.tracks || result.scenes || entry.sceneId === undefined || entry.sceneId === this.activeSceneId()) return false;
    console.error('Undo history: a step of a scene that no longer exists was dropped:', entry.sceneId);
    return true;
  }

  private redoPushed(entry: HistoryEntry): HistoryEntry | null {
    const result = entry.command.redo(this.view);
    if (this.strayTracks(entry, result)) return null;
    this.writeRaw(result);
    return { ...entry, previousSelection: this.editor.selection.getSnapshot() };
  }
  /** Writes a change as it stands, without ripple or reactors (an undo, the redo of a pushed step). */
  private writeRaw(result: CommandResult | void): void {
    writeCommandChange(this.editor, result);
    if (result?.tracks) this.editor.timeline.updateTracks(result.tracks);
  }

  private editedState(): EditedState {
    const { scenes, project, media } = this.editor;
    return {
      scenes: scenes.getScenes().map(({ updatedAt: _changedAt, ...scene }) => scene),
      activeSceneId: scenes.getActiveSceneOrNull()?.id,
      settings: project.getActiveOrNull()?.settings,
      media: media.getAssets(),
    };
  }

  private changedSince(before: EditedState): boolean {
    const after = this.editedState();
    return (
      before.activeSceneId !== after.activeSceneId ||
      !equalData(before.scenes, after.scenes) ||
      !equalData(before.settings, after.settings) ||
      !equalData(before.media, after.media)
    );
  }

  /** Runs a command (or redoes an entry) and writes its change; null for a redo whose scene is gone. */
  private run(command: Command, apply: () => CommandResult | void, ripple: boolean, redoOf?: HistoryEntry): HistoryEntry | null {
    const before = this.editor.scenes.getActiveSceneOrNull();
    const previousSelection = this.editor.selection.getSnapshot();
    const result = apply();
    if (redoOf && this.strayTracks(redoOf, result)) return null;
    writeCommandChange(this.editor, result);
    const sameScene = before && before.id === this.activeSceneId();
    this.writeTracks(sameScene ? before.tracks : undefined, result?.tracks, ripple);
    let selectionOverride: EditorSelectionSnapshot | undefined;
    if (result && result.selection) {
      selectionOverride = this.editor.selection.applySelectionPatch({ patch: result.selection });
    }
    return {
      command,
      previousSelection,
      sceneId: result?.tracks ? before?.id : undefined,
      ...(selectionOverride ? { selectionOverride } : {}),
      ...(ripple ? {} : { unrippled: true as const }),
    };
  }

  /**
   * The one write of a command's tracks, after its other changes: its returned tracks (or the
   * scene's own, for a command that changed none), rippled against the same scene's tracks before it
   * when ripple is on and the command runs with it, then through the reactors; written only when
   * that differs from what the scene holds.
   */
  private writeTracks(before: SceneTracks | undefined, returned: SceneTracks | undefined, ripple: boolean): void {
    const current = this.editor.scenes.getActiveSceneOrNull()?.tracks;
    let next = returned ?? current;
    if (!next) return;
    if (ripple && this.editor.isRippleEnabled && before && returned) {
      const adjustments = computeRippleAdjustments({ beforeTracks: before, afterTracks: next });
      if (adjustments.length > 0) next = applyRippleAdjustments({ tracks: next, adjustments });
    }
    for (const reactor of this.reactors) next = reactor(next);
    if (returned || next !== current) this.editor.timeline.updateTracks(next);
  }
}
