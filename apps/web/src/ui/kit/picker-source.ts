// The font picker's source over the shipped catalogue: its families with their sprite previews,
// followed by the system families; choosing a catalogue family loads its full font.
import type { FontPickerFamily, FontPickerSource } from '@/ui/kit/font-picker-source';
import { clearFontAtlasCache, FONT_PREVIEW_ROW_HEIGHT, fontChunkUrl, loadFontAtlas, type FontAtlas } from '../../base/fonts/atlas';
import { isSystemFont, loadFullFont, SYSTEM_FONTS } from '../../base/fonts/load';

/** The picker's rows for a catalogue (null: the system families only). */
export function catalogueFamilies(atlas: FontAtlas | null): FontPickerFamily[] {
  const web = Object.entries(atlas?.fonts ?? {})
    .filter(([family]) => !isSystemFont(family))
    .sort(([a], [b]) => a.localeCompare(b))
    .map(([family, e]) => ({ family, system: false, preview: { src: fontChunkUrl(e.ch), x: e.x, y: e.y, width: e.w, height: FONT_PREVIEW_ROW_HEIGHT } }));
  return [...web, ...SYSTEM_FONTS.map((family) => ({ family, system: true }))];
}

export const catalogueFontSource: FontPickerSource = {
  loadFamilies: async () => {
    const atlas = await loadFontAtlas();
    return atlas ? catalogueFamilies(atlas) : null;
  },
  reset: clearFontAtlasCache,
  loadFont: (family) => loadFullFont({ family }),
};
