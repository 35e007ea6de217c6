/** Rebinding one action to a recorded shortcut: refused on a conflict, else the action's old keys give way. */
import type { TAction } from './actions';
import type { KeybindingsState } from './store';

export type RecordOutcome = { kind: 'conflict'; message: string } | { kind: 'bound'; key: string };

export function conflictMessage(key: string, existingAction: TAction): string {
  return `Key "${key}" is already bound to "${existingAction}"`;
}

/** Applies a recorded shortcut for `action` to the store; the caller ends recording either way. */
export function applyRecordedShortcut(
  store: Pick<KeybindingsState, 'validateKeybinding' | 'getKeybindingsForAction' | 'removeKeybinding' | 'updateKeybinding'>,
  action: TAction,
  key: string,
): RecordOutcome {
  const conflict = store.validateKeybinding(key, action);
  if (conflict) return { kind: 'conflict', message: conflictMessage(key, conflict.existingAction) };
  for (const old of store.getKeybindingsForAction(action)) store.removeKeybinding(old);
  store.updateKeybinding(key, action);
  return { kind: 'bound', key };
}
