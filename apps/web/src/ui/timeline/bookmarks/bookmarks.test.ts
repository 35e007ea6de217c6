import { describe, expect, it } from 'vitest';
import { EditorCore } from '@/editor/core/editor-core';
import { MemoryProjectStorage } from '@/editor/core/services';
import type { Bookmark } from '@/model/project/types';
import { getBookmarksActiveAtTime, moveBookmarkInArray, removeBookmarkFromArray, toggleBookmarkInArray, updateBookmarkInArray } from '../../../model/timeline/bookmarks/list';
import { getBookmarkPreviewOverlaySource } from './overlay';
import { diffBookmarkEdit, getBookmarkLabel, getBookmarkMarkerLayout, getEdgeAutoScrollSpeed, parseBookmarkDuration } from './markers';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';

const S = 120000;

describe('moving a bookmark', () => {
  const list: Bookmark[] = [{ time: S, note: 'a' }, { time: 2 * S, note: 'b' }];
  it.each([
    ['to a free time, re-sorted', S, 3 * S, [2 * S, 3 * S]],
    ['onto the time of another: refused', S, 2 * S, [S, 2 * S]],
    ['from a time without a bookmark: unchanged', 5 * S, 3 * S, [S, 2 * S]],
  ])('%s', (_, from, to, times) => {
    expect(moveBookmarkInArray(list, from, to).map((b) => b.time)).toEqual(times);
  });

  it('keeps every bookmark its own after a refused move: editing or removing one leaves the other', () => {
    const refused = moveBookmarkInArray(list, S, 2 * S);
    expect(refused).toBe(list);
    expect(updateBookmarkInArray(refused, 2 * S, { note: 'x' })).toEqual([{ time: S, note: 'a' }, { time: 2 * S, note: 'x' }]);
    expect(removeBookmarkFromArray(refused, 2 * S)).toEqual([{ time: S, note: 'a' }]);
  });

  it('through the editor: a refused move records nothing to undo and the later toggle removes only its own bookmark', () => {
    const editor = new EditorCore({ services: { registerDefaults: registerEditorFeatureKinds, storage: new MemoryProjectStorage() } });
    editor.project.createNewProject({ name: 'b' });
    editor.scenes.toggleBookmark({ time: S });
    editor.scenes.toggleBookmark({ time: 2 * S });
    editor.scenes.moveBookmark({ fromTime: S, toTime: 2 * S });
    expect(editor.scenes.getActiveScene().bookmarks.map((b) => b.time)).toEqual([S, 2 * S]);
    editor.scenes.toggleBookmark({ time: 2 * S });
    expect(editor.scenes.getActiveScene().bookmarks.map((b) => b.time)).toEqual([S]);
  });
});

describe('bookmarks active at a time', () => {
  const list: Bookmark[] = [{ time: S }, { time: 2 * S, duration: S }, { time: 4 * S, duration: 0 }];
  it.each([
    [S, [S]],
    [S + 1, []],
    [2 * S, [2 * S]],
    [2.5 * S, [2 * S]],
    [3 * S, [2 * S]],
    [3 * S + 1, []],
    [4 * S, [4 * S]],
  ])('at %d ticks', (time, times) => {
    expect(getBookmarksActiveAtTime(list, time).map((b) => b.time)).toEqual(times);
  });
});

describe('marker row rules', () => {
  it.each([
    [0, 'Bookmark at 0s'],
    [S, 'Bookmark at 1s'],
    [1.5 * S, 'Bookmark at 1.5s'],
    [1.04 * S, 'Bookmark at 1s'],
    [12.36 * S, 'Bookmark at 12.4s'],
  ])('label of %d ticks', (time, label) => expect(getBookmarkLabel(time)).toBe(label));

  it.each([
    ['a point', 2 * S, undefined, 1, 94, null],
    ['a 1 s range at zoom 1', 2 * S, S, 1, 94, 50],
    ['a 1 s range at zoom 0.02 is 1 px: a plain marker', 2 * S, S, 0.02, -4, null],
  ])('layout of %s', (_, time, duration, zoom, left, rangeWidth) => {
    expect(getBookmarkMarkerLayout({ time, duration, zoom })).toEqual({ left, rangeWidth });
  });

  it.each([
    ['typed within the time left', '1.5', 2 * S, 10 * S, 1.5 * S],
    ['larger than the time left: clamped', '20', 2 * S, 10 * S, 8 * S],
    ['at or after the end: 0', '3', 10 * S, 10 * S, 0],
    ['unparsable: 0', 'abc', 2 * S, 10 * S, 0],
    ['negative: 0', '-2', 2 * S, 10 * S, 0],
  ])('duration %s', (_, text, bookmarkTime, timelineDuration, ticks) => {
    expect(parseBookmarkDuration({ text, bookmarkTime, timelineDuration })).toBe(ticks);
  });

  it('sends only what differs, colours compared without case', () => {
    const stored: Bookmark = { time: S, note: 'a', color: '#ff0000', duration: S };
    expect(diffBookmarkEdit(stored, { color: '#FF0000' })).toBeNull();
    expect(diffBookmarkEdit(stored, { note: 'a', duration: S })).toBeNull();
    expect(diffBookmarkEdit(stored, { note: 'b', color: '#00FF00' })).toEqual({ note: 'b', color: '#00FF00' });
    expect(diffBookmarkEdit(stored, { color: undefined })).toEqual({ color: undefined });
    expect(diffBookmarkEdit({ time: S }, { duration: 0, note: '' })).toBeNull();
  });

  it.each([
    ['in the middle', 500, 0, 0],
    ['at the left edge, scrolled', 0, 200, -15],
    ['half into the left zone', 50, 200, -7.5],
    ['at the left edge, not scrolled', 0, 0, 0],
    ['near the right edge', 950, 200, 7.5],
    ['at the right edge, fully scrolled', 1000, 1000, 0],
  ])('edge auto-scroll %s', (_, x, scrollLeft, speed) => {
    expect(getEdgeAutoScrollSpeed({ x, width: 1000, scrollLeft, maxScrollLeft: 1000 })).toBeCloseTo(speed);
  });
});

it('toggling at 1.01 s stores the frame at 1 s and toggling at 0.99 s removes it', () => {
  const editor = new EditorCore({ services: { registerDefaults: registerEditorFeatureKinds, storage: new MemoryProjectStorage() } });
  editor.project.createNewProject({ name: 'b' });
  editor.scenes.toggleBookmark({ time: Math.round(1.01 * S) });
  expect(editor.scenes.getActiveScene().bookmarks).toEqual([{ time: S }]);
  editor.scenes.toggleBookmark({ time: Math.round(0.99 * S) });
  expect(editor.scenes.getActiveScene().bookmarks).toEqual([]);
  expect(toggleBookmarkInArray([], S)).toEqual([{ time: S }]);
});

describe('bookmark notes overlay source', () => {
  const list: Bookmark[] = [{ time: S, note: '   ' }, { time: S, note: 'x' }, { time: 2 * S, duration: S, note: '高潮', color: '#ff0000' }];
  it.each([
    ['a note of spaces shows nothing', [{ time: S, note: '  ' }], S, true, 0],
    ['hidden: no instance', list, 2.5 * S, false, 0],
    ['a range note over its span', list, 2.5 * S, true, 1],
    ['no active bookmark', list, 5 * S, true, 0],
  ])('%s', (_, bookmarks, time, visible, instances) => {
    const source = getBookmarkPreviewOverlaySource(bookmarks, time, visible);
    expect(source.definitions).toEqual([{ id: 'bookmark-notes', label: 'Show bookmark notes', defaultVisible: true }]);
    expect(source.instances.map((i) => [i.id, i.mount, i.plane, i.pointerEvents])).toEqual(
      instances ? [['bookmark-notes', { kind: 'hud', anchor: 'top-left', order: 0 }, 'over-interaction', 'none']] : [],
    );
  });
});
