import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SavedSoundsStorage } from './saved-sounds-storage';
import { createSoundSearchController } from './search-controller';
import { createSoundsStore } from './sounds-store';
import { addSoundToTimeline } from './add-to-timeline';
import type { SoundEffect } from './types';

const sound = (id: number, previewUrl = `https://s.test/${id}.mp3`): SoundEffect => ({
  id, name: `s${id}`, description: '', url: '', previewUrl, downloadUrl: '', duration: 1.5, filesize: 0, type: 'mp3', channels: 2,
  bitrate: 0, bitdepth: 0, samplerate: 44100, username: 'u', tags: ['a'], license: 'cc0', created: '', downloads: 0, rating: 0, ratingCount: 0,
});

afterEach(() => vi.useRealTimers());

describe('saved sounds', () => {
  it('saving twice keeps one record; remove and clear', async () => {
    const storage = new SavedSoundsStorage(undefined, () => new Date('2026-01-02T03:04:05Z'));
    await storage.clearSavedSounds();
    await storage.saveSoundEffect({ soundEffect: sound(1) });
    const first = await storage.loadSavedSounds();
    await storage.saveSoundEffect({ soundEffect: sound(1) });
    await storage.saveSoundEffect({ soundEffect: sound(2) });
    const data = await storage.loadSavedSounds();
    expect(data.sounds.map((s) => s.id)).toEqual([1, 2]);
    expect(first.sounds[0]).toMatchObject({ id: 1, name: 's1', license: 'cc0', savedAt: '2026-01-02T03:04:05.000Z' });
    expect(await storage.isSoundSaved({ soundId: 2 })).toBe(true);
    await storage.removeSavedSound({ soundId: 1 });
    expect((await storage.loadSavedSounds()).sounds.map((s) => s.id)).toEqual([2]);
    await storage.clearSavedSounds();
    expect((await storage.loadSavedSounds()).sounds).toEqual([]);
  });

  it('the store toggles a saved sound', async () => {
    const storage = new SavedSoundsStorage();
    await storage.clearSavedSounds();
    const store = createSoundsStore(storage);
    await store.getState().toggleSavedSound({ soundEffect: sound(5) });
    expect(store.getState().isSoundSaved({ soundId: 5 })).toBe(true);
    await store.getState().toggleSavedSound({ soundEffect: sound(5) });
    expect(store.getState().savedSounds).toEqual([]);
  });
});

function fakeFetch(pages: Record<string, { results: SoundEffect[]; next: unknown; count: number } | number>) {
  const calls: URLSearchParams[] = [];
  const fetcher = vi.fn(async (path: string) => {
    const params = new URLSearchParams(path.split('?')[1]);
    calls.push(params);
    const key = `${params.get('q') ?? ''}#${params.get('page')}`;
    const page = pages[key];
    if (typeof page === 'number') return { ok: false, status: page, text: '{}' };
    return { ok: true, status: 200, text: JSON.stringify(page ?? { results: [], next: null, count: 0 }) };
  });
  return { fetcher, calls };
}

describe('sound search', () => {
  it('fetches only the last of two quick queries, with the commercial filter on every page', async () => {
    vi.useFakeTimers();
    const { fetcher, calls } = fakeFetch({
      'rain#1': { results: [sound(1)], next: 'yes', count: 40 },
      'rain#2': { results: [sound(2)], next: null, count: 41 },
    });
    const store = createSoundsStore(new SavedSoundsStorage());
    const search = createSoundSearchController(store, fetcher);
    store.getState().setSearchQuery({ query: 'rai' });
    search.queryChanged('rai');
    await vi.advanceTimersByTimeAsync(100);
    store.getState().setSearchQuery({ query: 'rain' });
    search.queryChanged('rain');
    await vi.advanceTimersByTimeAsync(300);
    expect(calls.map((c) => c.get('q'))).toEqual(['rain']);
    expect(store.getState().searchResults.map((s) => s.id)).toEqual([1]);
    await search.loadMore();
    expect(store.getState().searchResults.map((s) => s.id)).toEqual([1, 2]);
    expect(store.getState().totalCount).toBe(41);
    expect(store.getState().hasNextPage).toBe(false);
    expect(calls.map((c) => [c.get('page'), c.get('commercial_only'), c.get('type')])).toEqual([
      ['1', 'true', 'effects'],
      ['2', 'true', 'effects'],
    ]);
  });

  it('clearing the query shows the top list without fetching, and failures carry the status', async () => {
    vi.useFakeTimers();
    const { fetcher, calls } = fakeFetch({ '#1': { results: [sound(9)], next: null, count: 1 }, 'x#1': 503 });
    const store = createSoundsStore(new SavedSoundsStorage());
    const search = createSoundSearchController(store, fetcher);
    await search.loadTopSounds();
    expect(calls[0].get('sort')).toBe('downloads');
    expect(calls[0].get('page_size')).toBe('50');
    search.queryChanged('x');
    await vi.advanceTimersByTimeAsync(300);
    expect(store.getState().searchError).toBe('Search failed: 503');
    search.queryChanged('');
    expect(store.getState().searchResults).toEqual([]);
    expect(store.getState().topSoundEffects.map((s) => s.id)).toEqual([9]);
    expect(calls).toHaveLength(2);
  });
});

describe('adding a sound to the timeline', () => {
  it('without a preview address resolves false; with one inserts an audio element at the playhead', async () => {
    const insertElement = vi.fn();
    const editor = { playback: { getCurrentTime: () => 240000 }, timeline: { insertElement } } as never;
    const deps = {
      download: async () => ({ ok: true, statusText: 'OK', arrayBuffer: async () => new ArrayBuffer(8) }),
      decode: async () => ({ duration: 1.5 }) as AudioBuffer,
    };
    expect(await addSoundToTimeline({ sound: sound(1, ''), editor }, deps)).toBe(false);
    expect(await addSoundToTimeline({ sound: sound(1), editor }, deps)).toBe(true);
    expect(insertElement.mock.calls[0][0]).toMatchObject({
      element: { type: 'audio', sourceType: 'library', startTime: 240000, duration: 180000, name: 's1' },
      placement: { mode: 'auto', trackType: 'audio' },
    });
    const failing = { ...deps, download: async () => ({ ok: false, statusText: 'Not Found', arrayBuffer: async () => new ArrayBuffer(0) }) };
    expect(await addSoundToTimeline({ sound: sound(2), editor }, failing)).toBe(false);
  });
});
