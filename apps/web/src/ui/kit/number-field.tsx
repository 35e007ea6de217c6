/**
 * The number field: a text input (arithmetic allowed) with an optional scrub icon, a suffix drawn
 * right after the value text and a reset button. While focused it locks the rest of the page.
 * It keeps its own text (typed values commit on Enter or leaving, Escape discards them), or it is
 * driven by a draft the caller holds (the property fields: each keystroke goes to the draft, which
 * previews and commits, and Escape goes to the draft too). Either way text that is no number is
 * refused on leaving: the field shows the value it kept and says why.
 *
 * The owner hands in what a value means for the project (`intent`, or the draft's `scrubIntent`)
 * and the field shows it in a preview session of its own (control-session.ts): a scrub is a gesture
 * from press to release, written as one step when let go and leaving nothing when cancelled
 * (Escape, the gate's bound, a switch, the window losing focus, the field going away), after which
 * the field shows the committed value again; a typed value is one step at once. Given an `owner`,
 * the field's own edits (typing, a scrub) are the owner's open edits: written only while the owner
 * says they are current, and the typed value written when it is a whole number (dropped when not:
 * "-", "1e"), and the field left without writing more, when the owner's project gives way.
 */
'use client';

import { RotateCcw } from 'lucide-react';
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useCommittedRef } from '@/base/hooks/use-committed-ref';
import { useFocusLock } from '@/base/hooks/use-focus-lock';
import { evaluateMathExpression, formatNumberForDisplay } from '@/base/utils/math';
import { cn } from '@/base/utils/text';
import type { DraftCommitAnswer } from '@/editor/core/drafts';
import type { PreviewIntent, SessionEnd } from '@/editor/core/preview-session';
import { useControlSession, type ValueIntent } from './control-session';
import { FieldMessage, invalidNumberMessage, selectAllOnFirstPress } from './field-rules';
import { ownerAllows, type FieldOwner } from './field-owner';
import { scrubValue, type ScrubRange, type ScrubSensitivity } from './scrub';
import { scrubWithPointer } from './scrub-pointer';

export const SUFFIX_GAP_PX = 6;

/** A field's editing held outside it: the text it shows, where its typing goes, and what a scrub means. */
export interface NumberFieldDraft {
  readonly displayValue: string;
  /** Why the last value typed was refused (the field shows the kept value), or null. */
  readonly error?: string | null;
  onFocus(): void;
  onChange(text: string): void;
  /** Leaving the field (Enter leaves it too). */
  onBlur(): void;
  /** Escape, before the field is left: the draft drops what was typed. */
  onEscape?(): void;
  /** What a scrubbed value means for the project; the field's scrub session shows it (null: nothing). */
  scrubIntent(value: number): PreviewIntent | null;
  /** A scrub begins (a press on the handle). */
  scrubStarted?(): void;
  /** Each value the scrub reaches, for what the draft shows of its own. */
  scrubbed?(value: number): void;
  /** The release's write of the last value with the owner's own commands, in place of its intent. */
  releaseScrub?(value: number): void;
  /** The scrub ended, released or cancelled: nothing of a cancelled one is kept. */
  scrubEnded?(how: SessionEnd): void;
  /** Whether the scrub may show and write now (the owner's edit still current); absent: always. */
  scrubAllowed?(): boolean;
}

interface CommonProps {
  onScrubStart?: () => void;
  icon?: ReactNode;
  suffix?: string;
  /** Without `isDefault`, the reset shows while the value differs from this one. */
  defaultValue?: number;
  isDefault?: boolean;
  onReset?: () => void;
  allowExpressions?: boolean;
  sensitivity?: ScrubSensitivity;
  scrubRanges?: readonly ScrubRange[];
  scrubMin?: number;
  scrubMax?: number;
  disabled?: boolean;
  className?: string;
  /** Classes of the refusal under the field (a narrow field lets it reach past its own width). */
  messageClassName?: string;
  'aria-label'?: string;
}

interface OwnTextProps {
  value: number | string;
  /** What a value means for the project: a scrub shows it and its release writes it, a typed value is written at once. */
  intent?: ValueIntent<number>;
  /** Each value while scrubbing, for a value held outside the project (the grid guide's lines); the shown value again after a cancelled scrub. */
  onChange?: (value: number) => void;
  /** A finished value written with the owner's own commands, in place of `intent`: typed on Enter or leaving, or the scrub's at its release. */
  onCommit?: (value: number) => void;
  draft?: undefined;
  /** Where the field's own edits are kept beside the page's other open edits. */
  owner?: FieldOwner;
}

interface DraftProps {
  draft: NumberFieldDraft;
  value?: undefined;
  intent?: undefined;
  onChange?: undefined;
  onCommit?: undefined;
  owner?: undefined;
}

export type NumberFieldProps = CommonProps & (OwnTextProps | DraftProps);

function displayText(value: number | string): string {
  return typeof value === 'number' ? formatNumberForDisplay(value) : value;
}

/** Typed text read as a number: arithmetic where allowed, else the whole text as a plain number; undefined when it gives none. */
function parseNumberText(input: string, allowExpressions: boolean | undefined): number | undefined {
  if (allowExpressions !== false) return evaluateMathExpression(input);
  const trimmed = input.trim();
  const value = trimmed === '' ? Number.NaN : Number(trimmed);
  return Number.isFinite(value) ? value : undefined;
}

/** The field's own text as a draft: typed text commits on leaving unless Escape cancelled it. `leave` takes focus from the field. */
function useOwnDraft(props: NumberFieldProps, focused: boolean, leave: () => void): NumberFieldDraft & { cancel(): void } {
  const value = props.value ?? '';
  const [text, setText] = useState(() => displayText(value));
  // The refusal and the text it kept; it speaks only while the field still shows that text.
  const [refusal, setRefusal] = useState<{ message: string; kept: string } | null>(null);
  const setError = (message: string | null, kept = '') => setRefusal(message === null ? null : { message, kept });
  const error = refusal && refusal.kept === displayText(value) ? refusal.message : null;
  const latest = useCommittedRef(props);
  const typedSession = useControlSession();
  const cancelled = useRef(false);
  // The text as of the last keystroke, for a commit the owner asks for outside React's events.
  const typed = useRef(text);
  // Whether the field is being typed in, and whether an edit is open with the owner.
  const typing = useRef(false);
  const owned = useRef(false);

  useLayoutEffect(() => {
    if (!focused) setText(displayText(value));
  }, [value, focused]);

  const show = (next: string) => {
    typed.current = next;
    setText(next);
  };
  const parse = (input: string) => parseNumberText(input, latest.current.allowExpressions);
  /** Writes `parsed` as one step unless the field already shows it. */
  const write = (parsed: number) => {
    if (String(parsed) === String(latest.current.value)) return;
    const { intent, onCommit } = latest.current;
    typedSession.write(intent?.(parsed) ?? null, onCommit && (() => onCommit(parsed)));
  };
  const own = (commit?: () => DraftCommitAnswer) => {
    // Closed by the owner, a typed edit is left without writing more.
    const close = () => {
      if (!typing.current) return;
      cancelled.current = true;
      leave();
    };
    latest.current.owner?.begin({ field: latest.current['aria-label'], commit, close });
    owned.current = true;
  };
  const release = () => {
    if (owned.current) latest.current.owner?.end();
    owned.current = false;
  };
  const allowed = () => ownerAllows(latest.current.owner);

  return {
    displayValue: text,
    error,
    onFocus() {
      setError(null);
      typing.current = true;
      typed.current = text;
      // The owner may write what is typed so far (the edit goes on): a whole number, where the field
      // still stands; what gives no number ("-", "1e") is dropped, and the owner told.
      own(() => {
        if (typed.current === displayText(latest.current.value ?? '')) return;
        const parsed = parse(typed.current);
        if (parsed === undefined || !Number.isFinite(parsed)) return { dropped: typed.current };
        if (!allowed()) return;
        write(parsed);
        return 'kept';
      });
    },
    onChange(next) {
      show(next);
      latest.current.owner?.noteInput?.();
    },
    onBlur() {
      typing.current = false;
      const shown = displayText(latest.current.value ?? '');
      const current = allowed();
      release();
      if (cancelled.current || !current) {
        // Escape, or the owner's project or element is no longer the one open: what was typed lands nowhere.
        cancelled.current = false;
        show(shown);
        return;
      }
      const parsed = parse(text);
      if (parsed === undefined || !Number.isFinite(parsed)) {
        show(shown);
        if (text !== shown) setError(invalidNumberMessage(text, shown), shown);
        return;
      }
      show(formatNumberForDisplay(parsed));
      write(parsed);
    },
    scrubIntent: (next) => latest.current.intent?.(next) ?? null,
    scrubStarted() {
      if (!owned.current) own();
    },
    scrubbed(next) {
      show(formatNumberForDisplay(next));
      latest.current.onChange?.(next);
    },
    releaseScrub: props.onCommit && ((next) => latest.current.onCommit?.(next)),
    scrubEnded(how) {
      if (how === 'cancelled') {
        // Nothing of a cancelled scrub stays: the field shows the value it had, and so does the owner.
        show(displayText(latest.current.value ?? ''));
        if (typeof latest.current.value === 'number') latest.current.onChange?.(latest.current.value);
      }
      // A scrub inside a typed edit leaves that edit open.
      if (!typing.current) release();
    },
    scrubAllowed: allowed,
    cancel() {
      cancelled.current = true;
    },
  };
}

export function NumberField(props: NumberFieldProps) {
  const { icon, suffix, defaultValue, onReset, allowExpressions = true, disabled, className } = props;
  const inputRef = useRef<HTMLInputElement>(null);
  const [focused, setFocused] = useState(false);
  const own = useOwnDraft(props, focused, () => inputRef.current?.blur());
  const draft = props.draft ?? own;
  const latest = useCommittedRef({ props, draft });
  // Stops following the scrub under way (null: none is).
  const stopScrub = useRef<(() => void) | null>(null);
  const scrub = useControlSession((how) => {
    if (how === 'cancelled') stopScrub.current?.();
    stopScrub.current = null;
    latest.current.draft.scrubEnded?.(how);
  });
  const text = draft.displayValue;

  useFocusLock({ ref: inputRef, active: focused, onRelease: () => inputRef.current?.blur() });

  const startScrub = (event: React.PointerEvent<HTMLElement>) => {
    if (event.button !== 0 || disabled) return;
    stopScrub.current?.();
    const start = evaluateMathExpression(latest.current.draft.displayValue) ?? 0;
    latest.current.props.onScrubStart?.();
    latest.current.draft.scrubStarted?.();
    // From press to release the scrub is a gesture session: cancelled, it writes nothing.
    scrub.press();
    let last: number | null = null;
    const allowed = () => latest.current.draft.scrubAllowed?.() ?? true;
    stopScrub.current = scrubWithPointer(event, {
      onMove: (movement) => {
        const { props: p, draft: d } = latest.current;
        if (!allowed()) return;
        last = scrubValue(start, movement, { sensitivity: p.sensitivity, ranges: p.scrubRanges, min: p.scrubMin, max: p.scrubMax });
        d.scrubbed?.(last);
        scrub.show(d.scrubIntent(last));
      },
      onEnd: () => {
        stopScrub.current = null;
        const { draft: d } = latest.current;
        const value = last;
        if (value === null || !allowed()) return scrub.cancel();
        scrub.write(d.scrubIntent(value), d.releaseScrub && (() => d.releaseScrub?.(value)));
      },
    });
  };

  const isDefault = props.isDefault ?? (defaultValue === undefined ? undefined : Number(props.value) === defaultValue);
  const showReset = onReset && isDefault === false;

  return (
    <div className={cn('flex w-full min-w-0 flex-col', className)}>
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
        <div className="relative h-full min-w-0 flex-1">
          <input
            ref={inputRef}
            type={allowExpressions ? 'text' : 'number'}
            inputMode="decimal"
            aria-label={props['aria-label']}
            disabled={disabled}
            value={text}
            className="h-full w-full min-w-0 bg-transparent px-2 tabular-nums outline-none"
            onChange={(e) => draft.onChange(e.target.value)}
            aria-invalid={draft.error ? true : undefined}
            onMouseDown={selectAllOnFirstPress}
            onFocus={() => {
              setFocused(true);
              draft.onFocus();
            }}
            onBlur={() => {
              setFocused(false);
              draft.onBlur();
            }}
            onKeyDown={(e) => {
              if (e.key === 'Enter') e.currentTarget.blur();
              if (e.key === 'Escape') {
                if (props.draft) props.draft.onEscape?.();
                else own.cancel();
                e.currentTarget.blur();
              }
            }}
          />
          {suffix && (
            // The text again, unseen, with the suffix after it: the layout measures the text in the
            // field's own face, also once a web font has loaded.
            <span className="pointer-events-none absolute inset-0 flex items-center overflow-hidden pl-2 whitespace-pre tabular-nums">
              <span className="invisible">{text}</span>
              <span className="text-muted-foreground" style={{ marginLeft: SUFFIX_GAP_PX }} data-number-suffix="">
                {suffix}
              </span>
            </span>
          )}
        </div>
        {showReset && (
          <button type="button" aria-label="重置为默认值" className="mr-1.5 shrink-0 text-muted-foreground hover:text-foreground" onClick={onReset}>
            <RotateCcw className="size-3" />
          </button>
        )}
      </div>
      <FieldMessage message={draft.error} className={props.messageClassName} />
    </div>
  );
}
