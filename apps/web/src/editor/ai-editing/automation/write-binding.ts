// A write in the engine scheduler's line (call-scheduler.ts), and the project a write of the current
// project naming none is bound to: the one its own caller's last switch ahead of it opens, or, with
// none, the one open as it was taken. Such a write is refused in its turn when that switch opened
// nothing, or when another caller's switch ahead of it left another project open; a caller's write
// never lands in a project only another caller saw open.
import { bindsToOpenProject, codedError, PROJECT_MISMATCH_CODE, switchesProject, type TakenCall } from './call-method';

export interface QueuedWrite {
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

/** Who sent a call; calls that name no caller are one caller among themselves. */
const callerOf = (call: TakenCall) => (typeof call.caller === 'string' ? call.caller : '');

/**
 * What binds `call`, a write taken now behind the writes `ahead` of it, to its project (see
 * `QueuedWrite`), and the switches its arrival is noted behind: its own caller's, for a write of the
 * current project naming none; every one ahead, for any other write.
 */
export function bindWrite(
  call: TakenCall,
  ahead: QueuedWrite[],
  currentProject: () => string | null | undefined,
): Pick<QueuedWrite, 'behind' | 'foreign' | 'takenIn'> & { switches: QueuedWrite[] } {
  const bound = bindsToOpenProject(call);
  const own = bound ? ahead.filter((other) => callerOf(other.call) === callerOf(call)) : ahead;
  const switches = own.filter((other) => switchesProject(other.call.method));
  const behind = bound ? (switches[switches.length - 1] ?? null) : null;
  const after = behind ? ahead.slice(ahead.indexOf(behind) + 1) : ahead;
  const foreign = bound ? after.filter((other) => switchesProject(other.call.method) && callerOf(other.call) !== callerOf(call)) : [];
  // Taken while another caller's switch runs: the project its caller saw is the one that switch started from.
  const switching = foreign.find((other) => other.started && !other.over);
  const takenIn = foreign.length === 0 || behind ? undefined : switching ? switching.from : currentProject();
  return { switches, behind, foreign, takenIn };
}

/**
 * For a write in its turn, which comes after the switches ahead of it have ended: the refusal when
 * the switch of its own caller it was meant for opened nothing, or when a switch of another caller's
 * ahead of it opened a project and the project its own caller last had open is not open now
 * (`currentProject`: the project open in the page, undefined where the page cannot tell); null when
 * it may run.
 */
export function refusalInTurn(turn: QueuedWrite, currentProject: () => string | null | undefined): Error | null {
  if (turn.behind && !turn.behind.succeeded) return switchMissed(turn.call, turn.behind.call);
  const opened = turn.foreign.filter((other) => other.succeeded);
  if (opened.length === 0) return null;
  const bound = turn.behind ? turn.behind.opened : turn.takenIn;
  const now = currentProject();
  const open = now !== undefined ? now : opened[opened.length - 1].opened;
  if (bound !== undefined && open === bound) return null;
  const by = opened.filter((other) => other.opened !== bound).pop() ?? opened[opened.length - 1];
  return switchedByOther(turn.call, by, bound, now);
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
