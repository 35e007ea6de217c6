// The order in which the desktop engine runs the calls it takes: writes one at a time in the order
// taken, reads beside them, no read of the current project during a project switch (switch-gate.ts),
// a write naming no project bound to its own caller's switches and refused when its switch opened
// nothing or another caller's switch left another project open (write-binding.ts), a projectId and a
// list beyond its bound refused as soon as the call is taken, calls the desktop gave up on skipped or
// stopped, a write whose time limit answered stopped (its road's signal aborted) while the line moves
// on (call-run.ts), and each write's arrival noted by the page (the project it is bound to, its room;
// arrival-note.ts). Built into the engine script with the fallback bridge (engine-parts.ts); the
// engine gives it the bridge, the time limits, the posting of answers and the status reports.
import { noteArrival } from './arrival-note';
import { checkCallProject, isProjectRefusal, isRecord, isWrite, methodRow, switchesProject, wantedProject, type Bridge, type TakenCall } from './call-method';
import { createCallRunner, onBackend } from './call-run';
import { checkArgumentLists } from './list-bounds';
import { createSwitchGate } from './switch-gate';
import type { SchedulerHost } from './scheduler-host';
import { bindWrite, type QueuedWrite } from './write-binding';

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
export type { CallFront, SchedulerHost } from './scheduler-host';

const MAX_REMEMBERED_CANCELS = 256;

export function createCallScheduler(host: SchedulerHost) {
  const cancelledIds: string[] = [];
  // When each call was taken: its caller's wait is counted from then.
  const takenAt = new WeakMap<TakenCall, number>();
  let writesDone: Promise<void> = Promise.resolve();
  const pendingWrites: QueuedWrite[] = [];
  const gate = createSwitchGate();

  const cancelled = (callId: string) => cancelledIds.includes(callId);
  const currentProject = () => host.currentProject?.();
  const runner = createCallRunner(host, { gate, cancelled, takenAt, currentProject });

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
      host.waitForBridge(call.method).then((bridge) => gate.read(() => onBackend(host, bridge, call.method, (backend) => checkCallProject(backend, call.method, call.args))));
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

  /** Puts a write at the end of the line of writes. */
  function queueWrite(call: TakenCall): void {
    let end!: () => void;
    const ended = new Promise<void>((resolve) => (end = resolve));
    // A write the desktop gave up on before it started will be skipped: it opens nothing, and a
    // write taken after its caller was told so is not bound to it.
    const ahead = pendingWrites.filter((other) => other.started || !cancelled(other.call.call_id));
    const { switches, behind, foreign, takenIn } = bindWrite(call, ahead, currentProject);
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
      arrival: noteArrival(host, call, switches),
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
        return runner.run(call, write);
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
      else void runner.run(call);
    },
    /**
     * The desktop stopped waiting for a call: one not yet started is skipped; the running write is
     * answered as cancelled at once, its road's signal aborted (the page stops what it can and
     * stores nothing more of it), and the next write goes on.
     */
    cancel(callId: string): void {
      cancelledIds.push(callId);
      // Past the bound the oldest cancel is forgotten, but never one of a write still waiting in the
      // line: forgotten, it would run in its turn though its caller was told it was given up.
      if (cancelledIds.length > MAX_REMEMBERED_CANCELS) {
        const waiting = new Set(pendingWrites.filter((write) => !write.started).map((write) => write.call.call_id));
        const forgettable = cancelledIds.findIndex((id) => !waiting.has(id));
        if (forgettable >= 0) cancelledIds.splice(forgettable, 1);
      }
      const running = runner.running();
      if (!running || running.callId !== callId) return;
      host.warn(`调用已被取消，停止执行, callId=${callId}`);
      running.stop(new Error(`Bridge 调用已取消: ${running.method}`));
    },
    /** The write being run, with its progress (for the status reports). */
    runningCall(): { callId: string; method: string; progress: number | null } | null {
      const running = runner.running();
      return running ? { callId: running.callId, method: running.method, progress: runner.progress() } : null;
    },
  };
}

export type CallScheduler = ReturnType<typeof createCallScheduler>;
