// The font catalogue shipped with the page (/fonts/font-atlas.json) and its preview sprites.

export interface FontAtlasEntry {
  /** Top-left of the family's preview in its sprite image, pixels. */
  readonly x: number;
  readonly y: number;
  /** Preview width. */
  readonly w: number;
  /** Sprite index. */
  readonly ch: number;
  /** Available styles: weight, "i" for italic ("400", "700i"). */
  readonly s: ReadonlyArray<string>;
}

export interface FontAtlas {
  readonly fonts: Readonly<Record<string, FontAtlasEntry>>;
}

export const FONT_ATLAS_URL = '/fonts/font-atlas.json';
export const FONT_PREVIEW_ROW_HEIGHT = 40;
export const fontChunkUrl = (index: number) => `/fonts/font-chunk-${index}.avif`;

let cached: FontAtlas | null = null;
let pending: Promise<FontAtlas | null> | null = null;

export function getCachedFontAtlas(): FontAtlas | null {
  return cached;
}

export function clearFontAtlasCache(): void {
  cached = null;
  pending = null;
}

function isAtlas(value: unknown): value is FontAtlas {
  return typeof value === 'object' && value !== null && typeof (value as FontAtlas).fonts === 'object' && (value as FontAtlas).fonts !== null;
}

/** Requests every sprite once so the picker's previews come from the browser cache. */
function warmSprites(atlas: FontAtlas): void {
  if (typeof Image === 'undefined') return;
  const max = Object.values(atlas.fonts).reduce((m, e) => Math.max(m, e.ch), -1);
  for (let i = 0; i <= max; i += 1) {
    const img = new Image();
    img.src = fontChunkUrl(i);
  }
}

/** Fetched once per page; a failed fetch gives null and is not kept, so a retry fetches again. */
export function loadFontAtlas({ fetchImpl = globalThis.fetch }: { fetchImpl?: typeof fetch } = {}): Promise<FontAtlas | null> {
  if (cached) return Promise.resolve(cached);
  if (pending) return pending;
  pending = (async () => {
    try {
      const response = await fetchImpl(FONT_ATLAS_URL);
      if (!response.ok) return null;
      const body: unknown = await response.json();
      if (!isAtlas(body)) return null;
      cached = body;
      warmSprites(body);
      return body;
    } catch {
      return null;
    } finally {
      pending = null;
    }
  })();
  return pending;
}
