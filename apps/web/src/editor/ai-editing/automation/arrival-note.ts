// When the engine's scheduler (call-scheduler.ts) asks the page to note a write's arrival (the
// bridge's `noteArrival`: the project open then, the tracks the agent planned against,
// call-arrival.ts): as the write is taken or, behind project switches, as the last of them ends,
// handing on the notes made before.
import type { Bridge, TakenCall } from './call-method';
import type { SchedulerHost } from './scheduler-host';
import type { QueuedWrite } from './write-binding';

/**
 * The page's note of a write's arrival, asked of the bridge's `noteArrival` at once, or once the
 * last project switch ahead of it (`switches`: of its own caller's, for a write of the current
 * project naming none) has ended (the agent meant the project that switch opens; a person's switch
 * carries nothing forward). Behind a switch, the page's notes made before (the one as the write was
 * taken, then one as each earlier switch ended) are handed to the next: when the switches left a
 * project open that one of those notes is of (an open of the open project, a create and then an
 * open of the project the write was taken in), the agent planned against it as it knew it then, not
 * as the person's edits meanwhile left it. A switch refused (or timed out, or skipped) opened
 * nothing: a write of the current project naming none is then refused in its turn (`behind`); one
 * naming its project, or a later switch, keeps the ground it had before that switch, the note of the
 * last switch ahead that opened a project or, with none, the note made as it was taken, though the
 * person opened another project meanwhile. Null when the page notes none (no editor yet, the
 * fallback).
 */
export function noteArrival(
  host: Pick<SchedulerHost, 'front' | 'waitForBridge'>,
  call: TakenCall,
  switches: QueuedWrite[],
  earlier?: unknown,
): Promise<unknown> {
  const note = (bridge: Bridge) => {
    try {
      const noting = bridge.noteArrival as ((method: string, earlier?: unknown) => unknown) | undefined;
      if (typeof noting !== 'function') return null;
      return (earlier == null ? noting.call(bridge, call.method) : noting.call(bridge, call.method, earlier)) ?? null;
    } catch {
      return null;
    }
  };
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
      return noteArrival(host, call, [], [taken, ...made]);
    };
    for (const other of switches) {
      void other.ended.then(() => {
        ended = true;
        if (other.succeeded) opened = opened ? opened.then(noteAfter) : noteAfter(null);
      });
    }
    // Registered after the switches' own, so it runs once the last one's note is asked for.
    return switches[switches.length - 1].ended.then(() => opened ?? (taken ?? noteArrival(host, call, [], null)));
  }
  const front = host.front();
  return front ? Promise.resolve(note(front.bridge as Bridge)) : host.waitForBridge(call.method).then(note, () => null);
}
