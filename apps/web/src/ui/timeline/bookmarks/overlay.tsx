// The preview overlay source of bookmark notes: the notes of the bookmarks active at the playhead, top-left.
import type { PreviewOverlayDefinition, PreviewOverlaySource } from '@/ui/preview/overlays';
import { usePreviewViewport } from '@/ui/preview/use-preview-viewport';
import type { Bookmark } from '@/model/project/types';
import { getBookmarksActiveAtTime } from '../../../model/timeline/bookmarks/list';

export const BOOKMARK_NOTES_OVERLAY: PreviewOverlayDefinition = Object.freeze({ id: 'bookmark-notes', label: 'Show bookmark notes', defaultVisible: true });

/** The active bookmarks at a time that have a note worth showing. */
export function getBookmarkNotesAtTime(bookmarks: ReadonlyArray<Bookmark>, time: number): Bookmark[] {
  return getBookmarksActiveAtTime(bookmarks, time).filter((b) => (b.note ?? '').trim() !== '');
}

export function getBookmarkPreviewOverlaySource(bookmarks: ReadonlyArray<Bookmark>, time: number, visible: boolean): PreviewOverlaySource {
  return getBookmarkNotesOverlaySource(visible ? getBookmarkNotesAtTime(bookmarks, time) : []);
}

/** The same source from notes already chosen (so a caller can select them and skip re-renders). */
export function getBookmarkNotesOverlaySource(notes: ReadonlyArray<Bookmark>): PreviewOverlaySource {
  return {
    definitions: [BOOKMARK_NOTES_OVERLAY],
    instances:
      notes.length === 0
        ? []
        : [
            {
              id: BOOKMARK_NOTES_OVERLAY.id,
              mount: { kind: 'hud', anchor: 'top-left', order: 0 },
              plane: 'over-interaction',
              pointerEvents: 'none',
              render: () => <BookmarkNotes notes={notes} />,
            },
          ],
  };
}

function BookmarkNotes({ notes }: { notes: ReadonlyArray<Bookmark> }) {
  const viewport = usePreviewViewport();
  const maxWidth = Math.min(200, viewport.geometry.viewportWidth / 2);
  return (
    <div className="flex flex-col gap-1" aria-live="polite" data-bookmark-notes>
      {notes.map((b) => (
        <div
          key={b.time}
          className="break-words rounded-sm bg-black/70 px-2 py-1 text-xs text-white"
          style={{ maxWidth, borderLeft: `3px solid ${b.color ?? 'var(--primary)'}` }}
        >
          {b.note}
        </div>
      ))}
    </div>
  );
}
