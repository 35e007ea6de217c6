// Draft editing of a property field: typing previews each value that parses, leaving the field
// evaluates arithmetic and commits, and scrubbing previews each step and commits on release.
import { useRef, useState } from 'react';
import { evaluateMathExpression } from '@/base/utils/math';
import { looksLikeExpression } from './param-values';

export interface PropertyDraftOptions<T> {
  /** What the field shows while not being edited. */
  displayValue: string;
  /** Reads typed (or scrubbed) text as a value; undefined when it does not parse. */
  parse(text: string): T | undefined;
  onPreview(value: T): void;
  onCommit(): void;
  onStartEditing?(): void;
  allowExpressions?: boolean;
}

export interface PropertyDraft {
  displayValue: string;
  scrubTo(value: number): void;
  commitScrub(): void;
  onFocus(): void;
  onChange(text: string): void;
  onBlur(): void;
}

/**
 * The draft's state machine without React, so the rules can be read and tested on their own.
 * `get`/`set` hold the draft text (null while not editing).
 */
export function createPropertyDraft<T>(options: PropertyDraftOptions<T>, get: () => string | null, set: (draft: string | null) => void): PropertyDraft {
  const { parse, onPreview, onCommit, onStartEditing, allowExpressions = true } = options;
  const previewParsed = (text: string) => {
    const value = parse(text);
    if (value !== undefined) onPreview(value);
  };
  return {
    displayValue: get() ?? options.displayValue,
    onFocus() {
      set(options.displayValue);
      onStartEditing?.();
    },
    onChange(text) {
      set(text);
      previewParsed(text);
    },
    onBlur() {
      const draft = get();
      if (draft !== null && allowExpressions && looksLikeExpression(draft)) {
        const result = evaluateMathExpression(draft);
        if (result !== undefined && Number.isFinite(result)) previewParsed(String(result));
      }
      onCommit();
      set(null);
    },
    scrubTo(value) {
      previewParsed(String(value));
    },
    commitScrub() {
      onCommit();
    },
  };
}

export function usePropertyDraft<T>(options: PropertyDraftOptions<T>): PropertyDraft {
  const [, setDraft] = useState<string | null>(null);
  // The ref answers within one event turn (a change followed at once by leaving the field); the
  // state only re-renders the field.
  const ref = useRef<string | null>(null);
  return createPropertyDraft(
    options,
    () => ref.current,
    (next) => {
      ref.current = next;
      setDraft(next);
    },
  );
}
