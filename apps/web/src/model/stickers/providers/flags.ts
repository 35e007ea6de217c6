// The flags provider: one sticker per country of the dataset, searchable by name, code and region.
import { loadCountries, resolveQueryToRegions, type Country } from '../countries';
import { pageOf, STICKER_SEARCH_LIMIT, type StickerItem, type StickerProvider } from '../types';

export function flagUrl(code: string): string {
  return `/flags/${encodeURIComponent(code.toLowerCase())}.svg`;
}

function toItem(country: Country): StickerItem {
  return {
    id: `flags:${country.code.toUpperCase()}`,
    provider: 'flags',
    name: country.name,
    previewUrl: flagUrl(country.code),
    metadata: { code: country.code, region: country.region, languages: country.languages, flagColors: country.flag_colors },
  };
}

/** Countries of the regions a query names, else those whose name or code contains it. */
export function matchCountries(countries: ReadonlyArray<Country>, query: string): Country[] {
  const q = query.trim().toLowerCase();
  const regions = resolveQueryToRegions({ query: q });
  if (regions) return countries.filter((c) => c.region !== undefined && regions.has(c.region));
  if (q === '') return [...countries];
  return countries.filter((c) => c.name.toLowerCase().includes(q) || c.code.toLowerCase().includes(q));
}

export const flagsProvider: StickerProvider = {
  id: 'flags',
  async search({ query, options }) {
    const matches = matchCountries(await loadCountries(), query);
    const page = pageOf(matches, { page: 1, limit: options?.limit ?? STICKER_SEARCH_LIMIT });
    return { items: page.items.map(toItem), total: page.total, hasMore: page.hasMore };
  },
  async browse({ options }) {
    const page = pageOf(await loadCountries(), { page: options?.page, limit: options?.limit });
    return { sections: [{ id: 'all', items: page.items.map(toItem), hasMore: page.hasMore, layout: 'grid' }] };
  },
  resolveUrl({ stickerId }) {
    const code = stickerId.slice(stickerId.indexOf(':') + 1).trim();
    return flagUrl(code);
  },
};
