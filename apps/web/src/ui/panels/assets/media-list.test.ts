import { describe, expect, it } from 'vitest';
import type { MediaAsset } from '@/model/timeline/types';
import { formatMediaDuration, nextSort, shortenMediaName, sortMediaAssets } from './media-list';

const asset = (id: string, name: string, type: MediaAsset['type'], duration?: number): MediaAsset => ({ id, name, type, duration });
const assets = [asset('a', 'beta.mp4', 'video', 12), asset('b', 'Alpha.png', 'image'), asset('c', 'gamma.mp3', 'audio', 3)];

describe('media list', () => {
  it('sorts by name case-insensitively, flips on the same key, and puts assets without duration first', () => {
    expect(sortMediaAssets(assets, 'name', 'asc').map((a) => a.id)).toEqual(['b', 'a', 'c']);
    let sort = nextSort({ sortBy: 'name', order: 'asc' }, 'name');
    expect(sort).toEqual({ sortBy: 'name', order: 'desc' });
    expect(sortMediaAssets(assets, sort.sortBy, sort.order).map((a) => a.id)).toEqual(['c', 'a', 'b']);
    sort = nextSort(sort, 'duration');
    expect(sort).toEqual({ sortBy: 'duration', order: 'asc' });
    expect(sortMediaAssets(assets, sort.sortBy, sort.order).map((a) => a.id)).toEqual(['b', 'c', 'a']);
  });

  it('leaves ephemeral assets out', () => {
    const list = [...assets, { ...asset('d', 'tmp', 'image'), ephemeral: true } as MediaAsset];
    expect(sortMediaAssets(list, 'type', 'asc').map((a) => a.id)).not.toContain('d');
  });

  it.each([
    [undefined, ''],
    [0, ''],
    [59.9, '0:59'],
    [61.2, '1:01'],
    [3725, '62:05'],
  ])('formats %s seconds as %j', (seconds, text) => expect(formatMediaDuration(seconds)).toBe(text));

  it('shortens long names without repeating characters', () => {
    expect(shortenMediaName('short.mp4')).toBe('short.mp4');
    expect(shortenMediaName('a-very-long-holiday-video.mp4')).toBe('a-very-long-holi...mp4');
  });
});
