// Pure helpers of the media view: sorting, the sort toggle, durations and card labels.
import type { MediaAsset } from '@/model/timeline/types';
import type { MediaSortKey, SortOrder } from './store';

export const SORT_LABELS: Record<MediaSortKey, string> = { name: '名称', type: '类型', duration: '时长', size: '文件大小' };

function sortValue(asset: MediaAsset, key: MediaSortKey): string | number {
  switch (key) {
    case 'name':
      return (asset.name ?? '').toLowerCase();
    case 'type':
      return asset.type;
    case 'duration':
      return asset.duration ?? 0;
    case 'size':
      return asset.file?.size ?? 0;
  }
}

/** The assets in view order; ephemeral assets are left out. */
export function sortMediaAssets(assets: ReadonlyArray<MediaAsset>, key: MediaSortKey, order: SortOrder): MediaAsset[] {
  const sign = order === 'asc' ? 1 : -1;
  return assets
    .filter((a) => !(a as { ephemeral?: boolean }).ephemeral)
    .slice()
    .sort((a, b) => {
      const x = sortValue(a, key);
      const y = sortValue(b, key);
      return (x < y ? -1 : x > y ? 1 : 0) * sign;
    });
}

/** Choosing the current key flips the order; another key sorts ascending. */
export function nextSort(current: { sortBy: MediaSortKey; order: SortOrder }, chosen: MediaSortKey): { sortBy: MediaSortKey; order: SortOrder } {
  if (chosen === current.sortBy) return { sortBy: chosen, order: current.order === 'asc' ? 'desc' : 'asc' };
  return { sortBy: chosen, order: 'asc' };
}

/** "m:ss" with both parts floored; empty for a zero or missing duration. */
export function formatMediaDuration(seconds: number | undefined): string {
  if (!seconds || !Number.isFinite(seconds) || seconds <= 0) return '';
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

/** A card label: long names keep their first 16 and last 3 characters. */
export function shortenMediaName(name: string): string {
  const chars = Array.from(name);
  if (chars.length <= 22) return name;
  return `${chars.slice(0, 16).join('')}...${chars.slice(-3).join('')}`;
}
