/**
 * An agent's write into the open project comes after what the person is typing there: the
 * editor's open drafts are committed to their own elements first, each as a step of the person's,
 * so the write neither lets the typing go with the timeline preview it clears nor comes before it
 * in the history. The fields stay open; the person types on.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { BRIDGE_METHODS } from './bridge-methods.generated';
import { wrapMethods } from './wrap-methods';

/** The top-level bridge methods that write into the open project. */
const OPEN_PROJECT_WRITES = new Set<string>(BRIDGE_METHODS.filter((row) => row.access === 'write' && row.project === 'current').map((row) => row.name));

/**
 * The bridge with each write into the open project preceded by committing the open drafts. What a
 * commit writes at once (every field's but a rename's, which goes on beside) is written before the
 * method starts; the method's answer, sync or not, is its own.
 */
export function afterOpenDrafts<T extends object>(bridge: T, editor: EditorCore): T {
  return wrapMethods(bridge, OPEN_PROJECT_WRITES, (write) => (...args) => {
    // Never rejects: a failed commit is logged by the registry, and the agent's write goes on.
    void editor.drafts.commitAll('agentWrite');
    return write(...args);
  });
}
