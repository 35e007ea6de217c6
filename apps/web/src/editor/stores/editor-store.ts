import { create } from 'zustand';
import { DEFAULT_CANVAS_PRESETS, type TCanvasSize } from '@/model/project/types';

interface EditorStoreState {
  isInitializing: boolean;
  isPanelsReady: boolean;
  canvasPresets: ReadonlyArray<TCanvasSize>;
  initializeApp(): void;
}

export const useEditorStore = create<EditorStoreState>()((set) => ({
  isInitializing: true,
  isPanelsReady: false,
  canvasPresets: DEFAULT_CANVAS_PRESETS,
  initializeApp: () => set({ isInitializing: false, isPanelsReady: true }),
}));
