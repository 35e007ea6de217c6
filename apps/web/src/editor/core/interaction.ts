/**
 * The one gate between what the person is doing in the open project and what an agent does to it.
 *
 * Every operation of the person's is registered here from its start to its end, bound to the project
 * it started in:
 * - a gesture, from press to release: a timeline element, trim, keyframe or bookmark drag, a drag on
 *   the preview (move, scale, rotate, mask handles), a number field's or the colour picker's scrub.
 *   It registers its canceller (`registerCanceller`), which Escape runs too;
 * - typing into a field while keys keep coming: each input an open draft notes (drafts.ts) keeps it in
 *   flight until `TYPING_PAUSE_MS` pass without another, or no draft is open any more;
 * - media taken in by a drop, a paste or 导入 (`beginIntake`), from the drop to the last element
 *   placed and its bytes stored.
 *
 * An agent's write into the open project (`agentTurn`) and an agent's create or open (the project
 * lifecycle, through `whenIdle`) wait here while an operation of the open project is in flight, for
 * at most `AGENT_WAIT_MS`. Past that bound the person's operation is ended visibly and the agent's
 * act goes on: a gesture is cancelled and the person told; typing is simply no longer waited for
 * (what the drafts hold still follows their own rules); media being taken in keep coming and land by
 * their own rule, all of them in the project they came in with, or none. A released gesture has
 * written its one step when a wait ends, so it stands before the agent's act. An agent's call lands in
 * the project that was open when it reached the gate: when another opened while it waited, it is
 * refused (`project_mismatch`) before it changes anything.
 */

/** Typing counts as under way until this long has passed without an input. */
export const TYPING_PAUSE_MS = 600;
/** The longest an agent's act waits for the person's operation in flight. */
export const AGENT_WAIT_MS = 10_000;
/** The code of an agent's call refused because the open project changed while it waited. */
export const PROJECT_MISMATCH_CODE = 'project_mismatch';
/** The notice of a gesture an agent's write had to cancel once it had waited its bound. */
export const AGENT_WRITE_CANCELLED_TEXT = 'AI 代理修改了项目，未完成的拖动已取消';

/** An agent's call found another project open than the one open when it reached the gate. */
export class ProjectChangedError extends Error {
  readonly code = PROJECT_MISMATCH_CODE;
  constructor(expected: string | null, open: string | null) {
    super(`The open project changed while the call waited (expected ${expected ?? '(none)'}, open ${open ?? '(none)'}); nothing was changed.`);
  }
}

/** What the gate reads of the editor, and how it tells the person. */
export interface GateReaders {
  activeProjectId(): string | null;
  tell?(text: string): void;
}

/** Media being taken in: bound to the project they came in with until `end`. */
export interface Intake {
  readonly projectId: string | null;
  /** Whether that project is still the open one. */
  isCurrent(): boolean;
  /** The last element is placed and its bytes stored (or nothing was kept). Ending twice does nothing. */
  end(): void;
}

/** Which kinds of the open project's operations are in flight. */
export interface InFlight {
  gesture: boolean;
  typing: boolean;
  intake: boolean;
}

interface Registration {
  /** A gesture under way (a drag, a trim), rather than an open panel's canceller. */
  gesture: boolean;
  projectId: string | null;
}

export class InteractionManager {
  private readonly cancellers = new Map<() => void, Registration>();
  private typing: { projectId: string | null; timer: ReturnType<typeof setTimeout> } | null = null;
  private readonly intakes = new Set<Intake>();
  private readonly waiters = new Set<() => void>();

  constructor(private readonly readers: GateReaders = { activeProjectId: () => null }) {}

  /**
   * Registers a canceller, bound to the open project; the answer unregisters it. `gesture: false`
   * marks an open panel's (the graph editor's), which nobody waits for.
   */
  registerCanceller({ fn, gesture = true }: { fn: () => void; gesture?: boolean }): () => void {
    this.cancellers.set(fn, { gesture, projectId: this.readers.activeProjectId() });
    return () => {
      if (this.cancellers.delete(fn)) this.settle();
    };
  }

  /** Whether anything has a canceller registered. */
  isActive(): boolean {
    return this.cancellers.size > 0;
  }

  /** Whether a gesture (not only an open panel) has a canceller registered. */
  hasGesture(): boolean {
    for (const { gesture } of this.cancellers.values()) if (gesture) return true;
    return false;
  }

  /** An input reached an open draft: typing is under way until it pauses. */
  noteTyping(): void {
    if (this.typing) clearTimeout(this.typing.timer);
    const timer = setTimeout(() => this.endTyping(), TYPING_PAUSE_MS);
    this.typing = { projectId: this.readers.activeProjectId(), timer };
  }

  /** Typing is over (it paused, or no draft is open any more). */
  endTyping(): void {
    if (!this.typing) return;
    clearTimeout(this.typing.timer);
    this.typing = null;
    this.settle();
  }

  /** Media start coming into the open project. */
  beginIntake(): Intake {
    const projectId = this.readers.activeProjectId();
    const intake: Intake = {
      projectId,
      isCurrent: () => this.readers.activeProjectId() === projectId,
      end: () => {
        if (this.intakes.delete(intake)) this.settle();
      },
    };
    this.intakes.add(intake);
    return intake;
  }

  /** The open project's operations in flight, by kind. */
  inFlight(): InFlight {
    const open = this.readers.activeProjectId();
    let gesture = false;
    for (const r of this.cancellers.values()) if (r.gesture && r.projectId === open) gesture = true;
    let intake = false;
    for (const i of this.intakes) if (i.projectId === open) intake = true;
    return { gesture, typing: this.typing !== null && this.typing.projectId === open, intake };
  }

  isIdle(): boolean {
    const { gesture, typing, intake } = this.inFlight();
    return !gesture && !typing && !intake;
  }

  /**
   * Resolves true once no operation of the open project is in flight (at once when none is), or
   * false when one still is after `limitMs`. It resolves after the turn that ended the operation, so
   * what a release writes in that turn is written by then.
   */
  whenIdle(limitMs: number): Promise<boolean> {
    if (this.isIdle()) return Promise.resolve(true);
    return new Promise((resolve) => {
      const check = () => {
        if (!this.isIdle()) return;
        this.waiters.delete(check);
        clearTimeout(timer);
        resolve(true);
      };
      const timer = setTimeout(() => {
        this.waiters.delete(check);
        resolve(false);
      }, limitMs);
      this.waiters.add(check);
    });
  }

  /**
   * An agent's write into the open project passes the gate: it waits while an operation of the
   * person's is in flight (at most `limitMs`, then a gesture is cancelled and the person told), and
   * is refused with a `ProjectChangedError` when the open project is no longer `projectId` (by
   * default the one open as it arrived). Call it right before the write's synchronous
   * compute-and-change section, so nothing of the person's starts in between.
   */
  async agentTurn({ projectId = this.readers.activeProjectId(), limitMs = AGENT_WAIT_MS }: { projectId?: string | null; limitMs?: number } = {}): Promise<void> {
    if (!(await this.whenIdle(limitMs)) && this.cancelGestures()) this.readers.tell?.(AGENT_WRITE_CANCELLED_TEXT);
    const open = this.readers.activeProjectId();
    if (open !== projectId) throw new ProjectChangedError(projectId, open);
  }

  /** Runs and forgets every registered canceller; answers whether there was any. */
  cancel(): boolean {
    return this.runCancellers(() => true);
  }

  /** Cancels the gestures under way (open panels stay); answers whether there was any. */
  cancelGestures(): boolean {
    return this.runCancellers((r) => r.gesture);
  }

  private runCancellers(which: (r: Registration) => boolean): boolean {
    const pending = [...this.cancellers].filter(([, r]) => which(r)).map(([fn]) => fn);
    if (pending.length === 0) return false;
    for (const fn of pending) this.cancellers.delete(fn);
    for (const fn of pending) {
      try {
        fn();
      } catch (error) {
        console.error('Cancelling an interaction failed:', error);
      }
    }
    this.settle();
    return true;
  }

  /** Something ended: the waiters see whether the gate is open now. */
  private settle(): void {
    for (const check of [...this.waiters]) check();
  }
}
