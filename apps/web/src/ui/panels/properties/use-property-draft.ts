// Draft editing of a property field: typing previews each value that parses, leaving the field
// evaluates arithmetic and commits, and scrubbing previews each step and commits on release. Text
// left in the field that gives no value is refused: the edit's preview is dropped, the field shows
// the value it had, and the draft says why.
import { useRef, useState } from 'react';
import { evaluateMathExpression } from '@/base/utils/math';
import { invalidNumberMessage } from '@/ui/kit/field-rules';
import { looksLikeExpression } from './param-values';

export interface PropertyDraftOptions<T> {
  /** What the field shows while not being edited. */
  displayValue: string;
  /** Reads typed (or scrubbed) text as a value; undefined when it does not parse. */
  parse(text: string): T | undefined;
  onPreview(value: T): void;
  onCommit(): void;
  /**
   * Drops what this edit previewed; called instead of `onCommit` when the text left in the field
   * gives no value. Without it such text commits the last value that parsed.
   */
  onCancel?(): void;
  onStartEditing?(): void;
  allowExpressions?: boolean;
}

/** The draft's text while editing, and the last refusal; both null when there is none. */
export interface DraftState {
  text: string | null;
  error: string | null;
  /** The shown value when the edit began; after a refusal, the value it kept. */
  start: string | null;
}

export interface PropertyDraft {
  displayValue: string;
  error: string | null;
  scrubTo(value: number): void;
  commitScrub(): void;
  onFocus(): void;
  onChange(text: string): void;
  onBlur(): void;
}

/**
 * The draft's state machine without React, so the rules can be read and tested on their own.
 * `get`/`set` hold the draft's state.
 */
export function createPropertyDraft<T>(options: PropertyDraftOptions<T>, get: () => DraftState, set: (state: DraftState) => void): PropertyDraft {
  const { parse, onPreview, onCommit, onCancel, onStartEditing, allowExpressions = true } = options;
  const previewParsed = (text: string): boolean => {
    const value = parse(text);
    if (value !== undefined) onPreview(value);
    return value !== undefined;
  };
  const state = get();
  return {
    displayValue: state.text ?? options.displayValue,
    // A refusal speaks of the value it kept: once the field shows another (an undo, another element), it is stale.
    error: state.error !== null && state.start === options.displayValue ? state.error : null,
    onFocus() {
      set({ text: options.displayValue, error: null, start: options.displayValue });
      onStartEditing?.();
    },
    onChange(text) {
      set({ ...get(), text });
      previewParsed(text);
    },
    onBlur() {
      const { text, start } = get();
      let valid = text === null || text === start;
      if (!valid && text !== null) {
        if (allowExpressions && looksLikeExpression(text)) {
          const result = evaluateMathExpression(text);
          valid = result !== undefined && Number.isFinite(result) && previewParsed(String(result));
        } else {
          valid = parse(text) !== undefined;
        }
      }
      if (valid || !onCancel) {
        onCommit();
        set({ text: null, error: null, start: null });
        return;
      }
      onCancel();
      const kept = start ?? options.displayValue;
      set({ text: null, error: invalidNumberMessage(text ?? '', kept), start: kept });
    },
    scrubTo(value) {
      previewParsed(String(value));
    },
    commitScrub() {
      onCommit();
    },
  };
}

const IDLE: DraftState = { text: null, error: null, start: null };

export function usePropertyDraft<T>(options: PropertyDraftOptions<T>): PropertyDraft {
  const [, setDraft] = useState<DraftState>(IDLE);
  // The ref answers within one event turn (a change followed at once by leaving the field); the
  // state only re-renders the field.
  const ref = useRef<DraftState>(IDLE);
  return createPropertyDraft(
    options,
    () => ref.current,
    (next) => {
      ref.current = next;
      setDraft(next);
    },
  );
}
