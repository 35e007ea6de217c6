/**
 * The one gate between what the person is doing in the open project and what an agent does to it.
 *
 * Every operation of the person's is registered here from its start to its end, bound to the project
 * it started in:
 * - a gesture, from press to release: a timeline element, trim, keyframe, bookmark or volume-line
 *   drag, a drag on the preview (move, scale, rotate, mask handles), a curve handle, a number
 *   field's or a colour control's scrub. It is a preview session (`openSession`, preview-session.ts):
 *   the one way to show a change of the project before it is committed, so a gesture cannot preview
 *   without being registered. Escape, the bound, a switch and a window that loses focus cancel it;
 * - typing into a field while keys keep coming: each input an open draft notes (drafts.ts) keeps it in
 *   flight until `TYPING_PAUSE_MS` pass without another, the draft typed into closes (its field is
 *   unmounted), or no draft is open any more;
 * - media taken in by a drop, a paste or 导入 (`beginIntake`), from the drop to the last element
 *   placed and its bytes stored (each file's probe and store bounded, media/intake-bounds.ts).
 *
 * An agent's write into the open project (`agentTurn`, `agentChange`) and an agent's create or open
 * (the project lifecycle, through `whenIdle`) wait here while an operation of the open project is in
 * flight, for at most `AGENT_WAIT_MS`, and never past what the call's caller waits (`agentWaitMs`);
 * a call bound to another project than the open one is refused before it waits, as are calls refused
 * by checks that need no project (automation/agent-gate-checks.ts). 退出项目 passes here as a switch
 * does. Past that bound the agent's act goes on, and the person's
 * operation is ended visibly only when the act changes what it holds: an agent's write ends a gesture
 * it waited out at its first change (the command manager calls `beforeChange`), cancelled with the
 * person told, and a write refused before any change ends nothing; typing is simply no longer waited
 * for (what the drafts hold still follows their own rules); media being taken in keep coming and land
 * by their own rule, all of them in the project they came in with, or none. An operation an agent's
 * call has waited out once holds no agent's call back again for the rest of its life (a gesture until
 * it ends, typing until it pauses, an intake until it ends). A switch that has passed the gate gives the
 * open project up (`giveWay`): media still coming into it land nowhere (those that landed already
 * are stored with their bytes before its last save, `mediaStored`); 退出项目 also holds agents'
 * writes until it has closed the project (they are then refused). A released gesture has
 * written its one step when a wait ends, so it stands before the agent's act. An agent's call lands in
 * the project it is bound to (`agentTurn`'s `projectId`: the one open when it arrived, by default as
 * it reaches the gate): when another is open, or opened while it waited, it is refused
 * (`project_mismatch`) before it changes anything. An agent's turn that commits a change
 * (`agentCommit`, automation/call-store.ts) lasts until the change is stored: the person's writes
 * made meanwhile wait and land right after it, in order (held-writes.ts), so a store that fails
 * takes back the agent's steps, the newest, and nothing of the person's.
 */
import type { TProjectSettings } from '@/model/project/types';
import type { SceneTracks } from '@/model/timeline/types';
import { HeldWrites } from './held-writes';
import { PreviewSessions, type PreviewSession, type SessionEditor, type SessionEnd, type SessionKind } from './preview-session';

/** Typing counts as under way until this long has passed without an input. */
export const TYPING_PAUSE_MS = 600;
/** The longest an agent's act waits for the person's operation in flight. */
export const AGENT_WAIT_MS = 10_000;
/** The code of an agent's call refused because the open project changed while it waited. */
export const PROJECT_MISMATCH_CODE = 'project_mismatch';

/**
 * How long an agent's call may wait at the gate: `AGENT_WAIT_MS`, or less when its caller wants the
 * answer sooner (`answerBy`, ms since the epoch; absent: no such limit); never below 0.
 */
export function agentWaitMs(answerBy?: number | null, now: number = Date.now()): number {
  if (answerBy === undefined || answerBy === null) return AGENT_WAIT_MS;
  return Math.max(0, Math.min(AGENT_WAIT_MS, answerBy - now));
}
/** The notice of a gesture an agent's write had to cancel once it had waited its bound. */
export const AGENT_WRITE_CANCELLED_TEXT = 'AI 代理修改了项目，未完成的拖动已取消';

/** An agent's call found another project open than the one open when it reached the gate. */
export class ProjectChangedError extends Error {
  readonly code = PROJECT_MISMATCH_CODE;
  /** `message`, when given, says what the call stored where before it was refused. */
  constructor(
    readonly expected: string | null,
    readonly open: string | null,
    message = `The open project changed while the call waited (expected ${expected ?? '(none)'}, open ${open ?? '(none)'}); nothing was changed.`,
  ) {
    super(message);
  }
}

/** What the gate reads of the editor, and how it tells the person. */
export interface GateReaders {
  activeProjectId(): string | null;
  tell?(text: string): void;
}

/** What the gate's preview sessions need of the editor beyond its readers (preview-session.ts). */
export type GateEditor = GateReaders & Partial<Omit<SessionEditor, 'activeProjectId'>>;

/** Media being taken in: bound to the project they came in with until `end`. */
export interface Intake {
  readonly projectId: string | null;
  /** Whether that project is still the open one and has not been given up by a switch. */
  isCurrent(): boolean;
  /**
   * Whether media may land now (`isCurrent`), once a switch that gave the project up is decided:
   * while one (or 退出项目) is under way this waits until it opened the next project or closed this
   * one (false), or failed, the project staying open (true).
   */
  mayLand(): Promise<boolean>;
  /** The bytes of a medium that landed are being stored (`store` settles when they are, or the medium was taken back out). */
  storing(store: Promise<unknown>): void;
  /** The last element is placed and its bytes stored (or nothing was kept). Ending twice does nothing. */
  end(): void;
}

/** Which kinds of the open project's operations are in flight. */
export interface InFlight {
  gesture: boolean;
  typing: boolean;
  intake: boolean;
}

/** A switch's hold on the open project it is leaving (`giveWay`). */
export interface GivingWay {
  /** The switch opened the next project: the intakes it cut stay cut. */
  gone(): void;
  /** The switch failed and the project stays open: its intakes may land again. */
  stay(): void;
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
type RegistrationKind = 'gesture' | 'panel' | 'draft';

interface Registration extends Waited {
  kind: RegistrationKind;
  projectId: string | null;
}

interface IntakeState extends Waited {
  projectId: string | null;
  /** Given up by a switch: lands nowhere. */
  cut: boolean;
  /** The stores of its media that landed (`Intake.storing`). */
  stores: Promise<unknown>[];
}

export class InteractionManager {
  private readonly cancellers = new Map<() => void, Registration>();
  private typing: (Waited & { projectId: string | null; timer: ReturnType<typeof setTimeout> }) | null = null;
  private readonly intakes = new Map<Intake, IntakeState>();
  /** Writes of media bytes begun outside an intake (`mediaWrite`), by project, until each settles. */
  private readonly mediaWrites = new Map<Promise<unknown>, string>();
  private readonly waiters = new Set<() => void>();
  /** Agents' changes being written (`agentTurn`, `agentChange`). */
  private agentChanging = 0;
  /** Told around each agent's change (`watchAgentChanges`). */
  private readonly agentWatchers = new Set<() => () => void>();
  /** The project a switch past the gate is leaving: media that begin coming into it meanwhile are cut at once. */
  private leaving: { projectId: string; holdsAgents: boolean; decided: Promise<void> } | null = null;

  /** The open preview sessions: every preview of the project is one of them, registered here. */
  private readonly sessions: PreviewSessions;
  /** The person's writes held while an agent's change is being stored (held-writes.ts). */
  private readonly held: HeldWrites;

  constructor(private readonly readers: GateEditor = { activeProjectId: () => null }) {
    this.held = new HeldWrites({ activeProjectId: () => readers.activeProjectId(), isAgentChanging: () => this.agentChanging > 0 });
    this.sessions = new PreviewSessions({
      activeProjectId: () => readers.activeProjectId(),
      committedTracks: () => readers.committedTracks?.() ?? null,
      committedSettings: () => readers.committedSettings?.() ?? null,
      // Stryker disable next-line OptionalChaining: a gate without an editor's writeStep has no committed tracks or settings either, so no release of it writes
      writeStep: (change) => readers.writeStep?.(change),
      previewChanged: () => readers.previewChanged?.(),
      whenWritable: (write, drop) => this.held.run(write, drop),
    });
  }

  /**
   * Whether a write of the person's made now must wait: an agent's change is being stored and this
   * is not that change. The command manager holds every step then (see `whenWritable`).
   */
  holdsWrites(): boolean {
    return this.held.holds();
  }

  /**
   * Runs a write of the person's now or, while an agent's change is being stored, right after its
   * store has answered, in the order such writes came (see held-writes.ts); one of a project no
   * longer open by then is dropped (`drop` is told). Answers whether it ran now. A write that reads
   * what it made (the marks around a step, an id it placed) goes through here whole.
   */
  whenWritable(write: () => void, drop?: () => void): boolean {
    return this.held.run(write, drop);
  }

  /** `whenWritable`, answering what `write` answers once it has run. */
  writeSoon<T>(write: () => T): Promise<T> {
    return this.held.later(write);
  }

  /** Settles once no agent's change is being stored and the writes that waited for it are applied. */
  agentStored(): Promise<void> {
    return this.held.whenFree();
  }

  /**
   * Opens a preview session: the person's operation on the open project, registered here from now
   * until it is released or cancelled (preview-session.ts), and the one way to show a change of the
   * project before it is committed. A `gesture` session holds agents back while it is open (up to
   * the bound) and ends, cancelled, when the editor's cancel action runs (Escape), when the gate's
   * bound runs out under an agent's change, at a switch, and when the window loses focus (its
   * release will never come); a `draft` session ends with its field or menu. `onEnd` is told how
   * it ended, once.
   */
  openSession({ kind = 'gesture', onEnd }: { kind?: SessionKind; onEnd?: (how: SessionEnd) => void } = {}): PreviewSession {
    let unregisterCanceller = () => {};
    let stopWatching = () => {};
    const session = this.sessions.begin({
      kind,
      onEnd,
      unregister: () => {
        stopWatching();
        unregisterCanceller();
      },
    });
    unregisterCanceller = this.register(() => session.cancel(), kind === 'gesture' ? 'gesture' : 'draft');
    if (kind === 'gesture' && typeof window !== 'undefined') {
      // A window that loses focus mid-press never sees the release: the gesture ends there, cancelled.
      const lost = () => session.cancel();
      window.addEventListener('blur', lost);
      // Stryker disable next-line ArrowFunction,StringLiteral: a listener left behind cancels a session that has ended, which does nothing
      stopWatching = () => window.removeEventListener('blur', lost);
    }
    return session;
  }

  /** The committed tracks with what the open sessions of the open project show over them. */
  previewTracks(committed: SceneTracks): SceneTracks {
    return this.sessions.tracks(committed);
  }

  /** The committed settings with what the open sessions of the open project show over them. */
  previewSettings(committed: TProjectSettings): TProjectSettings {
    return this.sessions.settings(committed);
  }

  /** Whether an open session of the open project shows anything. */
  isPreviewing(): boolean {
    return this.sessions.isPreviewing();
  }

  /**
   * Registers a canceller, bound to the open project; the answer unregisters it. `gesture: false`
   * marks an open panel's (the graph editor's), which nobody waits for. A change shown before it
   * is committed is not a canceller's: it is a preview session's (`openSession`).
   */
  registerCanceller({ fn, gesture = true }: { fn: () => void; gesture?: boolean }): () => void {
    return this.register(fn, gesture ? 'gesture' : 'panel');
  }

  private register(fn: () => void, kind: RegistrationKind): () => void {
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

  /** Media start coming into the open project. */
  beginIntake(): Intake {
    const projectId = this.readers.activeProjectId();
    // Stryker disable next-line ArrayDeclaration: a stand-in among the stores settles at once, as no store does
    const state: IntakeState = { projectId, cut: this.leaving !== null && this.leaving.projectId === projectId, stores: [] };
    const intake: Intake = {
      projectId,
      isCurrent: () => !state.cut && this.readers.activeProjectId() === projectId,
      mayLand: async () => {
        const leaving = this.leaving;
        if (state.cut && leaving && leaving.projectId === projectId) await leaving.decided;
        return intake.isCurrent();
      },
      storing: (store) => void state.stores.push(store),
      end: () => {
        if (this.intakes.delete(intake)) this.settle();
      },
    };
    this.intakes.set(intake, state);
    return intake;
  }

  /**
   * A switch has passed the gate and the open project gives way to the next: media still coming into
   * it (and any that begin before the switch ends) land nowhere, so none of them lands after the
   * switch's last save of it.
   */
  giveWay({ holdAgents = false }: { holdAgents?: boolean } = {}): GivingWay {
    const projectId = this.readers.activeProjectId();
    if (projectId === null) return { gone: () => {}, stay: () => {} };
    let decide = () => {};
    const leaving = { projectId, holdsAgents: holdAgents, decided: new Promise<void>((resolve) => (decide = resolve)) };
    this.leaving = leaving;
    const cut = () => [...this.intakes.values()].filter((i) => i.projectId === projectId);
    for (const i of cut()) i.cut = true;
    const end = (stay: boolean) => {
      // Landings waiting for this switch look again (one replaced by a later hold finds itself cut by that).
      decide();
      if (this.leaving !== leaving) return;
      this.leaving = null;
      if (stay) for (const i of cut()) i.cut = false;
      this.settle();
    };
    return { gone: () => end(false), stay: () => end(true) };
  }

  /**
   * Settles once the bytes of every medium that landed in the open project and is still being stored
   * (`Intake.storing`, `mediaWrite`) are stored, or refused and the medium taken back out, and every
   * undone medium's bytes deleted (`mediaWrite`), including writes begun while it waits; each is bounded
   * (media/intake-bounds.ts). A switch's last save waits for this, so no project is stored holding a
   * clip whose medium is not.
   */
  async mediaStored(): Promise<void> {
    const open = this.readers.activeProjectId();
    const writes = () => [
      ...[...this.intakes.values()].filter((i) => i.projectId === open).flatMap((i) => i.stores),
      ...[...this.mediaWrites].filter(([, projectId]) => projectId === open).map(([write]) => write),
    ];
    // A write begun meanwhile (an undo or a redo while it waits) is waited for as well.
    for (let waited = new Set<unknown>(), now = writes(); now.some((w) => !waited.has(w)); now = writes()) {
      waited = new Set(now);
      await Promise.allSettled(now);
    }
  }

  /**
   * A write of a medium's bytes into `projectId` that no intake holds (a redo's store of a medium
   * whose bytes its undo deleted, the undo's deletion), settled only once the medium is stored or
   * taken back out: `mediaStored` waits for it until it settles. The writer bounds it (as an
   * intake's stores are, media/intake-bounds.ts); it is never an operation agents wait for.
   */
  mediaWrite(projectId: string, write: Promise<unknown>): void {
    this.mediaWrites.set(write, projectId);
    const done = () => void this.mediaWrites.delete(write);
    void write.then(done, done);
  }

  /** The open project's operations in flight, by kind (beyond what an agent's call under way has waited out). */
  inFlight(): InFlight {
    const open = this.readers.activeProjectId();
    const holds = (op: Waited & { projectId: string | null }) => op.projectId === open && !op.waitedOut;
    let gesture = false;
    for (const r of this.cancellers.values()) if (r.kind === 'gesture' && holds(r)) gesture = true;
    let intake = false;
    for (const i of this.intakes.values()) if (!i.cut && holds(i)) intake = true;
    return { gesture, typing: this.typing !== null && holds(this.typing), intake };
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

  /**
   * Whether an agent's write may run now: nothing of the person's is in flight and no 退出项目 past
   * the gate (`giveWay` with `holdAgents`) is storing the open project, whose last save it would miss.
   */
  isOpenToAgents(): boolean {
    return !this.holdsAgents() && !this.held.isHolding() && this.isIdle();
  }

  private holdsAgents(): boolean {
    return this.leaving?.holdsAgents === true;
  }

  private whenClear(limitMs: number, clear: () => boolean): Promise<boolean> {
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

  /**
   * An agent's write into the open project passes the gate, then `change` runs as the agent's
   * change, in the same turn (so nothing of the person's starts in between). It is refused at once,
   * without waiting, with a `ProjectChangedError` when the open project is not `projectId` (by
   * default the one open as it arrived), and again after the wait when another opened meanwhile.
   * The turn waits while an operation of the person's is in flight, at most `limitMs` (see
   * `agentWaitMs`); what it then waited out holds no agent back again, and a gesture among it ends
   * at an agent's first change. While 退出项目 past the gate stores the open project it waits,
   * beyond `limitMs`, until that has ended (and is then refused when the project was closed).
   * Answers what `change` answers.
   */
  async agentTurn<T>({ projectId = this.readers.activeProjectId(), limitMs = AGENT_WAIT_MS }: { projectId?: string | null; limitMs?: number }, change: () => T): Promise<Awaited<T>> {
    this.refuseUnlessOpen(projectId);
    // Another agent's change being stored is waited for first: the person's bound counts from here.
    while (this.held.isHolding()) await this.held.whenFree();
    if (!(await this.whenClear(limitMs, () => !this.holdsAgents() && this.isIdle()))) this.markWaitedOut();
    // 退出项目 storing the open project is not waited out: it closes it within its own limits; nor is
    // another agent's change being stored, which stays the newest until its store has answered.
    while (this.holdsAgents() || this.held.isHolding()) {
      if (this.holdsAgents()) await this.whenClear(Infinity, () => !this.holdsAgents());
      else await this.held.whenFree();
    }
    this.refuseUnlessOpen(projectId);
    return await this.changing(change);
  }

  /**
   * An agent's turn (`agentTurn`) that lasts until its change is stored: from `change` on, the
   * person's writes are held (`whenWritable`) until the answer's `release`, which applies them in
   * order. The caller stores the change, or takes its own steps back (they are the newest), and then
   * releases; `change` throwing releases at once.
   */
  agentCommit<T>(opts: { projectId?: string | null; limitMs?: number }, change: () => T): Promise<{ result: T; release: () => void }> {
    const held = () => {
      const release = this.held.begin();
      try {
        return { result: change(), release };
      } catch (error) {
        release();
        throw error;
      }
    };
    // With nothing in flight the change is made at once, in the caller's turn.
    if (this.isOpenToAgents() && (opts.projectId === undefined || opts.projectId === this.readers.activeProjectId())) {
      try {
        return Promise.resolve(this.changing(held));
      } catch (error) {
        return Promise.reject(error);
      }
    }
    return this.agentTurn(opts, held);
  }

  /** An agent's act that found the gate idle runs at once, as the agent's change (see `agentTurn`). */
  agentChange<T>(change: () => T): T {
    return this.changing(change);
  }

  private refuseUnlessOpen(projectId: string | null): void {
    const open = this.readers.activeProjectId();
    if (open !== projectId) throw new ProjectChangedError(projectId, open);
  }

  /**
   * A change is about to be written (the command manager calls this before every command). Within an
   * agent's change, the gestures its act waited out end now, and the person is told.
   */
  beforeChange(): void {
    if (this.agentChanging > 0 && this.runCancellers((r) => r.kind === 'gesture' && r.waitedOut === true)) this.readers.tell?.(AGENT_WRITE_CANCELLED_TEXT);
  }

  /** The editor's cancel action: ends every gesture and open panel (a field's preview ends with its field); answers whether there was any. */
  cancel(): boolean {
    return this.runCancellers((r) => r.kind !== 'draft');
  }

  /** Cancels the gestures under way (open panels stay); answers whether there was any. */
  cancelGestures(): boolean {
    return this.runCancellers((r) => r.kind === 'gesture');
  }

  /**
   * Watches agents' changes: `watch` runs as the synchronous part of each starts (one nested in
   * another is part of it), and the function it answers once that part has run. Answers the unwatch.
   */
  watchAgentChanges(watch: () => () => void): () => void {
    this.agentWatchers.add(watch);
    return () => void this.agentWatchers.delete(watch);
  }

  /** Runs the synchronous part of an agent's change, within which `beforeChange` ends what was waited out. */
  private changing<T>(change: () => T): T {
    const ends = this.agentChanging === 0 ? [...this.agentWatchers].map((watch) => watch()) : [];
    this.agentChanging += 1;
    try {
      return change();
    } finally {
      this.agentChanging -= 1;
      for (const end of ends) end();
    }
  }

  /** The open project's operations in flight now are waited out. */
  private markWaitedOut(): void {
    const open = this.readers.activeProjectId();
    for (const op of [...this.cancellers.values(), ...this.intakes.values()]) if (op.projectId === open) op.waitedOut = true;
    if (this.typing?.projectId === open) this.typing.waitedOut = true;
  }

  private runCancellers(which: (r: Registration) => boolean): boolean {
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
  private settle(): void {
    for (const check of [...this.waiters]) check();
  }
}
