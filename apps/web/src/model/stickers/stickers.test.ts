import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setCountriesLoader, type Country } from './countries';
import { parseStickerId } from './ids';
import { browseAll, resolveStickerId, resolveStickerIntrinsicSize, searchAll, searchStickers } from './service';
import { sanitizeStickerSettings, useStickersStore } from './store';

const COUNTRIES: Country[] = [
  { name: 'China', code: 'CN', languages: ['Chinese'], flag_colors: ['red', 'yellow'], region: 'East Asia' },
  { name: 'Japan', code: 'JP', languages: ['Japanese'], flag_colors: ['white', 'red'], region: 'East Asia' },
  { name: 'India', code: 'IN', languages: ['Hindi'], flag_colors: ['orange'], region: 'South Asia' },
  { name: 'Kazakhstan', code: 'KZ', languages: ['Kazakh'], flag_colors: ['blue'], region: 'Central Asia' },
  { name: 'Thailand', code: 'TH', languages: ['Thai'], flag_colors: ['red'], region: 'Southeast Asia' },
  { name: 'Germany', code: 'DE', languages: ['German'], flag_colors: ['black'], region: 'Western Europe' },
  { name: 'Egypt', code: 'EG', languages: ['Arabic'], flag_colors: ['red'], region: 'North Africa' },
  { name: 'European Union', code: 'EU', languages: [], flag_colors: ['blue'] },
];

beforeEach(() => setCountriesLoader(async () => COUNTRIES));
afterEach(() => setCountriesLoader(null));

const codes = (items: ReadonlyArray<{ id: string }>) => items.map((i) => i.id);

describe('sticker ids', () => {
  it('parses "provider:value" with both sides trimmed and rejects malformed ids', () => {
    expect(parseStickerId({ stickerId: ' flags: US ' })).toEqual({ providerId: 'flags', providerValue: 'US' });
    expect(parseStickerId({ stickerId: 'logos:https://x.test/a.png' })).toEqual({ providerId: 'logos', providerValue: 'https://x.test/a.png' });
    expect(() => parseStickerId({ stickerId: '  ' })).toThrow('Sticker ID must be a non-empty string');
    for (const bad of [':US', 'flags:', 'flags']) {
      expect(() => parseStickerId({ stickerId: bad })).toThrow(`Invalid sticker ID format: "${bad}". Expected "provider:value".`);
    }
  });

  it('resolves ids to image addresses per provider', () => {
    expect(resolveStickerId({ stickerId: 'flags:GB' })).toBe('/flags/gb.svg');
    expect(resolveStickerId({ stickerId: 'flags:a/b' })).toBe('/flags/a%2Fb.svg');
    expect(resolveStickerId({ stickerId: 'logos:https://x.test/a.png' })).toBe('logos:https://x.test/a.png');
    expect(decodeURIComponent(resolveStickerId({ stickerId: 'shapes:hexagon' }))).toContain('Polygon');
    expect(decodeURIComponent(resolveStickerId({ stickerId: 'shapes:nonsense' }))).toContain('Rectangle');
    expect(() => resolveStickerId({ stickerId: 'emoji:smile' })).toThrow('Unknown sticker provider: emoji');
  });
});

describe('searching', () => {
  it('finds flags by region group, region alias, or a part of the name or code', async () => {
    const search = async (query: string) => codes((await searchStickers({ query, category: 'flags' })).items);
    expect(await search('asia')).toEqual(['flags:CN', 'flags:JP', 'flags:IN', 'flags:KZ', 'flags:TH']);
    expect(await search('Far East')).toEqual(['flags:CN', 'flags:JP']);
    expect(await search('ger')).toEqual(['flags:DE']);
    expect(await search('eg')).toEqual(['flags:EG']);
    expect(await search('')).toHaveLength(COUNTRIES.length);
  });

  it('pages results and counts every match', async () => {
    const result = await searchStickers({ query: 'a', category: 'flags', limit: 2 });
    expect(result.items).toHaveLength(2);
    expect(result.hasMore).toBe(true);
    expect(result.total).toBe(COUNTRIES.filter((c) => c.name.toLowerCase().includes('a')).length);
  });

  it('finds shapes by name or keyword', async () => {
    expect(codes((await searchStickers({ query: 'triangle', category: 'shapes' })).items)).toEqual(['shapes:polygon']);
    expect(codes((await searchStickers({ query: 'STA', category: 'shapes' })).items)).toEqual(['shapes:star']);
  });

  it('searches every provider for "all", merging items, or one section per provider with results', async () => {
    const merged = await searchStickers({ query: 'e', category: 'nonsense', limit: 4 });
    expect(merged.items.filter((i) => i.provider === 'flags').length).toBeLessThanOrEqual(2);
    expect(merged.total).toBeGreaterThan(merged.items.length);
    const sections = await searchAll({ query: 'star' });
    expect(sections.sections.map((s) => [s.id, s.title, s.layout])).toEqual([['shapes', '形状', 'grid']]);
  });
});

describe('browsing', () => {
  it('shows recent stickers first, then the flags and shapes rows, never logos', async () => {
    const result = await browseAll({ recentStickers: ['shapes:star', 'bad-id', 'pack:happy-face'], limit: 3 });
    expect(result.sections.map((s) => [s.id, s.layout, s.hasMore])).toEqual([
      ['recent', 'row', false],
      ['flags', 'row', true],
      ['shapes', 'row', true],
    ]);
    expect(result.sections[0].title).toBe('Recently used');
    expect(result.sections[0].items.map((i) => i.name)).toEqual(['star']);
    expect(result.sections[1].action).toEqual({ type: 'see-all', category: 'flags', sectionId: 'all' });
    expect(result.sections[1].items[0]).toMatchObject({ id: 'flags:CN', name: 'China', previewUrl: '/flags/cn.svg', metadata: { code: 'CN', region: 'East Asia' } });
  });

  it('gives no countries and logs when the dataset cannot load', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    setCountriesLoader(async () => {
      throw new Error('offline');
    });
    expect((await searchStickers({ query: '', category: 'flags' })).items).toEqual([]);
    expect(log).toHaveBeenCalledWith('Failed to load countries dataset:', expect.any(Error));
    log.mockRestore();
  });
});

describe('intrinsic size', () => {
  it('uses the natural size, and 200 x 200 for a failed load or an image without a size', async () => {
    const cases: Array<[() => Promise<{ width: number; height: number }>, { width: number; height: number }]> = [
      [async () => ({ width: 640, height: 480 }), { width: 640, height: 480 }],
      [async () => ({ width: 0, height: 0 }), { width: 200, height: 200 }],
      [async () => Promise.reject(new Error('404')), { width: 200, height: 200 }],
    ];
    for (const [loadImage, size] of cases) expect(await resolveStickerIntrinsicSize({ stickerId: 'flags:CN', loadImage })).toEqual(size);
    expect(await resolveStickerIntrinsicSize({ stickerId: 'nope', loadImage: cases[0][0] })).toEqual({ width: 200, height: 200 });
  });
});

describe('stickers store', () => {
  it('reads stored settings back with a known category and valid distinct recent ids', () => {
    const many = Array.from({ length: 60 }, (_, i) => `flags:C${i}`);
    const read = sanitizeStickerSettings({ selectedCategory: 'emoji', recentStickers: ['emoji:smile', 'flags:CN', 'flags:CN', 'oops', ...many] });
    expect(read.selectedCategory).toBe('all');
    expect(read.recentStickers[0]).toBe('flags:CN');
    expect(read.recentStickers).toHaveLength(50);
    expect(read.recentStickers).not.toContain('emoji:smile');
  });

  it('keeps the 50 newest of 60 recent additions, newest first', () => {
    useStickersStore.setState({ recentStickers: [], viewMode: 'search' });
    for (let i = 0; i < 60; i += 1) useStickersStore.getState().addToRecentStickers({ stickerId: `flags:C${i}` });
    useStickersStore.getState().addToRecentStickers({ stickerId: 'flags:C59' });
    useStickersStore.getState().addToRecentStickers({ stickerId: 'emoji:nope' });
    const recent = useStickersStore.getState().recentStickers;
    expect(recent).toHaveLength(50);
    expect(recent[0]).toBe('flags:C59');
    expect(recent[49]).toBe('flags:C10');
  });

  it('switches between search and browse and drops superseded browse replies', async () => {
    const store = useStickersStore;
    store.setState({ selectedCategory: 'flags', searchQuery: '', recentStickers: [] });
    await store.getState().searchStickers({ query: 'japan' });
    expect(store.getState().viewMode).toBe('search');
    expect(codes(store.getState().searchResults!.items)).toEqual(['flags:JP']);
    await store.getState().searchStickers({ query: '  ' });
    expect(store.getState().viewMode).toBe('browse');
    expect(store.getState().searchResults).toBeNull();
    expect(store.getState().browseContent!.sections[0].items).toHaveLength(COUNTRIES.length);

    let release: (v: Country[]) => void = () => {};
    setCountriesLoader(() => new Promise((r) => (release = r)));
    const slow = store.getState().browseStickers();
    store.setState({ selectedCategory: 'shapes' });
    await store.getState().browseStickers();
    release(COUNTRIES);
    await slow;
    expect(store.getState().browseContent!.sections[0].items[0].provider).toBe('shapes');
  });
});
