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
 *
 * This file holds the agents' side (their turns, the commit that holds the person's writes, the
 * cancel of what they waited out) and the preview sessions' registration; the record of the
 * person's operations and the waits for them are in operations-in-flight.ts, media coming in and a
 * switch's giving way in media-intakes.ts.
 */
import type { TProjectSettings } from '@/model/project/types';
import type { SceneTracks } from '@/model/timeline/types';
import { HeldWrites } from './held-writes';
import { OperationsInFlight } from './operations-in-flight';
import { PreviewSessions, type PreviewSession, type SessionEditor, type SessionEnd, type SessionKind } from './preview-session';

export { TYPING_PAUSE_MS, type InFlight } from './operations-in-flight';
export type { GivingWay, Intake } from './media-intakes';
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

/**
 * The gate: the person's operations in flight (operations-in-flight.ts, media-intakes.ts) and,
 * here, the agents' turns that wait for them, the preview sessions and the person's writes held
 * while an agent's change is being stored.
 */
export class InteractionManager extends OperationsInFlight {
  /** Agents' changes being written (`agentTurn`, `agentChange`). */
  private agentChanging = 0;
  /** Told around each agent's change (`watchAgentChanges`). */
  private readonly agentWatchers = new Set<() => () => void>();
  /** The open preview sessions: every preview of the project is one of them, registered here. */
  private readonly sessions: PreviewSessions;
  /** The person's writes held while an agent's change is being stored (held-writes.ts). */
  private readonly held: HeldWrites;

  constructor(protected override readonly readers: GateEditor = { activeProjectId: () => null }) {
    super(readers);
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
   * Whether an agent's write may run now: nothing of the person's is in flight and no 退出项目 past
   * the gate (`giveWay` with `holdAgents`) is storing the open project, whose last save it would miss.
   */
  isOpenToAgents(): boolean {
    return !this.holdsAgents() && !this.held.isHolding() && this.isIdle();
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
}
