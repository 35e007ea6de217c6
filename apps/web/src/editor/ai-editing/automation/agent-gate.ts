/**
 * An agent's write into the open project passes the editor's gate (core/interaction.ts) before it
 * runs: while the person has an operation in flight there (a gesture, typing, media coming in) it
 * waits, and it lands in the project that was open as it arrived (or the one its projectId names),
 * refused with `project_mismatch` when another has opened meanwhile. With nothing in flight the
 * method runs at once, as it is. Either way the method runs as the agent's act: a gesture the wait
 * ran out on ends at its first change, and one it refuses before changing anything ends nothing.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { BRIDGE_METHODS } from './bridge-methods.generated';
import { isRecord } from './input';
import { wrapMethods } from './wrap-methods';

/** The top-level bridge methods that write into the open project. */
export const OPEN_PROJECT_WRITES = new Set<string>(BRIDGE_METHODS.filter((row) => row.access === 'write' && row.project === 'current').map((row) => row.name));

/** The project a call's arguments name, when they name one. */
function namedProject(args: unknown): string | undefined {
  const id = isRecord(args) ? args.projectId : undefined;
  return typeof id === 'string' && id !== '' ? id : undefined;
}

export function behindEditorGate<T extends object>(bridge: T, editor: EditorCore): T {
  const { interaction } = editor;
  return wrapMethods(bridge, OPEN_PROJECT_WRITES, (write) => (...args) => {
    if (interaction.isIdle()) return interaction.agentChange(() => write(...args));
    const projectId = namedProject(args[0]) ?? editor.project.getActiveOrNull()?.metadata.id ?? null;
    return interaction.agentTurn({ projectId }, () => write(...args));
  });
}
