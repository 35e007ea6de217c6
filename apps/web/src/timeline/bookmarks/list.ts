import type { Bookmark } from '@/project/types';
import { deepFreeze } from '@/utils/freeze';
import { roundFrameTime, type FrameRate, type MediaTime } from '@/wasm/media-time';

export type BookmarkUpdates = Partial<Pick<Bookmark, 'note' | 'color' | 'duration'>>;

const sortByTime = (list: Bookmark[]) => list.sort((a, b) => a.time - b.time);

export function getFrameTime({ time, fps }: { time: MediaTime; fps: FrameRate }): MediaTime {
  return roundFrameTime({ time, fps });
}

export function findBookmarkIndex(bookmarks: ReadonlyArray<Bookmark>, frameTime: MediaTime): number {
  return bookmarks.findIndex((b) => b.time === frameTime);
}

export function getBookmarkAtTime(bookmarks: ReadonlyArray<Bookmark>, frameTime: MediaTime): Bookmark | null {
  return bookmarks.find((b) => b.time === frameTime) ?? null;
}

export function toggleBookmarkInArray(bookmarks: ReadonlyArray<Bookmark>, frameTime: MediaTime): ReadonlyArray<Bookmark> {
  const index = findBookmarkIndex(bookmarks, frameTime);
  if (index >= 0) return deepFreeze(bookmarks.filter((_, i) => i !== index));
  return deepFreeze(sortByTime([...bookmarks, { time: frameTime }]));
}

export function removeBookmarkFromArray(bookmarks: ReadonlyArray<Bookmark>, frameTime: MediaTime): ReadonlyArray<Bookmark> {
  if (findBookmarkIndex(bookmarks, frameTime) < 0) return bookmarks;
  return deepFreeze(bookmarks.filter((b) => b.time !== frameTime));
}

export function updateBookmarkInArray(
  bookmarks: ReadonlyArray<Bookmark>,
  frameTime: MediaTime,
  updates: BookmarkUpdates,
): ReadonlyArray<Bookmark> {
  const index = findBookmarkIndex(bookmarks, frameTime);
  if (index < 0) return bookmarks;
  return deepFreeze(bookmarks.map((b, i) => (i === index ? { ...b, ...updates } : b)));
}

export function moveBookmarkInArray(bookmarks: ReadonlyArray<Bookmark>, fromTime: MediaTime, toTime: MediaTime): ReadonlyArray<Bookmark> {
  const index = findBookmarkIndex(bookmarks, fromTime);
  if (index < 0) return bookmarks;
  return deepFreeze(sortByTime(bookmarks.map((b, i) => (i === index ? { ...b, time: toTime } : b))));
}
