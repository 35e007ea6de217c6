/**
 * The stored keybindings' format and its migrations. Stored under "vistrel-keybindings" as
 * {"state": {"keybindings": {shortcut: action}, "isCustomized": boolean}, "version": 7}.
 */

export const KEYBINDINGS_STORAGE_KEY = 'vistrel-keybindings';
export const CURRENT_VERSION = 7;

export interface PersistedKeybindings {
  keybindings: Record<string, string | undefined>;
  isCustomized: boolean;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** An object with an object `keybindings` and a boolean `isCustomized`. */
export function isPersistedShape(value: unknown): value is { keybindings: Record<string, unknown>; isCustomized: boolean } {
  return isObject(value) && isObject(value.keybindings) && typeof value.isCustomized === 'boolean';
}

/** The shape a migration step accepts: also every binding a string or absent. */
export function isValidPersistedState(value: unknown): value is PersistedKeybindings {
  return isPersistedShape(value) && Object.values(value.keybindings).every((action) => action === undefined || typeof action === 'string');
}

type Step = (state: PersistedKeybindings) => PersistedKeybindings;

const renameActions =
  (renames: Readonly<Record<string, string>>): Step =>
  (state) => ({
    ...state,
    keybindings: Object.fromEntries(
      Object.entries(state.keybindings).map(([key, action]) => [key, action !== undefined && Object.hasOwn(renames, action) ? renames[action] : action]),
    ),
  });

/** Steps by the version they start from; each takes a state of that version to the next one. */
const STEPS: Readonly<Record<number, Step>> = {
  2: renameActions({ 'split-selected': 'split', 'split-selected-left': 'split-left', 'split-selected-right': 'split-right' }),
  3: renameActions({ 'paste-selected': 'paste-copied' }),
  4: (state) => (state.keybindings.escape === undefined ? { ...state, keybindings: { ...state.keybindings, escape: 'deselect-all' } } : state),
  5: (state) =>
    state.keybindings.escape === 'deselect-all' ? { ...state, keybindings: { ...state.keybindings, escape: 'cancel-interaction' } } : state,
  6: renameActions({ 'split-element': 'split' }),
};

/** Runs the steps from the stored version up to the current one; an invalid state passes through unchanged. */
export function migrateKeybindings(persisted: unknown, version: number): unknown {
  let state = persisted;
  const start = Number.isFinite(version) ? Math.max(0, Math.floor(version)) : 0;
  for (let from = start; from < CURRENT_VERSION; from += 1) {
    const step = STEPS[from];
    if (step && isValidPersistedState(state)) state = step(state);
  }
  return state;
}
