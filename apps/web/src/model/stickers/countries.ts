// The country dataset served with the page (/data/countries.json, generated at build time), the
// regions flags are grouped by, and how a search text names regions.

export interface Country {
  readonly name: string;
  /** Two letters, upper case. */
  readonly code: string;
  readonly languages: ReadonlyArray<string>;
  readonly flag_colors: ReadonlyArray<string>;
  readonly region?: string;
}

export const COUNTRIES_URL = '/data/countries.json';

export const REGIONS: ReadonlyArray<{ id: string; aliases: ReadonlyArray<string> }> = Object.freeze([
  { id: 'Western Europe', aliases: ['west europe'] },
  { id: 'Eastern Europe', aliases: ['east europe'] },
  { id: 'Northern Europe', aliases: ['north europe'] },
  { id: 'Southern Europe', aliases: ['south europe'] },
  { id: 'South Asia', aliases: ['southern asia'] },
  { id: 'Southeast Asia', aliases: ['south east asia'] },
  { id: 'East Asia', aliases: ['eastern asia', 'far east'] },
  { id: 'Central Asia', aliases: [] },
  { id: 'Middle East', aliases: ['west asia'] },
  { id: 'North Africa', aliases: ['northern africa'] },
  { id: 'Sub-Saharan Africa', aliases: ['subsaharan africa'] },
  { id: 'North America', aliases: ['northern america'] },
  { id: 'South America', aliases: ['southern america', 'latin america'] },
  { id: 'Central America', aliases: ['central am'] },
  { id: 'Caribbean', aliases: ['caribbean islands'] },
  { id: 'Oceania', aliases: ['pacific', 'pacific islands'] },
  { id: 'Antarctica', aliases: [] },
  { id: 'Atlantic Ocean', aliases: ['atlantic'] },
  { id: 'North Atlantic', aliases: [] },
]);

export const REGION_GROUPS: Readonly<Record<string, ReadonlyArray<string>>> = Object.freeze({
  europe: ['Western Europe', 'Eastern Europe', 'Northern Europe', 'Southern Europe'],
  asia: ['South Asia', 'Southeast Asia', 'East Asia', 'Central Asia'],
  africa: ['Sub-Saharan Africa', 'North Africa'],
  america: ['North America', 'South America', 'Central America', 'Caribbean'],
});

/** The regions a query names (a group, a region id or an alias), or null when it names none. */
export function resolveQueryToRegions({ query }: { query: string }): Set<string> | null {
  const q = query.trim().toLowerCase();
  if (q === '') return null;
  if (REGION_GROUPS[q]) return new Set(REGION_GROUPS[q]);
  const found = REGIONS.filter((r) => r.id.toLowerCase() === q || r.aliases.includes(q)).map((r) => r.id);
  return found.length > 0 ? new Set(found) : null;
}

export function getRegionLabel({ query }: { query: string }): string {
  const q = query.trim().toLowerCase();
  if (REGION_GROUPS[q]) return q.charAt(0).toUpperCase() + q.slice(1);
  const regions = resolveQueryToRegions({ query });
  return regions ? [...regions][0] : query;
}

type Loader = () => Promise<ReadonlyArray<Country>>;

const fetchCountries: Loader = async () => {
  const response = await fetch(COUNTRIES_URL);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const body: unknown = await response.json();
  if (!Array.isArray(body)) throw new Error('not a list');
  return body as Country[];
};

let loader: Loader = fetchCountries;
let loading: Promise<ReadonlyArray<Country>> | null = null;

/** Loaded on first use; a failure is logged and gives no countries. */
export function loadCountries(): Promise<ReadonlyArray<Country>> {
  loading ??= loader().catch((error: unknown) => {
    console.error('Failed to load countries dataset:', error);
    return [];
  });
  return loading;
}

/** Replaces where the dataset comes from (tests) and forgets what was loaded. */
export function setCountriesLoader(next: Loader | null): void {
  loader = next ?? fetchCountries;
  loading = null;
}
