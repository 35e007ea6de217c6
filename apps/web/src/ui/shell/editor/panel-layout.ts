// The limits of the editor's panels and how a group's reported layout goes back into the panel store.
import { DEFAULT_PANEL_SIZES, type PanelName, type PanelSizes } from '@/editor/stores/panel-store';

export const PANEL_CONFIG: Readonly<Record<PanelName, { defaultSize: number; minSize: number; maxSize?: number }>> = Object.freeze({
  mainContent: { defaultSize: DEFAULT_PANEL_SIZES.mainContent, minSize: 30, maxSize: 85 },
  timeline: { defaultSize: DEFAULT_PANEL_SIZES.timeline, minSize: 15, maxSize: 70 },
  tools: { defaultSize: DEFAULT_PANEL_SIZES.tools, minSize: 15, maxSize: 40 },
  preview: { defaultSize: DEFAULT_PANEL_SIZES.preview, minSize: 30 },
  properties: { defaultSize: DEFAULT_PANEL_SIZES.properties, minSize: 15, maxSize: 40 },
});

export const VERTICAL_PANELS = ['mainContent', 'timeline'] as const satisfies readonly PanelName[];
export const HORIZONTAL_PANELS = ['tools', 'preview', 'properties'] as const satisfies readonly PanelName[];

/** The sizes a group reported, over the stored ones: a size it did not report keeps its stored value. */
export function sizesFromLayout(stored: PanelSizes, layout: Readonly<Record<string, number>>, names: readonly PanelName[]): Partial<PanelSizes> {
  const next: Partial<PanelSizes> = {};
  for (const name of names) {
    const size = layout[name];
    next[name] = typeof size === 'number' && Number.isFinite(size) ? size : stored[name];
  }
  return next;
}
