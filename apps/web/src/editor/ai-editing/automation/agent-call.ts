/**
 * One agent call in the page, from its arrival to its answer: the project it is bound to (the one its
 * projectId names, else the one open as it arrived), when its caller stops waiting for the answer
 * (and the signal that says it has, once the engine answered its time limit), the tracks as it
 * arrived (the room rule's ground, room.ts) and what it has committed so far. A call the engine's
 * scheduler took arrived when the page noted it (call-arrival.ts); one without a note (called
 * otherwise) arrives as it reaches the editor's gate. Every change of a call goes through `commit`
 * (call-store.ts, the one commit): into its own project only, inside a gate turn that lasts until
 * the change is stored, answered only once stored or taken back whole. A call given up by its
 * caller commits nothing more. When its project is no longer open, a call of several steps is
 * refused with `project_mismatch` (`commit`), its message saying what it stored where; nothing
 * lands in the project now open, and the call never answers as if what did not happen had. A step
 * whose store fails is taken back and the call refused with the storage code, its message saying
 * which of its steps were stored before, which stay.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { agentWaitMs, ProjectChangedError } from '@/editor/core/interaction';
import { StorageUnavailableError } from '@/editor/storage/storage-failure';
import type { SceneTracks } from '@/model/timeline/types';
import { sceneTracks, takeArrival, type CallArrival } from './call-arrival';
import { commitCall, type CommitOptions } from './call-store';
import { isRecord } from './input';

/**
 * What the desktop engine tells the page of a call it runs: the page must have answered by
 * `answerBy` (ms since the epoch); `arrival`, when the page noted the call's arrival, is that note;
 * `signal`, when given, is aborted once the engine has answered the call (its time limit) or its
 * caller gave up: from then on nothing of the call may land.
 */
export interface CallRoad {
  readonly answerBy: number;
  readonly arrival?: unknown;
  readonly signal?: AbortSignal;
}

const isSignal = (value: unknown): value is AbortSignal =>
  isRecord(value) && typeof value.aborted === 'boolean' && typeof (value as { addEventListener?: unknown }).addEventListener === 'function';

/** The road the engine passed beside a call's arguments, when it passed one. */
export function roadOf(value: unknown): CallRoad | undefined {
  if (!isRecord(value) || typeof value.answerBy !== 'number' || !Number.isFinite(value.answerBy)) return undefined;
  return {
    answerBy: value.answerBy,
    ...(value.arrival === undefined ? {} : { arrival: value.arrival }),
    ...(isSignal(value.signal) ? { signal: value.signal } : {}),
  };
}

/** The code of a call whose caller stopped waiting (the engine answered its time limit) before it committed. */
export const CALL_ABANDONED_CODE = 'call_abandoned';

/** A call given up by its caller reached a commit: nothing of it lands. */
export class CallAbandonedError extends Error {
  readonly code = CALL_ABANDONED_CODE;
  readonly name = 'AbortError';
  constructor(method: string, step: string) {
    super(`${method}: its caller stopped waiting for the answer, so ${step} was not made; nothing of it lands later.`);
  }
}

/** The project a call's arguments name, when they name one (a non-empty projectId). */
export function namedProject(args: unknown): string | undefined {
  const id = isRecord(args) ? args.projectId : undefined;
  return typeof id === 'string' && id !== '' ? id : undefined;
}

type CallEditor = Pick<EditorCore, 'project' | 'scenes' | 'interaction'> & Partial<Pick<EditorCore, 'command' | 'save' | 'services'>>;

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
    arrival: CallArrival | null,
    /** Aborted once the call's caller stopped waiting (see `CallRoad.signal`). */
    readonly signal: AbortSignal | null = null,
  ) {
    this.ground = arrival ? arrival.ground : sceneTracks(editor);
    const open = editor.project.getActiveOrNull()?.metadata;
    this.projectName = arrival ? arrival.projectName : open && open.id === projectId ? open.name : undefined;
    this.boundOnArrival = arrival !== null;
  }

  /** Whether the call was bound when the page noted its arrival, before its turn (see call-arrival.ts). */
  readonly boundOnArrival: boolean;

  /**
   * The call in its turn: bound to the project its arguments name, else to the one open as it
   * arrived. It arrived as the page noted it (the road's `arrival`; a note of another project than
   * the named one is not its ground), else now.
   */
  static arriving(editor: CallEditor, method: string, args?: unknown, road?: CallRoad): AgentCall {
    const named = namedProject(args);
    const arrival = takeArrival(editor, road?.arrival);
    const answerBy = road?.answerBy ?? null;
    const signal = road?.signal ?? null;
    if (arrival && (named === undefined || named === arrival.projectId)) return new AgentCall(editor, method, arrival.projectId, answerBy, arrival, signal);
    return new AgentCall(editor, method, named ?? editor.project.getActiveOrNull()?.metadata.id ?? null, answerBy, null, signal);
  }

  /** Whether the call's caller has stopped waiting for it: nothing more of it may land. */
  isAbandoned(): boolean {
    return this.signal?.aborted === true;
  }

  /** Refuses the call when its caller has stopped waiting; `step` names what it was about to make. */
  ensureWanted(step: string): void {
    if (this.isAbandoned()) throw new CallAbandonedError(this.method, step);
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
   * Commits `change` into the call's project through the one commit (call-store.ts): made in a gate
   * turn (waiting for the person's operation in flight at most `waitMs`) that lasts until it is
   * stored, then answered; when storing fails its steps are taken back and the storage code thrown.
   * Refused, changing nothing, when the project is no longer open (the gate's refusal, which says
   * nothing was changed) or the caller stopped waiting. For a call that commits once.
   */
  async commitWhole<T>(what: string, change: () => T, options: CommitOptions = {}): Promise<T> {
    const result = await commitCall(this.editor as EditorCore, this, what, change, options);
    this.stored.push(what);
    this.ground = sceneTracks(this.editor);
    return result;
  }

  /**
   * A step of a call of several, through the one commit as `commitWhole`; `what` names it in the
   * call's record of what it stored. When the project is no longer open the call is refused saying
   * which of its steps were stored where; when the step's store fails (the step taken back) the
   * storage code stands, its message saying which steps were stored before it, which stay.
   */
  async commit<T>(what: string, change: () => T, options: CommitOptions = {}): Promise<T> {
    try {
      return await this.commitWhole(what, change, options);
    } catch (error) {
      if (error instanceof ProjectChangedError) throw this.refusal(`${what} was not stored`);
      if (error instanceof StorageUnavailableError && this.stored.length > 0) throw this.storeRefusal(error, what);
      throw error;
    }
  }

  /** The storage refusal of a step (`what`) after earlier steps of the call were stored: the same code, saying what stays stored where. */
  private storeRefusal(error: StorageUnavailableError, what: string): StorageUnavailableError {
    return new StorageUnavailableError(
      error.code,
      `${error.message} ${this.method}: ${what} was not stored and nothing of it stays. ` +
        `Stored in ${this.ownName()} before the store failed: ${this.stored.join('; ')}.`,
      { cause: error },
    );
  }

  /** The call's project as its answers name it: the id, and the name it had as the call arrived. */
  private ownName(): string {
    return `project ${this.projectId ?? '(none)'}${this.projectName ? ` ("${this.projectName}")` : ''}`;
  }

  /** The refusal of the call because its project is no longer open (`outcome`: what became of its step): what was stored where. */
  refusal(outcome: string): ProjectChangedError {
    const open = this.editor.project.getActiveOrNull()?.metadata.id ?? null;
    const own = this.ownName();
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
}
