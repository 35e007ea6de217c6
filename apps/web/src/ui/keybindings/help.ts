/** The shortcut list the dialog and the toolbar tooltips show, built from the current map. */
import { useMemo } from 'react';
import { ACTIONS, isAction, type ActionCategory, type TAction } from './actions';
import { currentPlatform, displayShortcut, isApplePlatform, type ShortcutKey } from './shortcut';
import { useKeybindingsStore } from './store';

export interface ShortcutHelpEntry {
  id: string;
  /** Display texts, one per key ("Ctrl+z", "Space"). */
  keys: string[];
  /** The keys as stored, in the same order. */
  shortcuts: ShortcutKey[];
  description: string;
  category: ActionCategory;
  action: TAction;
}

/** Keys grouped by action in map order, names that are not actions skipped, sorted by category then description. */
export function buildShortcutHelp(keybindings: Readonly<Record<string, string>>, apple: boolean): ShortcutHelpEntry[] {
  const byAction = new Map<TAction, ShortcutKey[]>();
  for (const [key, action] of Object.entries(keybindings)) {
    if (!isAction(action)) continue;
    const list = byAction.get(action) ?? [];
    list.push(key);
    byAction.set(action, list);
  }
  const entries = [...byAction].map(([action, shortcuts]) => ({
    id: action,
    keys: shortcuts.map((shortcut) => displayShortcut(shortcut, apple)),
    shortcuts,
    description: ACTIONS[action].description,
    category: ACTIONS[action].category,
    action,
  }));
  const order = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  return entries.sort((a, b) => order(a.category, b.category) || order(a.description, b.description));
}

export function useKeyboardShortcutsHelp(): ShortcutHelpEntry[] {
  const keybindings = useKeybindingsStore((state) => state.keybindings);
  return useMemo(() => buildShortcutHelp(keybindings, isApplePlatform(currentPlatform())), [keybindings]);
}

/** The display keys currently bound to one action ("Ctrl+z"), for tooltips; empty when it has none. */
export function useShortcutKeys(action: TAction): string[] {
  return useKeyboardShortcutsHelp().find((entry) => entry.action === action)?.keys ?? [];
}
