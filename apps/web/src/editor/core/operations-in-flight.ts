/**
 * The person's operations in flight on the open project, as the gate (interaction.ts) records them,
 * and the waits for them to end.
 *
 * Each is registered from its start to its end, bound to the project it started in: a gesture, an
 * open panel's canceller or a field's or menu's preview (`register`: a preview session registers
 * itself through it); typing while keys keep coming (`noteTyping`, until `TYPING_PAUSE_MS` pass
 * without another input or no draft is open any more); media coming in (media-intakes.ts). What an
 * agent's call has waited its bound out for (`markWaitedOut`) holds agents back no more until it
 * ends: a gesture until its release or cancel, typing until it pauses, an intake until it ends.
 */
import { MediaIntakes, type GivingWay, type Intake } from './media-intakes';

/** Typing counts as under way until this long has passed without an input. */
export const TYPING_PAUSE_MS = 600;

/** Which kinds of the open project's operations are in flight. */
export interface InFlight {
  gesture: boolean;
  typing: boolean;
  intake: boolean;
}

/** What an agent's call has waited out its bound for holds agents back no more until it ends. */
interface Waited {
  waitedOut?: boolean;
}

/**
 * What is registered: a gesture under way (a drag, a trim, a scrub: agents wait for it), an open
 * panel's canceller (the graph editor's: nobody waits for it), or a field's or a menu's preview
 * (`draft`: it ends with its field or menu, never by the editor's cancel action).
 */
export type RegistrationKind = 'gesture' | 'panel' | 'draft';

export interface Registration extends Waited {
  kind: RegistrationKind;
  projectId: string | null;
}

export class OperationsInFlight {
  private readonly cancellers = new Map<() => void, Registration>();
  private typing: (Waited & { projectId: string | null; timer: ReturnType<typeof setTimeout> }) | null = null;
  private readonly waiters = new Set<() => void>();
  private readonly media: MediaIntakes;

  constructor(protected readonly readers: { activeProjectId(): string | null }) {
    this.media = new MediaIntakes({ activeProjectId: () => readers.activeProjectId(), settle: () => this.settle() });
  }

  /**
   * Registers a canceller, bound to the open project; the answer unregisters it. `gesture: false`
   * marks an open panel's (the graph editor's), which nobody waits for. A change shown before it
   * is committed is not a canceller's: it is a preview session's (`openSession`).
   */
  registerCanceller({ fn, gesture = true }: { fn: () => void; gesture?: boolean }): () => void {
    return this.register(fn, gesture ? 'gesture' : 'panel');
  }

  protected register(fn: () => void, kind: RegistrationKind): () => void {
    this.cancellers.set(fn, { kind, projectId: this.readers.activeProjectId() });
    return () => {
      if (this.cancellers.delete(fn)) this.settle();
    };
  }

  /** Whether anything is registered (a gesture, an open panel, a field's or menu's preview). */
  isActive(): boolean {
    return this.cancellers.size > 0;
  }

  /** Whether a gesture (not only an open panel or a field's preview) is registered. */
  hasGesture(): boolean {
    for (const { kind } of this.cancellers.values()) if (kind === 'gesture') return true;
    return false;
  }

  /** An input reached an open draft: typing is under way until it pauses. */
  noteTyping(): void {
    const projectId = this.readers.activeProjectId();
    const waitedOut = this.typing?.projectId === projectId && this.typing.waitedOut;
    if (this.typing) clearTimeout(this.typing.timer);
    const timer = setTimeout(() => this.endTyping(), TYPING_PAUSE_MS);
    this.typing = { projectId, timer, waitedOut };
  }

  /** Typing is over (it paused, or no draft is open any more). */
  endTyping(): void {
    if (!this.typing) return;
    clearTimeout(this.typing.timer);
    this.typing = null;
    this.settle();
  }

  /** Media start coming into the open project (media-intakes.ts). */
  beginIntake(): Intake {
    return this.media.begin();
  }

  /**
   * A switch has passed the gate and the open project gives way to the next: media still coming into
   * it (and any that begin before the switch ends) land nowhere, so none of them lands after the
   * switch's last save of it. `holdAgents` (退出项目's): agents' writes wait until the hold ends.
   */
  giveWay(options?: { holdAgents?: boolean }): GivingWay {
    return this.media.giveWay(options);
  }

  /**
   * Settles once every medium that landed in the open project is stored with its bytes or taken
   * back out, and every media write of it (`mediaWrite`) has settled, those begun meanwhile too
   * (media-intakes.ts). A switch's last save waits for this.
   */
  mediaStored(): Promise<void> {
    return this.media.stored();
  }

  /**
   * A write of a medium's bytes into `projectId` that no intake holds (an undo's deletion, a redo's
   * store), which `mediaStored` waits for until it settles; never an operation agents wait for.
   */
  mediaWrite(projectId: string, write: Promise<unknown>): void {
    this.media.write(projectId, write);
  }

  /** The open project's operations in flight, by kind (beyond what an agent's call under way has waited out). */
  inFlight(): InFlight {
    const open = this.readers.activeProjectId();
    const holds = (op: Waited & { projectId: string | null }) => op.projectId === open && !op.waitedOut;
    let gesture = false;
    for (const r of this.cancellers.values()) if (r.kind === 'gesture' && holds(r)) gesture = true;
    return { gesture, typing: this.typing !== null && holds(this.typing), intake: this.media.inFlight(open) };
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
    return this.whenClear(limitMs, () => this.isIdle());
  }

  /** The editor's cancel action: ends every gesture and open panel (a field's preview ends with its field); answers whether there was any. */
  cancel(): boolean {
    return this.runCancellers((r) => r.kind !== 'draft');
  }

  /** Cancels the gestures under way (open panels stay); answers whether there was any. */
  cancelGestures(): boolean {
    return this.runCancellers((r) => r.kind === 'gesture');
  }

  /** Whether 退出项目 past the gate (`giveWay` with `holdAgents`) is storing the open project. */
  protected holdsAgents(): boolean {
    return this.media.holdsAgents();
  }

  /** Resolves true once `clear` holds (looked at whenever an operation ends), or false after `limitMs`. */
  protected whenClear(limitMs: number, clear: () => boolean): Promise<boolean> {
    if (clear()) return Promise.resolve(true);
    if (limitMs <= 0) return Promise.resolve(false);
    return new Promise((resolve) => {
      const check = () => {
        if (!clear()) return;
        this.waiters.delete(check);
        clearTimeout(timer);
        resolve(true);
      };
      const timer =
        limitMs === Infinity
          ? undefined
          : setTimeout(() => {
              this.waiters.delete(check);
              resolve(false);
            }, limitMs);
      this.waiters.add(check);
    });
  }

  /** The open project's operations in flight now are waited out. */
  protected markWaitedOut(): void {
    const open = this.readers.activeProjectId();
    for (const op of this.cancellers.values()) if (op.projectId === open) op.waitedOut = true;
    this.media.markWaitedOut(open);
    if (this.typing?.projectId === open) this.typing.waitedOut = true;
  }

  /** Ends, cancelled, what `which` picks of the registered; answers whether there was any. */
  protected runCancellers(which: (r: Registration) => boolean): boolean {
    const pending = [...this.cancellers].filter(([, r]) => which(r)).map(([fn]) => fn);
    if (pending.length === 0) return false;
    for (const fn of pending) this.cancellers.delete(fn);
    for (const fn of pending) {
      try {
        fn();
        // Stryker disable next-line BlockStatement,StringLiteral: only the log of a canceller that failed; the others are cancelled either way
      } catch (error) {
        console.error('Cancelling an interaction failed:', error);
      }
    }
    this.settle();
    return true;
  }

  /** Something ended: the waiters see whether the gate is open now. */
  protected settle(): void {
    for (const check of [...this.waiters]) check();
  }
}
