/**
 * An agent's write into the open project leaves what the person is typing there as it is: nothing
 * of it is committed, cancelled or replaced, and the person's Enter later applies it as a step of
 * their own after the agent's. The write does let the timeline preview of a field go (its commands
 * write the tracks afresh); once it has ended, the open drafts preview what they hold again over
 * the elements as the write left them.
 */
import type { EditorCore } from '@/editor/core/editor-core';
import { afterSettled } from '@/base/utils/settled';
import { BRIDGE_METHODS } from './bridge-methods.generated';
import { wrapMethods } from './wrap-methods';

/** The top-level bridge methods that write into the open project. */
export const OPEN_PROJECT_WRITES = new Set<string>(BRIDGE_METHODS.filter((row) => row.access === 'write' && row.project === 'current').map((row) => row.name));

/**
 * The bridge with each write into the open project followed by the open drafts previewing again.
 * That waits a task after the write ends, so the fields have drawn the elements as it left them
 * (the page draws an editor change in a microtask) and preview from those. The method's answer,
 * sync or not, is its own.
 */
export function keepingOpenDrafts<T extends object>(bridge: T, editor: EditorCore): T {
  const refreshSoon = () => void setTimeout(() => editor.drafts.refreshAll(), 0);
  return wrapMethods(bridge, OPEN_PROJECT_WRITES, (write) => (...args) => afterSettled(() => write(...args), refreshSoon));
}
