// How the engine's scheduler (call-scheduler.ts) runs one call it took: skipped when cancelled,
// refused in its turn when its project was switched away (write-binding.ts), on the backend the
// page's front gives it, inside the read/switch gate its method needs (switch-gate.ts), its project
// checked, within its time limit; a write given its road, whose signal is aborted once nobody waits
// for it, and reported as the running call with its progress.
import {
  answerBy,
  checkCallProject,
  executeBridgeMethod,
  isRecord,
  isWrite,
  methodRow,
  readsCurrentProject,
  switchesProject,
  type Bridge,
  type TakenCall,
} from './call-method';
import type { SchedulerHost } from './scheduler-host';
import type { SwitchGate } from './switch-gate';
import { refusalInTurn, type QueuedWrite } from './write-binding';

/** The write being run: its method, the bridge it runs on, and how to stop waiting for it. */
export interface RunningWrite {
  callId: string;
  method: string;
  bridge: Bridge;
  stop(error: Error): void;
}

/** Runs `run` on the backend the front gives the method, or on the bridge itself when it is no front. */
export function onBackend<T>(host: Pick<SchedulerHost, 'front'>, bridge: Bridge, method: string, run: (backend: Bridge) => Promise<T>): Promise<T> {
  const front = host.front();
  return front && front.bridge === bridge ? front.serveCall(method, run) : run(bridge);
}

export function createCallRunner(
  host: SchedulerHost,
  { gate, cancelled, takenAt, currentProject }: {
    gate: SwitchGate;
    cancelled(callId: string): boolean;
    /** When each call was taken: its caller's wait is counted from then. */
    takenAt: WeakMap<TakenCall, number>;
    currentProject(): string | null | undefined;
  },
) {
  let runningCall: RunningWrite | null = null;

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

  return {
    /** One call (a write in its `turn`); settles when it is finished, whatever happened to it. */
    run(call: TakenCall, turn?: QueuedWrite): Promise<void> {
      const { method, call_id: callId } = call;
      if (cancelled(callId)) {
        host.warn(`跳过已取消的调用, callId=${callId}`);
        return Promise.resolve();
      }
      if (methodRow(method)?.answer === 'engine') return host.answerItself(call);
      // Its turn comes after the switches' ahead of it have ended, so whether each opened a project is known.
      const refused = turn ? refusalInTurn(turn, currentProject) : null;
      if (refused) return host.fail(call, refused);
      host.waiting(call);
      const args = isRecord(call.args) ? call.args : {};
      return host
        .waitForBridge(method)
        .then((bridge) => {
          const run = (arrival: unknown) =>
            gated(method, (holdFor) =>
              onBackend(host, bridge, method, (backend) => checkCallProject(backend, method, args).then(() => runMethod(call, backend, args, arrival, turn, holdFor))),
            );
          return turn ? turn.arrival.then(run) : run(null);
        })
        .then((result) => host.answer(call, result))
        .then(undefined, (error: unknown) => host.fail(call, error));
    },
    /** The write being run, if any. */
    running(): RunningWrite | null {
      return runningCall;
    },
    /** The running write's progress, as its bridge reports it; null without one. */
    progress: runningProgress,
  };
}

export type CallRunner = ReturnType<typeof createCallRunner>;
