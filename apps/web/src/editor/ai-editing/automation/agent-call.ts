/**
 * One agent call in the page, from its arrival at the editor's gate to its answer: the project it is
 * bound to (the one its projectId names, else the one open as it arrived), when its caller stops
 * waiting for the answer, the tracks as it arrived (the room rule's ground, room.ts) and what it has
 * committed so far. Every commit of a call that takes several steps goes through `commit`: into its
 * own project only, inside a gate turn. When that project is no longer open, the call is refused
 * with `project_mismatch`, its message saying what it stored where; nothing lands in the project now
 * open, and the call never answers as if what did not happen had.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { agentWaitMs, ProjectChangedError } from '@/editor/core/interaction';
import type { SceneTracks } from '@/model/timeline/types';
import { isRecord } from './input';

/** What the desktop engine tells the page of a call it runs: the page must have answered by `answerBy` (ms since the epoch). */
export interface CallRoad {
  readonly answerBy: number;
}

/** The road the engine passed beside a call's arguments, when it passed one. */
export function roadOf(value: unknown): CallRoad | undefined {
  return isRecord(value) && typeof value.answerBy === 'number' && Number.isFinite(value.answerBy) ? { answerBy: value.answerBy } : undefined;
}

/** The project a call's arguments name, when they name one (a non-empty projectId). */
export function namedProject(args: unknown): string | undefined {
  const id = isRecord(args) ? args.projectId : undefined;
  return typeof id === 'string' && id !== '' ? id : undefined;
}

type CallEditor = Pick<EditorCore, 'project' | 'scenes' | 'interaction'>;

export class AgentCall {
  /** The tracks of each scene as the call arrived, renewed after each of its own commits. */
  private ground: Map<string, SceneTracks>;
  private readonly stored: string[] = [];
  private readonly projectName: string | undefined;

  private constructor(
    private readonly editor: CallEditor,
    readonly method: string,
    readonly projectId: string | null,
    readonly answerBy: number | null,
  ) {
    this.ground = this.tracksNow();
    const open = editor.project.getActiveOrNull()?.metadata;
    this.projectName = open && open.id === projectId ? open.name : undefined;
  }

  /** A call arriving now: bound to the project its arguments name, else to the open one. */
  static arriving(editor: CallEditor, method: string, args?: unknown, road?: CallRoad): AgentCall {
    const projectId = namedProject(args) ?? editor.project.getActiveOrNull()?.metadata.id ?? null;
    return new AgentCall(editor, method, projectId, road?.answerBy ?? null);
  }

  /** How long the call may still wait at the gate (see `agentWaitMs`). */
  waitMs(): number {
    return agentWaitMs(this.answerBy);
  }

  /** Whether the call's project is the open one. */
  isOpen(): boolean {
    return this.editor.project.getActiveOrNull()?.metadata.id === this.projectId;
  }

  /**
   * The active scene's tracks as the call arrived, or as its own last commit left them: what the
   * call was planned against. Null when that scene was not there then.
   */
  groundTracks(): SceneTracks | null {
    const scene = this.editor.scenes.getActiveSceneOrNull();
    return scene ? (this.ground.get(scene.id) ?? null) : null;
  }

  /** Refuses the call when its project is no longer open; `step` names what it was about to make. */
  ensureOpen(step: string): void {
    if (!this.isOpen()) throw this.refusal(`it stopped before ${step}`);
  }

  /**
   * Commits `change` into the call's project, inside a gate turn (waiting for the person's operation
   * in flight at most `waitMs`); `what` names it in the call's record of what it stored. Refused,
   * changing nothing, when the project is no longer open.
   */
  async commit<T>(what: string, change: () => T): Promise<Awaited<T>> {
    let result: Awaited<T>;
    try {
      result = await this.editor.interaction.agentTurn({ projectId: this.projectId, limitMs: this.waitMs() }, change);
    } catch (error) {
      throw error instanceof ProjectChangedError ? this.refusal(`${what} was not stored`) : error;
    }
    this.stored.push(what);
    this.ground = this.tracksNow();
    return result;
  }

  /** The refusal of the call because its project is no longer open (`outcome`: what became of its step): what was stored where. */
  refusal(outcome: string): ProjectChangedError {
    const open = this.editor.project.getActiveOrNull()?.metadata.id ?? null;
    const own = `project ${this.projectId ?? '(none)'}${this.projectName ? ` ("${this.projectName}")` : ''}`;
    const done =
      this.stored.length > 0
        ? `Stored in ${own} before it was left: ${this.stored.join('; ')}.`
        : `Nothing of the call was stored in ${own}.`;
    return new ProjectChangedError(
      this.projectId,
      open,
      `${this.method}: ${own} is no longer open (${open ? `project ${open} is` : 'no project is'}), so ${outcome}. ${done} ` +
        `Nothing was stored in ${open ? `project ${open}` : 'any other project'}.`,
    );
  }

  private tracksNow(): Map<string, SceneTracks> {
    return new Map(this.editor.scenes.getScenes().map((scene) => [scene.id, scene.tracks]));
  }
}
