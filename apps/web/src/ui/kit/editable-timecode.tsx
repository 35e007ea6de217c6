/**
 * A time shown as a timecode button; a click, Enter or Space turns it into a text field. Enter or
 * leaving parses the text in the same format (a failure keeps the field open in the error colour),
 * snaps the time for seeking within the duration and reports it; Escape cancels.
 */
'use client';

import { useLayoutEffect, useRef, useState } from 'react';
import {
  formatMediaTimecode,
  parseMediaTimecode,
  snapSeekMediaTime,
  type FrameRate,
  type MediaTime,
  type TimeCodeFormat,
} from '@/base/wasm/media-time';
import { cn } from '@/base/utils/text';

/** The time a typed timecode stands for, snapped within the duration; null when it does not parse. */
export function parseTimecodeInput({
  text,
  format,
  fps,
  duration,
}: {
  text: string;
  format: TimeCodeFormat;
  fps: FrameRate;
  duration?: MediaTime;
}): MediaTime | null {
  const time = parseMediaTimecode({ timeCode: text.trim(), format, fps });
  if (time === null) return null;
  return duration === undefined ? time : snapSeekMediaTime({ time, duration, fps });
}

export function EditableTimecode({
  time,
  duration,
  fps,
  format = 'HH:MM:SS:FF',
  onTimeChange,
  disabled,
  className,
}: {
  time: MediaTime;
  duration?: MediaTime;
  fps: FrameRate;
  format?: TimeCodeFormat;
  onTimeChange: (time: MediaTime) => void;
  disabled?: boolean;
  className?: string;
}) {
  const shown = formatMediaTimecode({ time, format, fps }) ?? '';
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(shown);
  const [invalid, setInvalid] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const [width, setWidth] = useState<number | undefined>(undefined);
  const leaving = useRef(false);

  useLayoutEffect(() => {
    if (editing) {
      inputRef.current?.focus();
      inputRef.current?.select();
    }
  }, [editing]);

  const start = () => {
    if (disabled) return;
    setWidth(buttonRef.current?.offsetWidth);
    setText(shown);
    setInvalid(false);
    setEditing(true);
  };

  const commit = () => {
    const parsed = parseTimecodeInput({ text, format, fps, duration });
    if (parsed === null) {
      setInvalid(true);
      return;
    }
    setEditing(false);
    setInvalid(false);
    onTimeChange(parsed);
  };

  if (!editing) {
    return (
      <button
        ref={buttonRef}
        type="button"
        title="Click to edit time"
        disabled={disabled}
        className={cn('cursor-text rounded px-1 font-mono text-xs tabular-nums hover:bg-accent', className)}
        onClick={start}
      >
        {shown}
      </button>
    );
  }
  return (
    <input
      ref={inputRef}
      value={text}
      aria-invalid={invalid}
      className={cn(
        'rounded border bg-input px-1 font-mono text-xs tabular-nums outline-none',
        invalid ? 'border-destructive text-destructive' : 'border-ring',
        className,
      )}
      style={{ width: width === undefined ? `${shown.length + 1}ch` : `calc(${width}px + 1ch)` }}
      onChange={(e) => {
        setText(e.target.value);
        setInvalid(false);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          commit();
        } else if (e.key === 'Escape') {
          e.preventDefault();
          leaving.current = true;
          setEditing(false);
        }
      }}
      onBlur={() => {
        if (leaving.current) {
          leaving.current = false;
          return;
        }
        commit();
      }}
    />
  );
}
