// Pure operations on a scene's bookmark list: a bookmark is identified by its exact time.
import type { Bookmark } from '@/model/project/types';
import { deepFreeze } from '@/base/utils/freeze';
import { roundFrameTime, type FrameRate, type MediaTime } from '@/base/wasm/media-time';

export type BookmarkUpdates = Partial<Pick<Bookmark, 'note' | 'color' | 'duration'>>;

const sortByTime = (list: Bookmark[]) => list.sort((a, b) => a.time - b.time);

export function getFrameTime({ time, fps }: { time: MediaTime; fps: FrameRate }): MediaTime {
  return roundFrameTime({ time, fps });
}

export function findBookmarkIndex(bookmarks: ReadonlyArray<Bookmark>, frameTime: MediaTime): number {
  return bookmarks.findIndex((b) => b.time === frameTime);
}

export function isBookmarkAtTime(bookmarks: ReadonlyArray<Bookmark>, frameTime: MediaTime): boolean {
  return findBookmarkIndex(bookmarks, frameTime) >= 0;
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

/**
 * Moves the first bookmark at `fromTime` to `toTime` and re-sorts. A move onto a time another
 * bookmark already holds is refused (list unchanged): two bookmarks at one time could no longer be
 * told apart, so an edit or a removal of one would reach the other.
 */
export function moveBookmarkInArray(bookmarks: ReadonlyArray<Bookmark>, fromTime: MediaTime, toTime: MediaTime): ReadonlyArray<Bookmark> {
  const index = findBookmarkIndex(bookmarks, fromTime);
  if (index < 0 || fromTime === toTime) return bookmarks;
  if (isBookmarkAtTime(bookmarks, toTime)) return bookmarks;
  return deepFreeze(sortByTime(bookmarks.map((b, i) => (i === index ? { ...b, time: toTime } : b))));
}

/** Bookmarks whose span holds `time`: a point only at its exact time, a range from start to start + duration. */
export function getBookmarksActiveAtTime(bookmarks: ReadonlyArray<Bookmark>, time: MediaTime): Bookmark[] {
  return bookmarks.filter((b) => {
    const end = b.duration && b.duration > 0 ? b.time + b.duration : b.time;
    return b.time <= time && time <= end;
  });
}

export { getBookmarkSnapPoints } from '../snapping';
