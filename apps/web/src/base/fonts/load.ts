// Font loading: system fonts need nothing; other families get the web-font service's stylesheet (when
// an endpoint is configured) and are then asked of the page's font set. Loading never fails a caller.

export const SYSTEM_FONTS = Object.freeze(['Arial', 'Helvetica', 'Times New Roman', 'Courier New', 'Verdana', 'Georgia', 'monospace', 'sans-serif', 'serif']);

export function isSystemFont(family: string): boolean {
  return SYSTEM_FONTS.includes(family);
}

/**
 * The web-font service's CSS endpoint. Unset in the shipped build: the catalogue's families are the
 * fonts installed with the program, which the page's font set finds without a stylesheet.
 */
function configuredEndpoint(): string | null {
  try {
    return process.env.NEXT_PUBLIC_ZENTU_WEB_FONT_CSS_URL || null;
  } catch {
    return null; // no build-time environment in this bundle
  }
}
let webFontEndpoint: string | null = configuredEndpoint();
const STYLESHEET_WAIT_MS = 10000;

export function setWebFontEndpoint(endpoint: string | null): void {
  webFontEndpoint = endpoint;
}

/** The stylesheet address: the family URL-encoded with spaces as "+", weights joined by ";", display swap. */
export function buildWebFontCssUrl({ endpoint, family, weights }: { endpoint: string; family: string; weights: ReadonlyArray<number> }): string {
  const name = encodeURIComponent(family).replace(/%20/g, '+');
  const separator = endpoint.includes('?') ? '&' : '?';
  return `${endpoint}${separator}family=${name}:wght@${weights.join(';')}&display=swap`;
}

const loaded = new Set<string>();

export function isFontLoaded(family: string): boolean {
  return loaded.has(family);
}

function waitForStylesheet(link: HTMLLinkElement): Promise<void> {
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(done, STYLESHEET_WAIT_MS);
    link.addEventListener('load', done, { once: true });
    link.addEventListener('error', done, { once: true });
  });
}

export async function loadFullFont({ family, weights = [400, 700] }: { family: string; weights?: ReadonlyArray<number> }): Promise<void> {
  if (loaded.has(family) || typeof document === 'undefined') return;
  if (webFontEndpoint) {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = buildWebFontCssUrl({ endpoint: webFontEndpoint, family, weights });
    const wait = waitForStylesheet(link);
    document.head.appendChild(link);
    await wait;
  }
  const quoted = `"${family.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
  await Promise.all(weights.map((w) => document.fonts?.load(`${w} 16px ${quoted}`).catch(() => [])));
  loaded.add(family);
}

/** Loads every non-system family of the list at once; failures are ignored. */
export async function loadFonts({ families }: { families: ReadonlyArray<string> }): Promise<void> {
  const wanted = [...new Set(families)].filter((f) => f && !isSystemFont(f));
  await Promise.all(wanted.map((family) => loadFullFont({ family }).catch(() => undefined)));
}

/** Catalogue families plus the system fonts, sorted. */
export function getFontNames(atlas: { fonts: Readonly<Record<string, unknown>> } | null): string[] {
  return [...new Set([...Object.keys(atlas?.fonts ?? {}), ...SYSTEM_FONTS])].sort((a, b) => a.localeCompare(b));
}
