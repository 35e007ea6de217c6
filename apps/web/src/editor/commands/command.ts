import type { EditorSelectionPatch } from '@/editor/selection/types';
import type { TProjectSettings, TScene } from '@/model/project/types';
import type { ElementRef, MediaAsset, SceneTracks } from '@/model/timeline/types';
import { commandView, type CommandEditor, type CommandTarget } from './command-editor';

/** The next scene list, and the scene to make active (absent: the one active now, if still listed). */
export interface ScenesChange {
  readonly scenes: ReadonlyArray<TScene>;
  readonly activeSceneId?: string;
}

/** The active project's next settings and the time it changed. */
export interface SettingsChange {
  readonly settings: TProjectSettings;
  readonly updatedAt: Date;
}

/**
 * What a command changed, which whoever runs it writes once (see `applyCommand`): the selection to
 * set, the active project's settings, the media list, the scene list and the active scene's next
 * tracks. A command writes none of these itself.
 */
export interface CommandResult {
  readonly selection?: EditorSelectionPatch;
  readonly settings?: SettingsChange;
  readonly assets?: ReadonlyArray<MediaAsset>;
  readonly scenes?: ScenesChange;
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

  /**
   * Takes the step back whole, as if it had never been made (an agent's change its store refused,
   * `CommandManager.withdraw`): its undo, and what an undo keeps on purpose (the canvas a first clip
   * set, a frame rate a medium raised) given back too.
   */
  withdraw(editor: CommandEditor): CommandResult | void {
    return this.undo(editor);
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

/**
 * Writes a command's settings, media and scenes, in that order; the tracks are the runner's to
 * write, after the scenes they belong to.
 */
export function writeCommandChange(editor: CommandTarget, result: CommandResult | void): void {
  if (!result) return;
  if (result.settings) {
    const project = editor.project.getActiveOrNull();
    if (project) {
      const { settings, updatedAt } = result.settings;
      editor.project.setActiveProject({ project: { ...project, settings, metadata: { ...project.metadata, updatedAt } } });
      editor.project.markDirty();
    }
  }
  if (result.assets) editor.media.setAssets({ assets: result.assets });
  if (result.scenes) editor.scenes.setScenes(result.scenes);
}

/** Runs a command outside the history: its change is written at once, without ripple or reactors. */
export function applyCommand(editor: CommandTarget, command: Command): CommandResult | void {
  const result = command.execute(commandView(editor));
  writeCommandChange(editor, result);
  if (result?.tracks) editor.timeline.updateTracks(result.tracks);
  return result;
}

/** What the commands of a running batch returned so far; emptied when the batch ends. */
interface Stage {
  change: Omit<CommandResult, 'selection'>;
}

/**
 * The editor as a command inside a batch sees it: holding what the commands before it returned.
 * Once the batch has ended the view reads the editor itself.
 */
function stagedView(editor: CommandEditor, stage: Stage): CommandEditor {
  const activeScene = (): TScene | null => {
    const { scenes, tracks } = stage.change;
    const current = editor.scenes.getActiveSceneOrNull();
    if (!scenes && !tracks) return current;
    const list = scenes?.scenes ?? editor.scenes.getScenes();
    const id = scenes?.activeSceneId ?? current?.id;
    const scene = list.find((s) => s.id === id) ?? null;
    return scene && tracks ? { ...scene, tracks } : scene;
  };
  return {
    services: editor.services,
    // Managers keep their methods on their prototypes: each is named here, not spread.
    scenes: {
      getActiveSceneOrNull: activeScene,
      getScenes: () => {
        const { scenes, tracks } = stage.change;
        const list = scenes?.scenes ?? editor.scenes.getScenes();
        const active = tracks ? activeScene() : null;
        return active ? list.map((s) => (s.id === active.id ? active : s)) : list;
      },
    },
    project: {
      getActiveOrNull: () => {
        const project = editor.project.getActiveOrNull();
        const staged = stage.change.settings;
        if (!project || !staged) return project;
        return { ...project, settings: staged.settings, metadata: { ...project.metadata, updatedAt: staged.updatedAt } };
      },
    },
    media: {
      getAssets: () => stage.change.assets ?? editor.media.getAssets(),
    },
  };
}

/**
 * Several commands that undo as one step. Each sees what the ones before it returned; the batch
 * returns, for each kind of change, the last one any of them returned.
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

  withdraw(editor: CommandEditor): CommandResult | void {
    return this.each(editor, [...this.commands].reverse(), (command, staged) => command.withdraw(staged));
  }

  private each(
    editor: CommandEditor,
    commands: ReadonlyArray<Command>,
    step: (command: Command, staged: CommandEditor) => CommandResult | void,
  ): CommandResult | void {
    let change: CommandResult = {};
    const stage: Stage = { change };
    const view = stagedView(editor, stage);
    try {
      for (const command of commands) {
        const result = step(command, view);
        if (!result) continue;
        change = {
          selection: result.selection ?? change.selection,
          settings: result.settings ?? change.settings,
          assets: result.assets ?? change.assets,
          scenes: result.scenes ?? change.scenes,
          // A scene list returned after tracks were staged carries those tracks.
          tracks: result.tracks ?? (result.scenes ? undefined : change.tracks),
        };
        stage.change = change;
      }
    } finally {
      stage.change = {};
    }
    const returned = defined(change);
    return Object.keys(returned).length > 0 ? returned : undefined;
  }
}

function defined(result: CommandResult): CommandResult {
  return Object.fromEntries(Object.entries(result).filter(([, value]) => value !== undefined)) as CommandResult;
}
