// The order in which the desktop engine runs the calls it takes: writes one at a time in the order
// taken, reads beside them, no read of the current project during a project switch, a write
// behind a switch that opened nothing refused (it was meant for that switch's project), a projectId
// and a list beyond its bound refused as soon as the call is taken, calls the desktop gave up on
// skipped, each write's arrival noted by the page (the project it is bound to, its room). Built into
// the engine script with the fallback bridge (engine-parts.ts); the engine gives it the bridge, the
// time limits, the posting of answers and the status reports.
import { BRIDGE_METHODS, type BridgeMethodRow } from './bridge-methods.generated';
import { checkArgumentLists } from './list-bounds';
import { PROJECT_MISMATCH_CODE } from '@/editor/core/interaction';

export interface TakenCall {
  call_id: string;
  method: string;
  args?: unknown;
}

type Bridge = Record<string, unknown>;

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
  /** Races `running` against the method's call limit; `progressOf` extends it while progress goes on. */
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
}

export { PROJECT_MISMATCH_CODE };
export const PROJECT_NOT_FOUND_CODE = 'project_not_found';
export const INVALID_PROJECT_ID_CODE = 'invalid_project_id';
export const UNKNOWN_METHOD_CODE = 'unknown_method';
const MAX_REMEMBERED_CANCELS = 256;

const ROWS = new Map<string, BridgeMethodRow>(BRIDGE_METHODS.map((row) => [row.name, row]));

export function methodRow(method: string): BridgeMethodRow | undefined {
  return ROWS.get(method);
}

/** A method that may change something: every one the table does not mark as a read. */
const isWrite = (method: string) => (ROWS.get(method)?.access ?? 'read') === 'write';
/** A write that makes another project current (createProject, openProject). */
const switchesProject = (method: string) => isWrite(method) && ROWS.get(method)?.project === 'choose';
/** A read of the current project (a snapshot, its summary, its validation). */
const readsCurrentProject = (method: string) => ROWS.get(method)?.access === 'read' && ROWS.get(method)?.project === 'current';

function codedError(message: string, code: string): Error {
  return Object.assign(new Error(message), { code });
}

const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);

/** The projectId a call names for a method of the current project; undefined when there is none (absent, null or ""). */
function wantedProject(method: string, args: unknown): unknown {
  if (ROWS.get(method)?.project !== 'current' || !isRecord(args)) return undefined;
  const wanted = args.projectId;
  return wanted === null || wanted === '' ? undefined : wanted;
}

const isProjectRefusal = (error: unknown) =>
  isRecord(error) && [PROJECT_MISMATCH_CODE, PROJECT_NOT_FOUND_CODE, INVALID_PROJECT_ID_CODE].includes(error.code as string);

/**
 * The projectId a call names, checked against the bridge's current project before the method runs:
 * resolves when the call may go on; rejects with a code when the id is no string, names no stored
 * project, or names a stored project that is not the current one.
 */
export async function checkCallProject(bridge: Bridge | null, method: string, args: unknown): Promise<void> {
  const wanted = wantedProject(method, args);
  if (wanted === undefined) return;
  if (typeof wanted !== 'string') {
    throw codedError(`projectId must be the id of a project, a string (got ${JSON.stringify(wanted)}); the call was not run.`, INVALID_PROJECT_ID_CODE);
  }
  const current = await (bridge!.getCurrentProject as () => unknown)();
  const currentId = isRecord(current) && typeof current.id === 'string' ? current.id : null;
  if (currentId === wanted) return;
  const listed = await (bridge!.listProjects as () => unknown)();
  if (!Array.isArray(listed) || !listed.some((p) => isRecord(p) && p.id === wanted)) {
    throw codedError(`Project not found: ${wanted}`, PROJECT_NOT_FOUND_CODE);
  }
  throw codedError(`${method} target project mismatch: expected ${currentId ?? '(none)'}, got ${wanted}`, PROJECT_MISMATCH_CODE);
}

/** The page answers a call this long before its caller stops waiting, so the answer can still be posted. */
export const ANSWER_MARGIN_MS = 2_000;

/**
 * When the page must have answered a call of `method` taken at `takenAt` (ms since the epoch): the
 * shorter of the method's MCP wait and its HTTP route's wait, counted from the take, less
 * `ANSWER_MARGIN_MS`; null for a method the table does not know.
 */
export function answerBy(method: string, takenAt: number): number | null {
  const row = ROWS.get(method);
  if (!row) return null;
  const waits = [row.nativeWait, row.routeWait].filter((wait): wait is number => typeof wait === 'number' && wait > 0);
  return waits.length > 0 ? takenAt + Math.min(...waits) * 1000 - ANSWER_MARGIN_MS : null;
}

/** What a write is given beside its arguments. */
interface Road {
  /** See `answerBy`: how long the page may let the write wait for the person. */
  answerBy: number;
  /** The page's note of the write's arrival (`noteArrival`), when it made one. */
  arrival?: unknown;
}

/**
 * Calls the method as its table row says: dotted names on the namespace object; "ok" methods answer
 * without waiting. A write is given its road beside its arguments.
 */
function executeBridgeMethod(bridge: Bridge, method: string, args: Record<string, unknown>, road: Road | null = null): unknown {
  const row = ROWS.get(method);
  const dot = method.indexOf('.');
  if (!row) {
    // The caller named a method this bridge does not have: a refusal of its input, not a page failure.
    if (dot >= 0) throw codedError(`未知命名空间: ${method.split('.')[0]}`, UNKNOWN_METHOD_CODE);
    throw codedError(`未知 Bridge 方法: ${method}`, UNKNOWN_METHOD_CODE);
  }
  const owner = (dot >= 0 ? bridge[method.slice(0, dot)] : bridge) as Record<string, (...a: unknown[]) => unknown>;
  const name = dot >= 0 ? method.slice(dot + 1) : method;
  const running = road && (row.args === 'object' || row.args === 'none')
    ? owner[name](row.args === 'none' ? undefined : args, road)
    : row.args === 'none'
      ? owner[name]()
      : row.args === 'path'
        ? owner[name](args.path)
        : row.args === 'seconds'
          ? owner[name](args.seconds)
          : owner[name](args);
  if (row.answer === 'ok') {
    // Not awaited; a later rejection must not surface as an unhandled one.
    if (running && typeof (running as Promise<unknown>).then === 'function') (running as Promise<unknown>).then(undefined, () => {});
    return { ok: true };
  }
  return running;
}

interface QueuedWrite {
  call: TakenCall;
  started: boolean;
  answered: boolean;
  done: Promise<void> | null;
  /** Settles once the method has, or the write is over without it (`end`). */
  ended: Promise<void>;
  end(): void;
  /** Its method answered (for a switch: it opened the project it answers with); false while it runs, and for good when refused, timed out or skipped. */
  succeeded: boolean;
  /** The page's note of the write's arrival, or null. */
  arrival: Promise<unknown>;
  /** For a write of the current project naming none, the last switch ahead of it as it was taken: it is meant for the project that switch opens. */
  behind: QueuedWrite | null;
}

/** The refusal of a write whose switch ahead opened nothing (refused, failed, timed out or skipped). */
function switchMissed(call: TakenCall, behind: TakenCall): Error {
  return codedError(
    `${call.method} was not run: the ${behind.method} taken before it (callId ${behind.call_id}) did not open a project, ` +
      `and the call was meant for the project that switch would have opened. Nothing of the call was stored in any project.`,
    PROJECT_MISMATCH_CODE,
  );
}

export function createCallScheduler(host: SchedulerHost) {
  const cancelledIds: string[] = [];
  // When each call was taken: its caller's wait is counted from then.
  const takenAt = new WeakMap<TakenCall, number>();
  // The write being run ({callId, method} and the bridge it runs on).
  let runningCall: { callId: string; method: string; bridge: Bridge } | null = null;
  let writesDone: Promise<void> = Promise.resolve();
  const pendingWrites: QueuedWrite[] = [];
  // Reads of the current project never see a project half opened: they run while no switch does,
  // and a switch starts once the reads already running have ended; reads that come during a switch
  // run right after it, before the next switch starts.
  let switching = false;
  let readsRunning = 0;
  let readsWaiting: Array<() => void> = [];
  let switchWaiting: (() => void) | null = null;

  const cancelled = (callId: string) => cancelledIds.includes(callId);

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

  function enterRead(): Promise<void> {
    if (!switching) {
      readsRunning += 1;
      return Promise.resolve();
    }
    return new Promise((resolve) => readsWaiting.push(resolve));
  }

  function leaveRead(): void {
    readsRunning -= 1;
    if (readsRunning === 0 && switchWaiting) {
      const start = switchWaiting;
      switchWaiting = null;
      start();
    }
  }

  function enterSwitch(): Promise<void> {
    switching = true;
    if (readsRunning === 0) return Promise.resolve();
    return new Promise((resolve) => (switchWaiting = resolve));
  }

  function leaveSwitch(): void {
    switching = false;
    const admitted = readsWaiting;
    readsWaiting = [];
    readsRunning += admitted.length;
    admitted.forEach((resolve) => resolve());
  }

  /** Runs `run` inside the read/switch gate its method needs. */
  function gated<T>(method: string, run: () => Promise<T>): Promise<T> {
    if (readsCurrentProject(method)) return enterRead().then(run).finally(leaveRead);
    if (switchesProject(method)) return enterSwitch().then(run).finally(leaveSwitch);
    return run();
  }

  /** Runs `run` on the backend the front gives the method, or on the bridge itself when it is no front. */
  function onBackend<T>(bridge: Bridge, method: string, run: (backend: Bridge) => Promise<T>): Promise<T> {
    const front = host.front();
    return front && front.bridge === bridge ? front.serveCall(method, run) : run(bridge);
  }

  function runMethod(call: TakenCall, bridge: Bridge, args: Record<string, unknown>, arrival: unknown, turn?: QueuedWrite): Promise<unknown> {
    if (cancelled(call.call_id)) return Promise.reject(new Error(`Bridge 调用已取消: ${call.method}`));
    const write = isWrite(call.method);
    if (write) runningCall = { callId: call.call_id, method: call.method, bridge };
    host.running(call);
    let running: unknown;
    const due = write ? answerBy(call.method, takenAt.get(call) ?? Date.now()) : null;
    try {
      running = executeBridgeMethod(bridge, call.method, args, due === null ? null : arrival == null ? { answerBy: due } : { answerBy: due, arrival });
    } catch (error) {
      running = Promise.reject(error);
    }
    // Only the running write reports progress; a read has its plain limit.
    return host
      .limit(running, call.method, write ? runningProgress : null)
      .then((result) => {
        if (turn) turn.succeeded = true;
        return result;
      })
      .finally(() => {
        if (runningCall?.callId === call.call_id) runningCall = null;
        turn?.end();
      });
  }

  /** One call (a write in its `turn`); settles when it is finished, whatever happened to it. */
  function runCall(call: TakenCall, turn?: QueuedWrite): Promise<void> {
    const { method, call_id: callId } = call;
    if (cancelled(callId)) {
      host.warn(`跳过已取消的调用, callId=${callId}`);
      return Promise.resolve();
    }
    if (ROWS.get(method)?.answer === 'engine') return host.answerItself(call);
    // Its turn comes after the switch's has ended, so whether that switch opened a project is known.
    if (turn?.behind && !turn.behind.succeeded) return host.fail(call, switchMissed(call, turn.behind.call));
    host.waiting(call);
    const args = isRecord(call.args) ? call.args : {};
    return host
      .waitForBridge(method)
      .then((bridge) => {
        const run = (arrival: unknown) =>
          gated(method, () =>
            onBackend(bridge, method, (backend) => checkCallProject(backend, method, args).then(() => runMethod(call, backend, args, arrival, turn))),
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
      host
        .waitForBridge(call.method)
        .then((bridge) =>
          enterRead()
            .then(() => onBackend(bridge, call.method, (backend) => checkCallProject(backend, call.method, call.args)))
            .finally(leaveRead),
        );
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
   * against), asked of the bridge's `noteArrival` at once, or once the last project switch of an
   * agent's ahead of it has ended (the agent meant the project that switch opens; a person's
   * switch carries nothing forward). Behind a switch, the page's notes made before (the one as the
   * write was taken, then one as each earlier switch ended) are handed to the next: when the
   * switches left a project open that one of those notes is of (an open of the open project, a
   * create and then an open of the project the write was taken in), the agent planned against it as
   * it knew it then, not as the person's edits meanwhile left it. A switch refused (or timed out, or skipped) opened nothing: a write of the current project
   * naming none is then refused in its turn (`behind`); one naming its project, or a later switch,
   * keeps the ground it had before that switch, the note of the last switch ahead that opened a
   * project or, with none, the note made as it was taken, though the person opened another project
   * meanwhile. Null when the page notes none (no editor yet, the fallback).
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
    const bound = ROWS.get(call.method)?.project === 'current' && wantedProject(call.method, call.args) === undefined;
    const behind = bound ? (ahead.filter((other) => switchesProject(other.call.method)).pop() ?? null) : null;
    const write: QueuedWrite = { call, started: false, answered: false, done: null, ended, end, succeeded: false, arrival: noteArrival(call, ahead), behind };
    pendingWrites.push(write);
    refuseEarly(write, ahead);
    const finished = () => {
      end();
      pendingWrites.splice(pendingWrites.indexOf(write), 1);
    };
    writesDone = writesDone
      .then(() => {
        if (write.answered) return;
        write.started = true;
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
      if (ROWS.get(call.method)?.args !== 'none') {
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
     * The desktop stopped waiting for a call: one not yet started is skipped; the running one is
     * stopped where the page's bridge can stop it (an export).
     */
    cancel(callId: string): void {
      cancelledIds.push(callId);
      if (cancelledIds.length > MAX_REMEMBERED_CANCELS) cancelledIds.shift();
      const running = runningCall;
      if (!running || running.callId !== callId || typeof running.bridge.cancelCall !== 'function') return;
      host.warn(`调用已被取消，停止执行, callId=${callId}`);
      try {
        (running.bridge.cancelCall as (method: string) => unknown).call(running.bridge, running.method);
      } catch (error) {
        host.warn(`取消失败: ${String(error)}`);
      }
    },
    /** The write being run, with its progress (for the status reports). */
    runningCall(): { callId: string; method: string; progress: number | null } | null {
      return runningCall ? { callId: runningCall.callId, method: runningCall.method, progress: runningProgress() } : null;
    },
  };
}

export type CallScheduler = ReturnType<typeof createCallScheduler>;
