import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

export const PANEL_SIZES_STORAGE_KEY = 'panel-sizes';
export const PANEL_STORE_VERSION = 2;

export interface PanelSizes {
  tools: number;
  preview: number;
  properties: number;
  mainContent: number;
  timeline: number;
}
export type PanelName = keyof PanelSizes;

export const DEFAULT_PANEL_SIZES: Readonly<PanelSizes> = Object.freeze({
  tools: 25,
  preview: 50,
  properties: 25,
  mainContent: 50,
  timeline: 50,
});

interface PanelStoreState {
  panels: PanelSizes;
  setPanel(panel: PanelName, size: number): void;
  setPanels(panels: Partial<PanelSizes>): void;
  resetPanels(): void;
}

const sizeOr = (value: unknown, fallback: number) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);

/** Reads a stored state of an older version: a `panels` record wins, else the old flat members. */
export function migratePanelState(persisted: unknown): { panels: PanelSizes } {
  const old = (persisted && typeof persisted === 'object' ? persisted : {}) as Record<string, unknown>;
  if (old.panels && typeof old.panels === 'object') {
    return { panels: { ...DEFAULT_PANEL_SIZES, ...(old.panels as Partial<PanelSizes>) } };
  }
  return {
    panels: {
      tools: sizeOr(old.tools ?? old.toolsPanel, DEFAULT_PANEL_SIZES.tools),
      preview: sizeOr(old.preview ?? old.previewPanel, DEFAULT_PANEL_SIZES.preview),
      properties: sizeOr(old.properties ?? old.propertiesPanel, DEFAULT_PANEL_SIZES.properties),
      mainContent: sizeOr(old.mainContent, DEFAULT_PANEL_SIZES.mainContent),
      timeline: sizeOr(old.timeline, DEFAULT_PANEL_SIZES.timeline),
    },
  };
}

export const usePanelStore = create<PanelStoreState>()(
  persist(
    (set) => ({
      panels: { ...DEFAULT_PANEL_SIZES },
      setPanel: (panel, size) => set((state) => ({ panels: { ...state.panels, [panel]: size } })),
      setPanels: (panels) => set((state) => ({ panels: { ...state.panels, ...panels } })),
      resetPanels: () => set({ panels: { ...DEFAULT_PANEL_SIZES } }),
    }),
    {
      name: PANEL_SIZES_STORAGE_KEY,
      version: PANEL_STORE_VERSION,
      storage: createJSONStorage(() => localStorage),
      partialize: (state) => ({ panels: state.panels }),
      migrate: (persisted) => migratePanelState(persisted) as unknown as PanelStoreState,
    },
  ),
);
