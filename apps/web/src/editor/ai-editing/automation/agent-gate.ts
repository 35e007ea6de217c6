/**
 * An agent's write into the open project passes the editor's gate (core/interaction.ts) before it
 * runs. Here it becomes an `AgentCall` (agent-call.ts): bound to the project its projectId names,
 * else the one open when it arrived (as the page noted its arrival, call-arrival.ts; without a note,
 * now), with the time its caller waits for the answer and the note (the road the engine passes
 * beside the arguments) and the tracks as it arrived. Its checks that need no project
 * (agent-gate-checks.ts), a projectId naming another project than the open one, and another project
 * open than the one it arrived in (the refusal saying nothing of it was stored anywhere) refuse it
 * at once, before any wait; one that arrived while no project was open is refused
 * `no_current_project`. While the person has an operation in flight (a gesture, typing, media
 * coming in) it waits, at most `AGENT_WAIT_MS` and never past what its caller waits, and it is
 * refused with `project_mismatch` when another project opened meanwhile. With nothing in flight the
 * method runs at once, as it is. Either way the method runs as the agent's act, given the call: a
 * gesture the wait ran out on ends at its first change, and one it refuses before changing anything
 * ends nothing.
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

/** The one write that answers at once (not with a promise): its refusals are thrown, the others' are rejections. */
const ANSWERS_AT_ONCE = new Set(['importSrt']);

export function behindEditorGate<T extends object>(bridge: T, editor: EditorCore): T {
  const { interaction } = editor;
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
      if (ANSWERS_AT_ONCE.has(method)) throw refusal;
      return Promise.reject(refusal);
    }
    if (interaction.isOpenToAgents()) return interaction.agentChange(() => write(args, call));
    return interaction.agentTurn({ projectId: call.projectId, limitMs: call.waitMs() }, () => write(args, call));
  });
}
