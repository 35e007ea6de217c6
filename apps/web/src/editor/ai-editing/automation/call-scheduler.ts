// The order in which the desktop engine runs the calls it takes: writes one at a time in the order
// taken, reads beside them, no read of the current project during a project switch (switch-gate.ts),
// a write naming no project bound to its own caller's switches and refused when its switch opened
// nothing or another caller's switch left another project open, a projectId and a list beyond its
// bound refused as soon as the call is taken, calls the desktop gave up on skipped or stopped, a
// write whose time limit answered stopped (its road's signal aborted) while the line moves on, and
// each write's arrival noted by the page (the project it is bound to, its room). Built into the
// engine script with the fallback bridge (engine-parts.ts); the engine gives it the bridge, the
// time limits, the posting of answers and the status reports.
import { checkArgumentLists } from './list-bounds';
import {
  answerBy,
  bindsToOpenProject,
  checkCallProject,
  codedError,
  executeBridgeMethod,
  isProjectRefusal,
  isRecord,
  isWrite,
  methodRow,
  PROJECT_MISMATCH_CODE,
  readsCurrentProject,
  switchesProject,
  wantedProject,
  type Bridge,
  type TakenCall,
} from './call-method';
import { createSwitchGate } from './switch-gate';

export {
  ANSWER_MARGIN_MS,
  answerBy,
  checkCallProject,
  INVALID_PROJECT_ID_CODE,
  methodRow,
  PROJECT_MISMATCH_CODE,
  PROJECT_NOT_FOUND_CODE,
  UNKNOWN_METHOD_CODE,
  type TakenCall,
} from './call-method';

/** The page's front, as the scheduler reaches it: the backend a call runs on is its choice. */
export interface CallFront {
  bridge: object;
  serveCall<T>(method: string, run: (backend: Bridge) => Promise<T>): Promise<T>;
}

/** What the engine does for the scheduler. */
export interface SchedulerHost {
  /** The window's bridge object, waited for within the method's ready limit. */
  waitForBridge(method: string): Promise<Bridge>;
  /** The document's front, when the page published one. */
  front(): CallFront | null;
  /**
   * Races `running` against the method's call limit; `progressOf` extends it while progress goes on.
   * Rejects when the limit answers for the call (the page's work may still be under way then).
   */
  limit(running: unknown, method: string, progressOf: (() => number | null) | null): Promise<unknown>;
  /** Before a call waits for the bridge (a log line and a report). */
  waiting(call: TakenCall): void;
  /** As its method starts on the bridge. */
  running(call: TakenCall): void;
  answer(call: TakenCall, result: unknown): Promise<void>;
  fail(call: TakenCall, error: unknown): Promise<void>;
  /** A call the engine answers itself (getCapabilities). */
  answerItself(call: TakenCall): Promise<void>;
  warn(text: string): void;
  /**
   * The project agents' calls land in now (the id of the project open in the page, null with none
   * open); undefined where the page cannot tell. Without it, a write behind another caller's switch
   * that opened a project is refused whatever project that was.
   */
  currentProject?(): string | null | undefined;
}

const MAX_REMEMBERED_CANCELS = 256;

/** Who sent a call; calls that name no caller are one caller among themselves. */
const callerOf = (call: TakenCall) => (typeof call.caller === 'string' ? call.caller : '');

interface QueuedWrite {
  call: TakenCall;
  started: boolean;
  answered: boolean;
  done: Promise<void> | null;
  /** Settles once the method has, or the write is over without it (`end`). */
  ended: Promise<void>;
  end(): void;
  /** Whether `ended` has settled. */
  over: boolean;
  /** Its method answered (for a switch: it opened the project it answers with); false while it runs, and for good when refused, timed out, cancelled or skipped. */
  succeeded: boolean;
  /** For a switch that succeeded: the id of the project it opened, from its answer. */
  opened: string | null;
  /** For a switch: the project open as its turn came (see `SchedulerHost.currentProject`). */
  from: string | null | undefined;
  /** The page's note of the write's arrival, or null. */
  arrival: Promise<unknown>;
  /** For a write of the current project naming none: the last switch of its own caller ahead of it as it was taken; it is meant for the project that switch opens. */
  behind: QueuedWrite | null;
  /** For such a write: the switches of other callers ahead of it after that one (or all, with none). */
  foreign: QueuedWrite[];
  /** For such a write with no switch of its own caller ahead: the project open as it was taken (the one open before a switch of another caller's then running). */
  takenIn: string | null | undefined;
}

/** The refusal of a write whose switch ahead opened nothing (refused, failed, timed out or skipped). */
function switchMissed(call: TakenCall, behind: TakenCall): Error {
  return codedError(
    `${call.method} was not run: the ${behind.method} taken before it (callId ${behind.call_id}) did not open a project, ` +
      `and the call was meant for the project that switch would have opened. Nothing of the call was stored in any project.`,
    PROJECT_MISMATCH_CODE,
  );
}

const projectText = (id: string | null | undefined) => (id === undefined ? 'the project open when it was taken' : id === null ? 'no project' : `project ${id}`);

/** The refusal of a write whose project another caller's switch ahead of it left (see `QueuedWrite.foreign`). */
function switchedByOther(call: TakenCall, by: QueuedWrite, bound: string | null | undefined, open: string | null | undefined): Error {
  return codedError(
    `${call.method} was not run: another agent's ${by.call.method} taken before it (callId ${by.call.call_id}) switched the open project ` +
      `to ${projectText(by.opened)}. A call that names no projectId acts only on the project its own caller last had open, ${projectText(bound)}, ` +
      `which is not open now (${open === undefined ? 'another project is' : open === null ? 'no project is' : `project ${open} is`}). ` +
      `Nothing of the call was stored in any project; name the project with projectId to say which one the call is for.`,
    PROJECT_MISMATCH_CODE,
  );
}

export function createCallScheduler(host: SchedulerHost) {
  const cancelledIds: string[] = [];
  // When each call was taken: its caller's wait is counted from then.
  const takenAt = new WeakMap<TakenCall, number>();
  // The write being run ({callId, method}, the bridge it runs on, and how to stop waiting for it).
  let runningCall: { callId: string; method: string; bridge: Bridge; stop(error: Error): void } | null = null;
  let writesDone: Promise<void> = Promise.resolve();
  const pendingWrites: QueuedWrite[] = [];
  const gate = createSwitchGate();

  const cancelled = (callId: string) => cancelledIds.includes(callId);
  const currentProject = () => host.currentProject?.();

  function runningProgress(): number | null {
    const callProgress = runningCall?.bridge.callProgress;
    if (!runningCall || typeof callProgress !== 'function') return null;
    try {
      const progress = callProgress.call(runningCall.bridge, runningCall.method);
      return typeof progress === 'number' && Number.isFinite(progress) ? progress : null;
    } catch {
      return null;
    }
  }

  /** Runs `run` inside the read/switch gate its method needs; a switch names its page work there. */
  function gated<T>(method: string, run: (holdFor?: (work: unknown) => void) => Promise<T>): Promise<T> {
    if (readsCurrentProject(method)) return gate.read(() => run());
    if (switchesProject(method)) return gate.switch(run);
    return run();
  }

  /** Runs `run` on the backend the front gives the method, or on the bridge itself when it is no front. */
  function onBackend<T>(bridge: Bridge, method: string, run: (backend: Bridge) => Promise<T>): Promise<T> {
    const front = host.front();
    return front && front.bridge === bridge ? front.serveCall(method, run) : run(bridge);
  }

  /**
   * Runs the method within its limit. A write is given its road, with a signal aborted once nobody
   * waits for it any more: its limit answered, its caller gave up (`cancel`), or it failed; the
   * line of writes then moves on, whatever of it the page still runs.
   */
  function runMethod(
    call: TakenCall,
    bridge: Bridge,
    args: Record<string, unknown>,
    arrival: unknown,
    turn?: QueuedWrite,
    holdFor?: (work: unknown) => void,
  ): Promise<unknown> {
    if (cancelled(call.call_id)) return Promise.reject(new Error(`Bridge 调用已取消: ${call.method}`));
    const write = isWrite(call.method);
    const stop = new AbortController();
    let stopWaiting: (error: Error) => void = () => {};
    const stopped = new Promise<never>((_resolve, reject) => (stopWaiting = reject));
    if (write) runningCall = { callId: call.call_id, method: call.method, bridge, stop: stopWaiting };
    host.running(call);
    let running: unknown;
    const due = write ? answerBy(call.method, takenAt.get(call) ?? Date.now()) : null;
    try {
      running = executeBridgeMethod(bridge, call.method, args, due === null ? null : { answerBy: due, ...(arrival == null ? {} : { arrival }), signal: stop.signal });
    } catch (error) {
      running = Promise.reject(error);
    }
    holdFor?.(running);
    // Only the running write reports progress; a read has its plain limit.
    return Promise.race([host.limit(running, call.method, write ? runningProgress : null), stopped])
      .then(
        (result) => {
          if (turn) {
            turn.succeeded = true;
            if (switchesProject(call.method)) turn.opened = isRecord(result) && typeof result.id === 'string' ? result.id : null;
          }
          return result;
        },
        (error: unknown) => {
          stop.abort(error);
          throw error;
        },
      )
      .finally(() => {
        if (runningCall?.callId === call.call_id) runningCall = null;
        turn?.end();
      });
  }

  /**
   * For a write of the current project naming none, in its turn: the refusal when a switch of
   * another caller's ahead of it opened a project and the project its own caller last had open is
   * not open now; null when it may run.
   */
  function otherCallersSwitch(turn: QueuedWrite): Error | null {
    const opened = turn.foreign.filter((other) => other.succeeded);
    if (opened.length === 0) return null;
    const bound = turn.behind ? turn.behind.opened : turn.takenIn;
    const now = currentProject();
    const open = now !== undefined ? now : opened[opened.length - 1].opened;
    if (bound !== undefined && open === bound) return null;
    const by = opened.filter((other) => other.opened !== bound).pop() ?? opened[opened.length - 1];
    return switchedByOther(turn.call, by, bound, now);
  }

  /** One call (a write in its `turn`); settles when it is finished, whatever happened to it. */
  function runCall(call: TakenCall, turn?: QueuedWrite): Promise<void> {
    const { method, call_id: callId } = call;
    if (cancelled(callId)) {
      host.warn(`跳过已取消的调用, callId=${callId}`);
      return Promise.resolve();
    }
    if (methodRow(method)?.answer === 'engine') return host.answerItself(call);
    // Its turn comes after the switches' ahead of it have ended, so whether each opened a project is known.
    if (turn?.behind && !turn.behind.succeeded) return host.fail(call, switchMissed(call, turn.behind.call));
    const switched = turn ? otherCallersSwitch(turn) : null;
    if (switched) return host.fail(call, switched);
    host.waiting(call);
    const args = isRecord(call.args) ? call.args : {};
    return host
      .waitForBridge(method)
      .then((bridge) => {
        const run = (arrival: unknown) =>
          gated(method, (holdFor) =>
            onBackend(bridge, method, (backend) => checkCallProject(backend, method, args).then(() => runMethod(call, backend, args, arrival, turn, holdFor))),
          );
        return turn ? turn.arrival.then(run) : run(null);
      })
      .then((result) => host.answer(call, result))
      .then(undefined, (error: unknown) => host.fail(call, error));
  }

  /**
   * A write naming a projectId is checked as soon as it is taken, as the reads are: a refusal is
   * answered then, without waiting for the writes ahead. When a switch ahead of the write will
   * change the current project, the check is made again once the last such switch has ended; when
   * a write ahead opens that very project, or a check passes, the write is checked in its turn.
   */
  function refuseEarly(write: QueuedWrite, ahead: QueuedWrite[]): void {
    const { call } = write;
    const wanted = wantedProject(call.method, call.args);
    if (wanted === undefined) return;
    const switches = ahead.filter((other) => switchesProject(other.call.method));
    if (switches.some((other) => isRecord(other.call.args) && other.call.args.id === wanted)) return;
    const checkNow = () =>
      host.waitForBridge(call.method).then((bridge) => gate.read(() => onBackend(bridge, call.method, (backend) => checkCallProject(backend, call.method, call.args))));
    const checked =
      typeof wanted === 'string'
        ? checkNow().then(() => {
            const last = switches[switches.length - 1];
            if (last && !write.started) return last.done!.then(checkNow);
          })
        : checkCallProject(null, call.method, call.args);
    checked.then(undefined, (error: unknown) => {
      if (write.started || !isProjectRefusal(error) || cancelled(call.call_id)) return;
      write.answered = true;
      return host.fail(call, error);
    });
  }

  /**
   * The page's note of a write's arrival (the project open then, the tracks it was planned
   * against), asked of the bridge's `noteArrival` at once, or once the last project switch ahead of
   * it (`ahead`: of its own caller's, for a write of the current project naming none) has ended
   * (the agent meant the project that switch opens; a person's switch carries nothing forward).
   * Behind a switch, the page's notes made before (the one as the write was taken, then one as each
   * earlier switch ended) are handed to the next: when the switches left a project open that one of
   * those notes is of (an open of the open project, a create and then an open of the project the
   * write was taken in), the agent planned against it as it knew it then, not as the person's edits
   * meanwhile left it. A switch refused (or timed out, or skipped) opened nothing: a write of the
   * current project naming none is then refused in its turn (`behind`); one naming its project, or a
   * later switch, keeps the ground it had before that switch, the note of the last switch ahead that
   * opened a project or, with none, the note made as it was taken, though the person opened another
   * project meanwhile. Null when the page notes none (no editor yet, the fallback).
   */
  function noteArrival(call: TakenCall, ahead: QueuedWrite[], earlier?: unknown): Promise<unknown> {
    const note = (bridge: Bridge) => {
      try {
        const noting = bridge.noteArrival as ((method: string, earlier?: unknown) => unknown) | undefined;
        if (typeof noting !== 'function') return null;
        return (earlier == null ? noting.call(bridge, call.method) : noting.call(bridge, call.method, earlier)) ?? null;
      } catch {
        return null;
      }
    };
    const switches = ahead.filter((other) => switchesProject(other.call.method));
    if (switches.length > 0) {
      // The note as taken counts only when made before a switch ended (a bridge late to load makes none).
      let taken: unknown = null;
      let ended = false;
      const front = host.front();
      if (front) taken = note(front.bridge as Bridge);
      else void host.waitForBridge(call.method).then((bridge) => void (ended || (taken = note(bridge))), () => {});
      // The note made as the last switch that opened a project ended, while later ones have not;
      // each is given every note made before it, the one as taken first.
      let opened: Promise<unknown> | null = null;
      const made: unknown[] = [];
      const noteAfter = (last: unknown) => {
        if (last != null) made.push(last);
        return noteArrival(call, [], [taken, ...made]);
      };
      for (const other of switches) {
        void other.ended.then(() => {
          ended = true;
          if (other.succeeded) opened = opened ? opened.then(noteAfter) : noteAfter(null);
        });
      }
      // Registered after the switches' own, so it runs once the last one's note is asked for.
      return switches[switches.length - 1].ended.then(() => opened ?? (taken ?? noteArrival(call, [], null)));
    }
    const front = host.front();
    return front ? Promise.resolve(note(front.bridge as Bridge)) : host.waitForBridge(call.method).then(note, () => null);
  }

  /** Puts a write at the end of the line of writes. */
  function queueWrite(call: TakenCall): void {
    let end!: () => void;
    const ended = new Promise<void>((resolve) => (end = resolve));
    const ahead = pendingWrites.slice();
    const bound = bindsToOpenProject(call);
    const own = bound ? ahead.filter((other) => callerOf(other.call) === callerOf(call)) : ahead;
    const behind = bound ? (own.filter((other) => switchesProject(other.call.method)).pop() ?? null) : null;
    const after = behind ? ahead.slice(ahead.indexOf(behind) + 1) : ahead;
    const foreign = bound ? after.filter((other) => switchesProject(other.call.method) && callerOf(other.call) !== callerOf(call)) : [];
    // Taken while another caller's switch runs: the project its caller saw is the one that switch started from.
    const switching = foreign.find((other) => other.started && !other.over);
    const takenIn = foreign.length === 0 || behind ? undefined : switching ? switching.from : currentProject();
    const write: QueuedWrite = {
      call,
      started: false,
      answered: false,
      done: null,
      ended,
      end: () => {
        write.over = true;
        end();
      },
      over: false,
      succeeded: false,
      opened: null,
      from: undefined,
      arrival: noteArrival(call, own),
      behind,
      foreign,
      takenIn,
    };
    pendingWrites.push(write);
    refuseEarly(write, ahead);
    const finished = () => {
      write.end();
      pendingWrites.splice(pendingWrites.indexOf(write), 1);
    };
    writesDone = writesDone
      .then(() => {
        if (write.answered) return;
        write.started = true;
        if (switchesProject(call.method)) write.from = currentProject();
        return runCall(call, write);
      })
      .then(finished, finished);
    write.done = writesDone;
  }

  return {
    /** Starts a taken call: a read at once, a write at the end of its line. */
    take(call: TakenCall): void {
      takenAt.set(call, Date.now());
      // A list beyond its bound is refused before the call waits for anything or does any work.
      if (methodRow(call.method)?.args !== 'none') {
        try {
          checkArgumentLists(call.method, call.args);
        } catch (error) {
          void host.fail(call, error);
          return;
        }
      }
      if (isWrite(call.method)) queueWrite(call);
      else void runCall(call);
    },
    /**
     * The desktop stopped waiting for a call: one not yet started is skipped; the running write is
     * answered as cancelled at once, its road's signal aborted (the page stops what it can and
     * stores nothing more of it), and the next write goes on.
     */
    cancel(callId: string): void {
      cancelledIds.push(callId);
      if (cancelledIds.length > MAX_REMEMBERED_CANCELS) cancelledIds.shift();
      const running = runningCall;
      if (!running || running.callId !== callId) return;
      host.warn(`调用已被取消，停止执行, callId=${callId}`);
      running.stop(new Error(`Bridge 调用已取消: ${running.method}`));
    },
    /** The write being run, with its progress (for the status reports). */
    runningCall(): { callId: string; method: string; progress: number | null } | null {
      return runningCall ? { callId: runningCall.callId, method: runningCall.method, progress: runningProgress() } : null;
    },
  };
}

export type CallScheduler = ReturnType<typeof createCallScheduler>;
