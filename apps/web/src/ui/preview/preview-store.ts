/** Preview settings kept across sessions: the active guide, overlay visibility and the grid size. */
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

export const PREVIEW_SETTINGS_KEY = 'preview-settings';
export const PREVIEW_SETTINGS_VERSION = 6;
export const GUIDE_IDS = ['grid', 'tiktok', 'ig-reels', 'yt-shorts', 'spotlight'] as const;
export type GuideId = (typeof GUIDE_IDS)[number];
export const isGuideId = (value: unknown): value is GuideId => GUIDE_IDS.includes(value as GuideId);

export interface GridConfig {
  rows: number;
  cols: number;
}
export const DEFAULT_GRID_CONFIG: Readonly<GridConfig> = Object.freeze({ rows: 3, cols: 3 });

export interface PreviewSettings {
  activeGuide: GuideId | null;
  overlays: Record<string, boolean>;
  gridConfig: GridConfig;
}

interface PreviewStoreState extends PreviewSettings {
  toggleGuide(guideId: GuideId): void;
  setGridConfig(config: Partial<GridConfig>): void;
  setOverlayVisibility(args: { overlayId: string; isVisible: boolean }): void;
  toggleOverlayVisibility(args: { overlayId: string }): void;
}

const count = (value: unknown, fallback: number) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);

/** Reads settings stored under another version: the guide (also the old `layoutGuide.platform`) when still known, the grid, no overlay flags. */
export function migratePreviewSettings(persisted: unknown): PreviewSettings {
  const old = (persisted && typeof persisted === 'object' ? persisted : {}) as Record<string, unknown>;
  const legacy = old.layoutGuide && typeof old.layoutGuide === 'object' ? (old.layoutGuide as Record<string, unknown>).platform : undefined;
  const guide = old.activeGuide ?? legacy;
  const grid = (old.gridConfig && typeof old.gridConfig === 'object' ? old.gridConfig : {}) as Record<string, unknown>;
  return {
    activeGuide: isGuideId(guide) ? guide : null,
    overlays: {},
    gridConfig: { rows: count(grid.rows, DEFAULT_GRID_CONFIG.rows), cols: count(grid.cols, DEFAULT_GRID_CONFIG.cols) },
  };
}

export const usePreviewStore = create<PreviewStoreState>()(
  persist(
    (set) => ({
      activeGuide: null,
      overlays: {},
      gridConfig: { ...DEFAULT_GRID_CONFIG },
      toggleGuide: (guideId) => set((s) => ({ activeGuide: s.activeGuide === guideId ? null : guideId })),
      setGridConfig: (config) => set((s) => ({ gridConfig: { ...s.gridConfig, ...config } })),
      setOverlayVisibility: ({ overlayId, isVisible }) => set((s) => ({ overlays: { ...s.overlays, [overlayId]: isVisible } })),
      toggleOverlayVisibility: ({ overlayId }) =>
        set((s) => ({ overlays: { ...s.overlays, [overlayId]: !(s.overlays[overlayId] ?? true) } })),
    }),
    {
      name: PREVIEW_SETTINGS_KEY,
      version: PREVIEW_SETTINGS_VERSION,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ activeGuide: s.activeGuide, overlays: s.overlays, gridConfig: s.gridConfig }),
      migrate: (persisted) => migratePreviewSettings(persisted) as unknown as PreviewStoreState,
    },
  ),
);
