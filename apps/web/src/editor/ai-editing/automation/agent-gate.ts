/**
 * An agent's write into the open project passes the editor's gate (core/interaction.ts) before it
 * runs. Here it becomes an `AgentCall` (agent-call.ts): bound to the project its projectId names,
 * else the one open when it arrived (as the page noted its arrival, call-arrival.ts; without a note,
 * now), with the time its caller waits for the answer and the road the engine passes beside the
 * arguments (its signal among it) and the tracks as it arrived. Its checks that need no project
 * (agent-gate-checks.ts), a projectId naming another project than the open one, and another project
 * open than the one it arrived in (the refusal saying nothing of it was stored anywhere) refuse it
 * at once, before any wait; one that arrived while no project was open is refused
 * `no_current_project`.
 *
 * Every write commits through its call, the one commit (call-store.ts), and says how when the bridge
 * is built: a write whose change is made as it runs (`changedWhole`) is committed whole by the gate;
 * a road of several moves (`committedInSteps`: reading media, transcribing, a workflow) starts once
 * the person's operation in flight ends, and commits each of its changes through the call itself.
 * A write that says neither is refused when the bridge is built: there is no other way to write.
 * While the person has an operation in flight (a gesture, typing, media coming in) the call waits,
 * at most `AGENT_WAIT_MS` and never past what its caller waits, and it is refused with
 * `project_mismatch` when another project opened meanwhile; a gesture the wait ran out on ends at
 * its first change, and one it refuses before changing anything ends nothing.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { ProjectChangedError } from '@/editor/core/interaction';
import { AgentCall, namedProject, roadOf } from './agent-call';
import { GATE_PRE_CHECKS, seenProject } from './agent-gate-checks';
import { NoCurrentProjectError } from './no-current-project';
import { BRIDGE_METHODS } from './bridge-methods.generated';
import { wrapMethods } from './wrap-methods';

/** The top-level bridge methods that write into the open project. */
export const OPEN_PROJECT_WRITES = new Set<string>(BRIDGE_METHODS.filter((row) => row.access === 'write' && row.project === 'current').map((row) => row.name));

const COMMITS = Symbol('commits');

/** How a write of the open project commits (see above). */
type Commits = 'whole' | 'steps';

/** A bridge write, given its call by the gate (absent only when called without the gate). */
export type CallWrite<R> = (args?: unknown, call?: AgentCall) => R;

/**
 * A write whose change is made as it runs (synchronously): committed whole through the call the gate
 * gives it, answered once stored.
 */
export function changedWhole<R>(change: CallWrite<R>): CallWrite<Promise<R>> {
  const write = (args?: unknown, call?: AgentCall) => {
    if (!call) return Promise.reject(new Error('A write committed whole is given its call by the gate'));
    return call.commitWhole('its change', () => change(args, call));
  };
  return Object.assign(write, { [COMMITS]: 'whole' as Commits });
}

/** A write of several moves: each of its changes commits through its call (`AgentCall.commit`). */
export function committedInSteps<R>(write: CallWrite<R>): CallWrite<R> {
  return Object.assign((args?: unknown, call?: AgentCall) => write(args, call), { [COMMITS]: 'steps' as Commits });
}

/** How a write commits; undefined for a function that says nothing of it. */
export function commitsOf(write: unknown): Commits | undefined {
  return typeof write === 'function' ? (write as { [COMMITS]?: Commits })[COMMITS] : undefined;
}

export function behindEditorGate<T extends object>(bridge: T, editor: EditorCore): T {
  const { interaction } = editor;
  for (const [name, member] of Object.entries(bridge)) {
    if (OPEN_PROJECT_WRITES.has(name) && commitsOf(member) === undefined) {
      throw new Error(`The bridge write ${name} commits through no call: mark it changedWhole or committedInSteps`);
    }
  }
  return wrapMethods(bridge, OPEN_PROJECT_WRITES, (write, method) => (args, road) => {
    const call = AgentCall.arriving(editor, method, args, roadOf(road));
    try {
      const early = GATE_PRE_CHECKS[method]?.(args, seenProject(editor, call));
      if (early) return Promise.resolve(early.answer);
      // Stryker disable next-line OptionalChaining: reached only with a project open; the bridge refuses every write of the open project before this while none is
      const open = editor.project.getActiveOrNull()?.metadata.id ?? null;
      if (call.projectId === null && call.boundOnArrival) throw new NoCurrentProjectError();
      if (call.projectId !== open && call.boundOnArrival) throw call.refusal('it was not run');
      if (call.projectId !== open && namedProject(args) !== undefined) {
        throw new ProjectChangedError(call.projectId, open, `${method} target project mismatch: expected ${open ?? '(none)'}, got ${call.projectId}`);
      }
    } catch (refusal) {
      return Promise.reject(refusal);
    }
    // A change made as it runs commits whole, in its own turn (changedWhole).
    if (commitsOf(write) === 'whole') return write(args, call);
    // A road starts once nothing of the person's is in flight; its changes commit through the call.
    if (interaction.isOpenToAgents()) return interaction.agentChange(() => write(args, call));
    return interaction.agentTurn({ projectId: call.projectId, limitMs: call.waitMs() }, () => write(args, call));
  });
}
