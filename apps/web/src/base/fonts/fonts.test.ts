import { afterEach, describe, expect, it, vi } from 'vitest';
import { clearFontAtlasCache, getCachedFontAtlas, loadFontAtlas } from './atlas';
import { buildWebFontCssUrl, getFontNames, loadFonts, setWebFontEndpoint } from './load';

afterEach(() => {
  vi.unstubAllGlobals();
  clearFontAtlasCache();
  setWebFontEndpoint(null);
});

const atlas = { fonts: { 'Noto Sans CJK SC': { x: 0, y: 40, w: 120, ch: 1, s: ['400', '700'] } } };

describe('font catalogue', () => {
  it('fetches once, keeps a success, and lets a retry fetch again after a failure', async () => {
    const replies = [new Response('nope', { status: 404 }), new Response(JSON.stringify(atlas))];
    const fetchImpl = vi.fn(async () => replies.shift()!);
    const images: string[] = [];
    vi.stubGlobal('Image', class { set src(v: string) { images.push(v); } });

    expect(await loadFontAtlas({ fetchImpl })).toBeNull();
    expect(getCachedFontAtlas()).toBeNull();
    clearFontAtlasCache();
    expect(await loadFontAtlas({ fetchImpl })).toEqual(atlas);
    expect(await loadFontAtlas({ fetchImpl })).toEqual(atlas);
    expect(fetchImpl).toHaveBeenCalledTimes(2);
    expect(images).toEqual(['/fonts/font-chunk-0.avif', '/fonts/font-chunk-1.avif']);
  });

  it('treats a network failure or a body of the wrong shape as no catalogue', async () => {
    expect(await loadFontAtlas({ fetchImpl: async () => { throw new TypeError('offline'); } })).toBeNull();
    expect(await loadFontAtlas({ fetchImpl: async () => new Response('[1,2]') })).toBeNull();
  });

  it('offers the catalogue families and the system fonts, sorted', () => {
    const names = getFontNames(atlas);
    expect(names).toContain('Noto Sans CJK SC');
    expect(names).toContain('Times New Roman');
    expect(names).toEqual([...names].sort((a, b) => a.localeCompare(b)));
    expect(getFontNames(null)).toHaveLength(9);
  });
});

describe('font loading', () => {
  it('URL-encodes the family in the stylesheet address', () => {
    expect(buildWebFontCssUrl({ endpoint: 'http://fonts.test/css2', family: 'Noto Sans SC', weights: [400, 700] })).toBe(
      'http://fonts.test/css2?family=Noto+Sans+SC:wght@400;700&display=swap',
    );
    expect(buildWebFontCssUrl({ endpoint: 'http://fonts.test/css2', family: 'A&B=1#x', weights: [400] })).toBe(
      'http://fonts.test/css2?family=A%26B%3D1%23x:wght@400&display=swap',
    );
  });

  it('requests a stylesheet per new family, survives its error and asks the font set for each weight', async () => {
    setWebFontEndpoint('http://fonts.test/css2');
    const links: Array<{ href: string; fire: (type: string) => void }> = [];
    const loads: string[] = [];
    vi.stubGlobal('document', {
      createElement: () => {
        const handlers: Record<string, () => void> = {};
        const link = { rel: '', href: '', addEventListener: (type: string, fn: () => void) => (handlers[type] = fn), fire: (t: string) => handlers[t]?.() };
        links.push(link);
        return link;
      },
      head: { appendChild: (link: { fire: (t: string) => void }) => queueMicrotask(() => link.fire('error')) },
      fonts: { load: async (font: string) => { loads.push(font); return []; } },
    });
    await loadFonts({ families: ['Arial', 'LXGW WenKai', 'LXGW WenKai', 'sans-serif'] });
    await loadFonts({ families: ['LXGW WenKai'] });
    expect(links.map((l) => l.href)).toEqual(['http://fonts.test/css2?family=LXGW+WenKai:wght@400;700&display=swap']);
    expect(loads).toEqual(['400 16px "LXGW WenKai"', '700 16px "LXGW WenKai"']);
  });
});
