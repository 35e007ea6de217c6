// The command manager: runs commands, settles and writes what they return, and keeps the undo history.
import { equalData } from '@/base/utils/equal';
import { settleEditedTracks } from '@/model/ripple/settle';
import type { EditorSelectionSnapshot } from '@/editor/selection/types';
import type { SceneTracks } from '@/model/timeline/types';
import type { TScene } from '@/model/project/types';
import type { EditorSelectionPatch } from '@/editor/selection/types';
import { writeCommandChange, type Command, type CommandResult } from './command';
import { resultWithoutAssets } from './media/media-commands';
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
  /**
   * The gate between the person's operations and an agent's acts, told before every command runs.
   * While an agent's change is being stored, it holds every step run, pushed, undone or redone
   * outside that change, and applies them in order once the store has answered (core/held-writes.ts).
   */
  readonly interaction: { beforeChange(): void; holdsWrites?(): boolean; whenWritable?(write: () => void): boolean };
}

/**
 * How a command's tracks are written: "ripple" (ripple editing on) and "hold" (off) settle a
 * person's edit (`settleEditedTracks`: rippled, or not; never a lengthened element over a
 * neighbour); "asked" writes them exactly as returned (an agent's clips go where the agent asked).
 */
export type TracksSettling = 'ripple' | 'hold' | 'asked';

interface HistoryEntry {
  readonly command: Command;
  readonly previousSelection: EditorSelectionSnapshot;
  readonly selectionOverride?: EditorSelectionSnapshot;
  /** Pushed after it was applied by other means: its redo writes what it returns, as it was shown. */
  readonly pushed?: true;
  /** How it was settled when it ran; its redo is settled alike, whatever the ripple setting is then. */
  readonly settling: TracksSettling;
  /**
   * For a step that changed tracks (of the scene shown or, as a media removal does, of others), the
   * scene active when it ran: its undo and redo run there. Undefined for a step of the project's
   * settings, media or scene list alone.
   */
  readonly sceneId: string | undefined;
}

/** Where the history stood at a moment (opaque to callers): its length and newest step. */
export interface HistoryMark {
  readonly length: number;
  readonly top: unknown;
}

/**
 * Told after an undo or a redo from the history wrote its step: the step's command, and for a redo
 * where the history stood before it and after it was pushed again (the redone step).
 */
export type RerunWatcher = (command: Command, rerun: { how: 'undo' } | { how: 'redo'; from: HistoryMark; to: HistoryMark }) => void;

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
 * settings, media, scenes or next tracks); the manager writes it once, the tracks settled (rippled
 * with ripple editing on; a lengthened element never left over its neighbour) and passed through
 * the reactors, and a redo is settled as its step was. A command that changed nothing the project
 * holds (a split with nothing under the playhead, a field left unchanged) leaves no history entry,
 * so every undo step undoes something.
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
  /** Media taken back out of the open project (`leaveOut`) until the history is cleared. */
  private readonly leftOut = new Set<string>();
  private readonly rerunWatchers = new Set<RerunWatcher>();
  /** What commands see: the editor's readers only. */
  private readonly view: CommandEditor;

  constructor(private readonly editor: CommandManagerEditor) {
    this.view = commandView(editor);
  }

  /**
   * Runs the command and records it. With `ripple` false its tracks are written exactly as it
   * returns them, whatever the ripple setting (an agent's clips go where the agent asked, overlaps
   * included), and so are they on redo.
   */
  execute<T extends Command>({ command, ripple = true }: { command: T; ripple?: boolean }): T {
    if (this.heldBack(() => this.execute({ command, ripple }))) return command;
    // An agent's first change ends the gestures it has waited out, before anything is read for it.
    this.editor.interaction.beforeChange();
    const before = this.editedState();
    const settling: TracksSettling = !ripple ? 'asked' : this.editor.isRippleEnabled ? 'ripple' : 'hold';
    const entry = this.run(command, () => command.execute(this.view), settling);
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
    if (this.heldBack(() => this.push({ command }))) return;
    this.history.push({
      command,
      previousSelection: this.editor.selection.getSnapshot(),
      pushed: true,
      settling: 'asked',
      sceneId: this.activeSceneId(),
    });
    this.redoStack = [];
  }

  /** An undo or redo that throws leaves the entry where it was. */
  undo(): void {
    if (this.heldBack(() => this.undo())) return;
    const entry = this.history.at(-1);
    if (!entry) return;
    this.enterSceneOf(entry);
    const result = this.kept(entry.command.undo(this.view));
    this.history.pop();
    if (!this.strayTracks(entry, result)) {
      this.writeRaw(result);
      if (entry.selectionOverride) this.editor.selection.restoreSnapshot({ snapshot: entry.previousSelection });
      this.redoStack.push(entry);
    }
    this.tellRerun(entry.command, { how: 'undo' });
  }

  redo(): void {
    if (this.heldBack(() => this.redo())) return;
    const entry = this.redoStack.at(-1);
    if (!entry) return;
    this.enterSceneOf(entry);
    const from = this.mark();
    const redone = entry.pushed
      ? this.redoPushed(entry)
      : this.run(entry.command, () => entry.command.redo(this.view), entry.settling, entry);
    const index = this.redoStack.lastIndexOf(entry);
    if (index >= 0) this.redoStack.splice(index, 1);
    if (!redone) return;
    this.history.push(redone);
    this.tellRerun(entry.command, { how: 'redo', from, to: this.mark() });
  }

  /**
   * While an agent's change is being stored, a step of anyone else's waits until its store has
   * answered (`write` is the step, run then); answers whether it was held. A caller that reads
   * what its step made passes the gate whole (`interaction.whenWritable`).
   */
  private heldBack(write: () => void): boolean {
    const gate = this.editor.interaction;
    if (!gate.holdsWrites?.()) return false;
    gate.whenWritable?.(write);
    return true;
  }

  /** `watcher` hears every undo and redo from now on (see `RerunWatcher`); the answer stops it. */
  watchReruns(watcher: RerunWatcher): () => void {
    this.rerunWatchers.add(watcher);
    return () => void this.rerunWatchers.delete(watcher);
  }

  private tellRerun(command: Command, rerun: Parameters<RerunWatcher>[1]): void {
    for (const watcher of this.rerunWatchers) {
      try {
        watcher(command, rerun);
      } catch (error) {
        console.error('A watcher of undo and redo failed:', error);
      }
    }
  }

  /** The history as it stands now, for `withdraw`. */
  mark(): HistoryMark {
    return { length: this.history.length, top: this.history.at(-1) };
  }

  /**
   * Takes back the steps made between `from` and `to` (two marks), newest first, and drops them:
   * they leave no undo step and cannot be redone. Only when they are the newest steps (nothing came
   * after `to`) and the history below them is as it was at `from`; otherwise nothing is taken back
   * and the answer is false. A step whose undo throws ends it there (false).
   */
  withdraw(from: HistoryMark, to: HistoryMark): boolean {
    const below = from.length === 0 ? undefined : this.history[from.length - 1];
    if (below !== from.top || this.history.length !== to.length || this.history.at(-1) !== to.top || to.length < from.length) return false;
    while (this.history.length > from.length) {
      const entry = this.history.at(-1)!;
      this.enterSceneOf(entry);
      let result: CommandResult | void;
      try {
        result = this.kept(entry.command.withdraw(this.view));
      } catch (error) {
        console.error('Taking back a step failed:', error);
        return false;
      }
      this.history.pop();
      if (this.strayTracks(entry, result)) continue;
      this.writeRaw(result);
      if (entry.selectionOverride) this.editor.selection.restoreSnapshot({ snapshot: entry.previousSelection });
    }
    return true;
  }

  /**
   * Drops the steps made between `from` and `to` from the history without undoing them (their change
   * was taken out by other means), wherever they now stand; steps made since stay. One step undone
   * since is dropped from the redo stack instead, so it cannot be redone. Answers whether they were
   * still there to drop.
   */
  forget(from: HistoryMark, to: HistoryMark): boolean {
    const count = to.length - from.length;
    if (count <= 0) return false;
    if (this.history[to.length - 1] !== to.top) {
      const undone = count === 1 ? this.redoStack.findIndex((entry) => entry === to.top) : -1;
      if (undone >= 0) this.redoStack.splice(undone, 1);
      return undone >= 0;
    }
    this.history.splice(from.length, count);
    return true;
  }

  /**
   * From now until the history is cleared, no step run, undone or redone writes the medium or a clip
   * of it (the steps before and after its take-back captured it: an undo of a later paste would give
   * back the media list and tracks with it). For a medium whose bytes could not be stored.
   */
  leaveOut(assetId: string): void {
    this.leftOut.add(assetId);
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
    this.leftOut.clear();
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
    const result = this.kept(entry.command.redo(this.view));
    if (this.strayTracks(entry, result)) return null;
    this.writeRaw(result);
    return { ...entry, previousSelection: this.editor.selection.getSnapshot() };
  }
  /** Writes a change as it stands, without ripple or reactors (an undo, the redo of a pushed step). */
  private writeRaw(result: CommandResult | void): void {
    writeCommandChange(this.editor, result);
    if (result?.tracks) this.editor.timeline.updateTracks(result.tracks);
  }

  /** A step's change without the media left out and their clips. */
  private kept(result: CommandResult | void): CommandResult | void {
    return result && this.leftOut.size > 0 ? resultWithoutAssets(result, this.leftOut) : result;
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
  private run(command: Command, apply: () => CommandResult | void, settling: TracksSettling, redoOf?: HistoryEntry): HistoryEntry | null {
    const before = this.editor.scenes.getActiveSceneOrNull();
    const beforeScenes = new Map(this.editor.scenes.getScenes().map((s) => [s.id, s.tracks]));
    const previousSelection = this.editor.selection.getSnapshot();
    const result = this.kept(apply());
    if (redoOf && this.strayTracks(redoOf, result)) return null;
    const settled = this.settleScenes(result, beforeScenes, settling);
    writeCommandChange(this.editor, settled.result);
    const sameScene = before && before.id === this.activeSceneId();
    this.writeTracks(sameScene ? before.tracks : undefined, result?.tracks, settling);
    let selectionOverride: EditorSelectionSnapshot | undefined;
    if (result && result.selection) {
      selectionOverride = this.editor.selection.applySelectionPatch({ patch: result.selection });
    }
    const changedTracks = !!result?.tracks || settled.changedScenes;
    return {
      command,
      previousSelection,
      settling,
      sceneId: changedTracks ? before?.id : undefined,
      ...(selectionOverride ? { selectionOverride } : {}),
    };
  }

  /** A scene's next tracks as the step leaves them: settled against its tracks before, then through the reactors. */
  private finish(before: SceneTracks | undefined, after: SceneTracks, settling: TracksSettling): SceneTracks {
    let next = after;
    if (settling !== 'asked' && before) next = settleEditedTracks({ beforeTracks: before, afterTracks: next, ripple: settling === 'ripple' });
    for (const reactor of this.reactors) next = reactor(next);
    return next;
  }

  /**
   * A returned scene list with every scene whose tracks the step changed finished like the shown
   * scene's tracks, so a step that edits several scenes (a media removal) leaves each of them the
   * same whichever scene is shown and in whatever order its parts ran. `changedScenes` says whether
   * the step changed the tracks of any scene that was there before it.
   */
  private settleScenes(
    result: CommandResult | void,
    beforeScenes: ReadonlyMap<string, SceneTracks>,
    settling: TracksSettling,
  ): { result: CommandResult | void; changedScenes: boolean } {
    if (!result?.scenes) return { result, changedScenes: false };
    let changedScenes = false;
    let changed = false;
    const scenes = result.scenes.scenes.map((scene): TScene => {
      const before = beforeScenes.get(scene.id);
      if (!before || before === scene.tracks) return scene;
      changedScenes = true;
      const tracks = this.finish(before, scene.tracks, settling);
      if (tracks === scene.tracks) return scene;
      changed = true;
      return { ...scene, tracks };
    });
    return { result: changed ? { ...result, scenes: { ...result.scenes, scenes } } : result, changedScenes };
  }

  /**
   * The one write of a command's tracks, after its other changes: its returned tracks finished
   * against the same scene's tracks before it (or the scene's own through the reactors, for a
   * command that returned none); written only when that differs from what the scene holds.
   */
  private writeTracks(before: SceneTracks | undefined, returned: SceneTracks | undefined, settling: TracksSettling): void {
    const current = this.editor.scenes.getActiveSceneOrNull()?.tracks;
    if (returned) {
      this.editor.timeline.updateTracks(this.finish(before, returned, settling));
      return;
    }
    if (!current) return;
    let next = current;
    for (const reactor of this.reactors) next = reactor(next);
    if (next !== current) this.editor.timeline.updateTracks(next);
  }
}
