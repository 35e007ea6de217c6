// What the editor shell shares with the panels around it: whether the scenes sheet is open (the
// timeline toolbar's scenes button opens it). Lives for the page load.
import { create } from 'zustand';

interface EditorShellState {
  scenesOpen: boolean;
  setScenesOpen(open: boolean): void;
}

export const useEditorShellStore = create<EditorShellState>()((set) => ({
  scenesOpen: false,
  setScenesOpen: (scenesOpen) => set({ scenesOpen }),
}));
