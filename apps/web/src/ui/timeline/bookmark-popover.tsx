// The edit popover of one bookmark: note, colour, duration and delete; each sent edit is one undoable
// update. What is typed in it is one of the editor's open drafts, bound to the project it was typed
// in: the duration typed so far is sent before another project opens and the field closed, Escape
// shows the duration again, and nothing typed is sent to a project other than its own.
'use client';

import { RotateCcw } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useCommittedRef } from '@/base/hooks/use-committed-ref';
import { ColorPicker } from '@/ui/kit/color-picker';
import { Popover, PopoverAnchor, PopoverContent } from '@/ui/kit/popover';
import { useEditor } from '@/editor/core/use-editor';
import { useDraftOwner, useFieldDraft } from '@/editor/core/use-field-draft';
import type { Bookmark } from '@/model/project/types';
import type { BookmarkUpdates } from '@/model/timeline/bookmarks/list';
import { DEFAULT_BOOKMARK_COLOR, diffBookmarkEdit, parseBookmarkDuration } from '@/ui/timeline/bookmarks/markers';
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';

const hexDigits = (color: string | undefined) => (color ?? DEFAULT_BOOKMARK_COLOR).replace(/^#/, '').slice(0, 6).toUpperCase();
const secondsText = (ticks: number | undefined) => String(Number(((ticks ?? 0) / TICKS_PER_SECOND).toFixed(3)));

export function BookmarkPopover({
  bookmark,
  open,
  onOpenChange,
  children,
}: {
  bookmark: Bookmark;
  open: boolean;
  onOpenChange(open: boolean): void;
  children: ReactNode;
}) {
  return (
    <Popover open={open} onOpenChange={onOpenChange}>
      <PopoverAnchor asChild>{children}</PopoverAnchor>
      {open && (
        <PopoverContent
          side="bottom"
          align="center"
          className="w-64 space-y-3 p-3 text-xs"
          onOpenAutoFocus={(e) => e.preventDefault()}
          data-bookmark-popover={bookmark.time}
        >
          <BookmarkEditor bookmark={bookmark} onClose={() => onOpenChange(false)} />
        </PopoverContent>
      )}
    </Popover>
  );
}

function BookmarkEditor({ bookmark, onClose }: { bookmark: Bookmark; onClose(): void }) {
  const editor = useEditor();
  const timelineDuration = useEditor((e) => e.timeline.getTotalDuration());
  const [color, setColor] = useState(hexDigits(bookmark.color));
  const [durationText, setDurationText] = useState(secondsText(bookmark.duration));
  useEffect(() => setColor(hexDigits(bookmark.color)), [bookmark.color]);
  useEffect(() => setDurationText(secondsText(bookmark.duration)), [bookmark.duration]);
  const note = useFieldDraft();
  const duration = useFieldDraft();
  const colour = useDraftOwner();
  // The duration typed so far, for a commit asked for outside React's events.
  const typedDuration = useRef(durationText);
  typedDuration.current = durationText;
  const durationInput = useRef<HTMLInputElement>(null);
  // Left by Escape or closed by the editor: leaving then sends nothing.
  const durationDropped = useRef(false);
  const leaveDuration = () => {
    durationDropped.current = true;
    setDurationText(secondsText(bookmark.duration));
    durationInput.current?.blur();
  };

  const send = (edit: BookmarkUpdates) => {
    const current = editor.scenes.getBookmarkAtTime({ time: bookmark.time }) ?? bookmark;
    const updates = diffBookmarkEdit(current, edit);
    if (updates) editor.scenes.updateBookmark({ time: bookmark.time, updates });
  };
  const commitDuration = () => {
    if (!duration.isCurrent()) return setDurationText(secondsText(bookmark.duration));
    const ticks = parseBookmarkDuration({ text: typedDuration.current, bookmarkTime: bookmark.time, timelineDuration });
    setDurationText(secondsText(ticks));
    send({ duration: ticks });
  };
  const latestCommitDuration = useCommittedRef(commitDuration);
  const latestLeaveDuration = useCommittedRef(leaveDuration);
  const hasCustomColor = bookmark.color !== undefined && bookmark.color.toLowerCase() !== DEFAULT_BOOKMARK_COLOR;

  return (
    <>
      <label className="block space-y-1">
        <span className="text-muted-foreground">备注</span>
        <input
          className="h-7 w-full rounded-md border bg-input px-2 text-xs outline-none focus-visible:ring-1 focus-visible:ring-primary"
          placeholder="添加备注..."
          value={bookmark.note ?? ''}
          onFocus={() => note.begin({ field: '书签备注' })}
          onBlur={note.end}
          onChange={(e) => {
            note.noteInput();
            if (note.isCurrent()) send({ note: e.target.value });
          }}
        />
      </label>
      <div className="space-y-1">
        <span className="text-muted-foreground">颜色</span>
        <div className="flex items-center gap-1.5">
          <ColorPicker
            value={color}
            side="bottom"
            align="start"
            className="flex-1"
            owner={colour}
            onChange={(hex) => setColor(hex.slice(0, 6).toUpperCase())}
            onChangeEnd={(hex) => send({ color: `#${hex.slice(0, 6).toUpperCase()}` })}
          />
          {hasCustomColor && (
            <button
              type="button"
              aria-label="重置为默认颜色"
              title="重置为默认颜色"
              className="inline-flex size-7 items-center justify-center rounded-md hover:bg-accent"
              onClick={() => send({ color: undefined })}
            >
              <RotateCcw className="size-3.5" />
            </button>
          )}
        </div>
      </div>
      <label className="block space-y-1">
        <span className="text-muted-foreground">Duration</span>
        <input
          type="number"
          min={0}
          step={0.1}
          aria-label="Duration"
          className="h-7 w-full rounded-md border bg-input px-2 text-xs outline-none focus-visible:ring-1 focus-visible:ring-primary"
          ref={durationInput}
          value={durationText}
          onFocus={() => {
            durationDropped.current = false;
            duration.begin({
              field: '书签时长',
              // Closed from outside, a duration still being typed ("-", blank) is dropped, a number committed.
              commit: () => {
                const typed = typedDuration.current.trim();
                if (typed === secondsText(bookmark.duration)) return;
                if (typed === '' || !Number.isFinite(Number(typed))) return { dropped: typedDuration.current };
                latestCommitDuration.current();
                return 'kept';
              },
              close: () => latestLeaveDuration.current(),
            });
          }}
          onChange={(e) => {
            duration.noteInput();
            typedDuration.current = e.target.value;
            setDurationText(e.target.value);
          }}
          onBlur={() => {
            if (!durationDropped.current) commitDuration();
            duration.end();
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') commitDuration();
            if (e.key === 'Escape') {
              e.preventDefault();
              leaveDuration();
            }
          }}
        />
      </label>
      <button
        type="button"
        aria-label="delete bookmark"
        className="h-7 w-full rounded-md bg-destructive/10 text-destructive hover:bg-destructive/15"
        onClick={() => {
          editor.scenes.removeBookmark({ time: bookmark.time });
          onClose();
        }}
      >
        Delete
      </button>
    </>
  );
}
