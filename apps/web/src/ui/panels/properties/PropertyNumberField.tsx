// The property number field: typed values preview as they parse, leaving commits (arithmetic
// allowed), and dragging the icon scrubs with a preview per step and a commit on release.
'use client';

import { RotateCcw } from 'lucide-react';
import { useRef, useState, type ReactNode } from 'react';
import { scrubValue, type ScrubRange, type ScrubSensitivity } from '@/ui/kit/scrub';
import { scrubWithPointer } from '@/ui/kit/scrub-pointer';
import { useCommittedRef } from '@/base/hooks/use-committed-ref';
import { useFocusLock } from '@/base/hooks/use-focus-lock';
import { cn } from '@/base/utils/text';
import { usePropertyDraft } from './use-property-draft';

export interface PropertyNumberFieldProps<T> {
  label: string;
  /** The scrub handle's content (a short label or an icon); no handle without it. */
  icon?: ReactNode;
  suffix?: string;
  displayValue: string;
  parse(text: string): T | undefined;
  onPreview(value: T): void;
  onCommit(): void;
  isDefault?: boolean;
  onReset?(): void;
  sensitivity?: ScrubSensitivity;
  scrubRanges?: readonly ScrubRange[];
  scrubMin?: number;
  scrubMax?: number;
  allowExpressions?: boolean;
  disabled?: boolean;
}

export function PropertyNumberField<T>(props: PropertyNumberFieldProps<T>) {
  const { label, icon, suffix, displayValue, isDefault, onReset, disabled } = props;
  const inputRef = useRef<HTMLInputElement>(null);
  const [focused, setFocused] = useState(false);
  const draft = usePropertyDraft({
    displayValue,
    parse: props.parse,
    onPreview: props.onPreview,
    onCommit: props.onCommit,
    allowExpressions: props.allowExpressions,
  });
  const latest = useCommittedRef({ props, draft });
  useFocusLock({ ref: inputRef, active: focused, onRelease: () => inputRef.current?.blur() });

  const startScrub = (event: React.PointerEvent<HTMLElement>) => {
    if (event.button !== 0 || disabled) return;
    const start = Number.parseFloat(latest.current.props.displayValue);
    if (!Number.isFinite(start)) {
      event.preventDefault();
      return;
    }
    let moved = false;
    scrubWithPointer(event, {
      onMove: (movement) => {
        if (movement === 0) return;
        moved = true;
        const { sensitivity, scrubRanges, scrubMin, scrubMax } = latest.current.props;
        latest.current.draft.scrubTo(scrubValue(start, movement, { sensitivity, ranges: scrubRanges, min: scrubMin, max: scrubMax }));
      },
      onEnd: () => {
        if (moved) latest.current.draft.commitScrub();
      },
    });
  };

  return (
    <div
      className={cn('relative flex h-7 w-full items-center rounded-md border bg-input text-xs', disabled && 'opacity-50')}
      data-default={isDefault ? 'true' : undefined}
    >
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
        type="text"
        inputMode="decimal"
        aria-label={label}
        disabled={disabled}
        value={draft.displayValue}
        className="h-full w-full min-w-0 bg-transparent px-2 tabular-nums outline-none"
        onFocus={() => {
          setFocused(true);
          draft.onFocus();
        }}
        onChange={(event) => draft.onChange(event.target.value)}
        onBlur={() => {
          setFocused(false);
          draft.onBlur();
        }}
        onKeyDown={(event) => event.key === 'Enter' && event.currentTarget.blur()}
      />
      {suffix && <span className="pointer-events-none pr-2 text-muted-foreground">{suffix}</span>}
      {onReset && !isDefault && (
        <button type="button" aria-label="重置为默认值" className="mr-1.5 shrink-0 text-muted-foreground hover:text-foreground" onClick={onReset}>
          <RotateCcw className="size-3" />
        </button>
      )}
    </div>
  );
}
