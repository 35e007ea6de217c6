/**
 * The number field: a text input (arithmetic allowed) with an optional scrub icon, a suffix drawn
 * right after the value text and a reset button. While focused it locks the rest of the page.
 * Typed values commit on Enter or leaving; a scrub reports each value and commits on release.
 */
'use client';

import { RotateCcw } from 'lucide-react';
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useCommittedRef } from '@/base/hooks/use-committed-ref';
import { useFocusLock } from '@/base/hooks/use-focus-lock';
import { evaluateMathExpression, formatNumberForDisplay } from '@/base/utils/math';
import { cn } from '@/base/utils/text';
import { scrubValue, type ScrubRange, type ScrubSensitivity } from './scrub';
import { scrubWithPointer } from './scrub-pointer';

export const SUFFIX_GAP_PX = 6;

export interface NumberFieldProps {
  value: number | string;
  /** Each value while scrubbing (a preview). */
  onChange?: (value: number) => void;
  /** The final value: a typed value on Enter or leaving, or the scrub's value on release. */
  onCommit: (value: number) => void;
  onScrubStart?: () => void;
  icon?: ReactNode;
  suffix?: string;
  defaultValue?: number;
  onReset?: () => void;
  allowExpressions?: boolean;
  sensitivity?: ScrubSensitivity;
  scrubRanges?: readonly ScrubRange[];
  scrubMin?: number;
  scrubMax?: number;
  disabled?: boolean;
  className?: string;
  'aria-label'?: string;
}

function displayText(value: number | string): string {
  return typeof value === 'number' ? formatNumberForDisplay(value) : value;
}

export function NumberField(props: NumberFieldProps) {
  const { value, icon, suffix, defaultValue, onReset, allowExpressions = true, disabled, className } = props;
  const inputRef = useRef<HTMLInputElement>(null);
  const measureRef = useRef<HTMLSpanElement>(null);
  const [text, setText] = useState(() => displayText(value));
  const [focused, setFocused] = useState(false);
  const [suffixLeft, setSuffixLeft] = useState<number | null>(null);
  const latest = useCommittedRef(props);
  const cancelled = useRef(false);

  useLayoutEffect(() => {
    if (!focused) setText(displayText(value));
  }, [value, focused]);

  useLayoutEffect(() => {
    if (!suffix || !measureRef.current || !inputRef.current) return;
    const padding = Number.parseFloat(getComputedStyle(inputRef.current).paddingLeft) || 0;
    setSuffixLeft(inputRef.current.offsetLeft + padding + measureRef.current.offsetWidth + SUFFIX_GAP_PX);
  }, [text, suffix]);

  useFocusLock({ ref: inputRef, active: focused, onRelease: () => inputRef.current?.blur() });

  const commitText = () => {
    if (cancelled.current) {
      cancelled.current = false;
      setText(displayText(latest.current.value));
      return;
    }
    const parsed = allowExpressions ? evaluateMathExpression(text) : Number.parseFloat(text);
    if (parsed === undefined || !Number.isFinite(parsed)) {
      setText(displayText(latest.current.value));
      return;
    }
    setText(formatNumberForDisplay(parsed));
    if (String(parsed) !== String(latest.current.value)) latest.current.onCommit(parsed);
  };

  const startScrub = (event: React.PointerEvent<HTMLElement>) => {
    if (event.button !== 0 || disabled) return;
    const parsed = evaluateMathExpression(String(latest.current.value));
    const start = parsed ?? 0;
    let current = start;
    // The first move's movement is left out: pointer lock can report the jump to the locked position.
    let skipped: number | null = null;
    latest.current.onScrubStart?.();
    scrubWithPointer(event, {
      onMove: (movement) => {
        if (skipped === null) {
          skipped = movement;
          return;
        }
        const { sensitivity, scrubRanges, scrubMin, scrubMax } = latest.current;
        current = scrubValue(start, movement - skipped, { sensitivity, ranges: scrubRanges, min: scrubMin, max: scrubMax });
        setText(formatNumberForDisplay(current));
        latest.current.onChange?.(current);
      },
      onEnd: () => latest.current.onCommit(current),
    });
  };

  const showReset = onReset && defaultValue !== undefined && Number(value) !== defaultValue;

  return (
    <div className={cn('relative flex h-7 w-full items-center rounded-md border bg-input text-xs', disabled && 'opacity-50', className)}>
      {icon && (
        <span
          role="button"
          tabIndex={-1}
          aria-label="拖动调整数值"
          className="flex h-full shrink-0 cursor-ew-resize items-center pl-2 text-muted-foreground select-none"
          onPointerDown={startScrub}
        >
          {icon}
        </span>
      )}
      <input
        ref={inputRef}
        type={allowExpressions ? 'text' : 'number'}
        inputMode="decimal"
        aria-label={props['aria-label']}
        disabled={disabled}
        value={text}
        className="h-full w-full min-w-0 bg-transparent px-2 tabular-nums outline-none"
        onChange={(e) => setText(e.target.value)}
        onMouseDown={(e) => {
          if (document.activeElement === e.currentTarget) return;
          e.preventDefault();
          e.currentTarget.focus();
          e.currentTarget.select();
        }}
        onFocus={() => setFocused(true)}
        onBlur={() => {
          setFocused(false);
          commitText();
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter') e.currentTarget.blur();
          if (e.key === 'Escape') {
            cancelled.current = true;
            e.currentTarget.blur();
          }
        }}
      />
      {suffix && (
        <>
          <span ref={measureRef} aria-hidden className="invisible absolute whitespace-pre tabular-nums">
            {text}
          </span>
          <span
            className="pointer-events-none absolute text-muted-foreground"
            style={{ left: suffixLeft ?? undefined, visibility: suffixLeft === null ? 'hidden' : undefined }}
          >
            {suffix}
          </span>
        </>
      )}
      {showReset && (
        <button type="button" aria-label="重置为默认值" className="mr-1.5 shrink-0 text-muted-foreground hover:text-foreground" onClick={onReset}>
          <RotateCcw className="size-3" />
        </button>
      )}
    </div>
  );
}
