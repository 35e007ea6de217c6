/**
 * The keybinding store: the map from shortcut to action (persisted, with migrations), and the flags
 * that suspend the keyboard listener (open overlays, a project loading, a shortcut being recorded).
 */
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { getOpenOverlayIds, registerOverlay, subscribeOverlays, unregisterOverlay } from '@/base/hooks/overlay-registry';
import { getDefaultShortcuts, type TAction } from './actions';
import { CURRENT_VERSION, isPersistedShape, KEYBINDINGS_STORAGE_KEY, migrateKeybindings } from './migrations';
import { getKeybindingString, type KeyEventLike, type ShortcutKey } from './shortcut';

export type KeybindingMap = Record<ShortcutKey, TAction>;

export interface KeybindingConflict {
  key: ShortcutKey;
  existingAction: TAction;
  newAction: TAction;
}

export interface KeybindingsState {
  keybindings: KeybindingMap;
  isCustomized: boolean;
  openOverlayIds: ReadonlyArray<string>;
  overlayDepth: number;
  isLoadingProject: boolean;
  isRecording: boolean;
  updateKeybinding(key: ShortcutKey, action: TAction): void;
  removeKeybinding(key: ShortcutKey): void;
  resetToDefaults(): void;
  importKeybindings(config: Record<string, TAction | undefined | null>): void;
  exportKeybindings(): KeybindingMap;
  validateKeybinding(key: ShortcutKey, action: TAction): KeybindingConflict | null;
  getKeybindingsForAction(action: TAction): ShortcutKey[];
  getKeybindingString(event: KeyEventLike): ShortcutKey | null;
  openOverlay(id: string): void;
  closeOverlay(id: string): void;
  setLoadingProject(isLoading: boolean): void;
  setIsRecording(isRecording: boolean): void;
}

/** Stored state over the defaults: a valid stored map replaces them whole, in stored order. */
export function mergeStoredKeybindings(stored: unknown, current: KeybindingsState): KeybindingsState {
  if (!isPersistedShape(stored)) return current;
  const keybindings: KeybindingMap = {};
  for (const [key, action] of Object.entries(stored.keybindings)) {
    if (typeof action === 'string') keybindings[key] = action as TAction;
  }
  return { ...current, keybindings, isCustomized: stored.isCustomized };
}

export const useKeybindingsStore = create<KeybindingsState>()(
  persist(
    (set, get) => ({
      keybindings: getDefaultShortcuts(),
      isCustomized: false,
      openOverlayIds: [],
      overlayDepth: 0,
      isLoadingProject: false,
      isRecording: false,
      updateKeybinding: (key, action) => set((state) => ({ keybindings: { ...state.keybindings, [key]: action }, isCustomized: true })),
      removeKeybinding: (key) =>
        set((state) => {
          const keybindings = { ...state.keybindings };
          delete keybindings[key];
          return { keybindings, isCustomized: true };
        }),
      resetToDefaults: () => set({ keybindings: getDefaultShortcuts(), isCustomized: false }),
      importKeybindings: (config) => {
        const keybindings: KeybindingMap = {};
        for (const [key, action] of Object.entries(config)) {
          if (key.trim() === '') throw new Error(`Invalid key format: ${key}`);
          if (!action) continue;
          keybindings[key] = action;
        }
        set({ keybindings, isCustomized: true });
      },
      exportKeybindings: () => ({ ...get().keybindings }),
      validateKeybinding: (key, action) => {
        const existing = get().keybindings[key];
        return existing !== undefined && existing !== action ? { key, existingAction: existing, newAction: action } : null;
      },
      getKeybindingsForAction: (action) =>
        Object.entries(get().keybindings)
          .filter(([, bound]) => bound === action)
          .map(([key]) => key),
      getKeybindingString: (event) => getKeybindingString(event),
      openOverlay: (id) => registerOverlay(id),
      closeOverlay: (id) => unregisterOverlay(id),
      setLoadingProject: (isLoadingProject) => set({ isLoadingProject }),
      setIsRecording: (isRecording) => set({ isRecording }),
    }),
    {
      name: KEYBINDINGS_STORAGE_KEY,
      version: CURRENT_VERSION,
      storage: createJSONStorage(() => localStorage),
      partialize: (state) => ({ keybindings: state.keybindings, isCustomized: state.isCustomized }),
      migrate: (persisted, version) => migrateKeybindings(persisted, version) as KeybindingsState,
      merge: (persisted, current) => mergeStoredKeybindings(persisted, current),
    },
  ),
);

// The store mirrors the page's overlay registry, so every dialog, popover and menu counts.
function syncOverlays(): void {
  const openOverlayIds = getOpenOverlayIds();
  useKeybindingsStore.setState({ openOverlayIds, overlayDepth: openOverlayIds.length });
}
subscribeOverlays(syncOverlays);
syncOverlays();
