// Draft editing of a property field: typing previews each value that parses, leaving the field
// (Enter, Tab) evaluates arithmetic and commits, Escape drops the edit's preview and shows the value
// again, and scrubbing previews each step and commits on release. Text left in the field that gives
// no value is refused: the edit's preview is dropped, the field shows the value it had, and the
// draft says why. Inside an editor each edit is one of the editor's open drafts, bound to the
// project and element it started on, and each keystroke is noted as typing under way: committed
// and closed before another project opens (dropped, when the text gives no value), previewed again
// over the element as an agent's write left it, and never previewed or committed into another. A
// commit writes the value the field holds, and a scrub's release the last value scrubbed, also when
// an agent's write has meanwhile let the edit's preview go.
import { useContext, useRef, useState } from 'react';
import { EditorContext } from '@/editor/core/use-editor';
import { useFieldDraft } from '@/editor/core/use-field-draft';
import type { ElementRef } from '@/model/timeline/types';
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
  /** The element the field edits, which its draft is bound to besides the open project. */
  element?: ElementRef;
}

/** Where a draft's binding is kept while an edit (typing or a scrub) is open. */
export interface DraftSlot {
  open(): void;
  isOpen(): boolean;
  /** Whether the edit's project and element are still the open ones (true while none is open). */
  isCurrent(): boolean;
  close(): void;
  /** Whether the editor holds no preview now: one the edit made was let go (an agent's write) or committed. */
  previewGone?(): boolean;
  /** The field took a keystroke: typing goes on. */
  noteInput?(): void;
}

/** The draft's text while editing, and the last refusal; both null when there is none. */
export interface DraftState {
  text: string | null;
  error: string | null;
  /** The shown value when the edit began; after a refusal, the value it kept. */
  start: string | null;
  /** The last value the scrub under way reached, which its release commits. */
  scrubbed?: number | null;
}

export interface PropertyDraft {
  displayValue: string;
  error: string | null;
  scrubTo(value: number): void;
  commitScrub(): void;
  onFocus(): void;
  onChange(text: string): void;
  onBlur(): void;
  /** Escape: the edit's preview is dropped and the field shows the value again; nothing is committed. */
  onEscape(): void;
  /** The scrub was cancelled (the editor's gate ended it): its preview is dropped, nothing committed. */
  cancelScrub(): void;
  /**
   * Commits what the open edit holds, as leaving would; nothing once it is not current. Text that
   * gives no value is dropped with the edit's preview, and the answer is false.
   */
  commitOpen(): boolean | void;
  /** Ends the edit without writing (its field is closed): the field shows the value again. */
  closeOpen(): void;
  /** Previews again what the open edit holds when a write let its preview go; commits nothing. */
  refreshOpen(): void;
}

/**
 * The draft's state machine without React, so the rules can be read and tested on their own.
 * `get`/`set` hold the draft's state.
 */
export function createPropertyDraft<T>(
  options: PropertyDraftOptions<T>,
  get: () => DraftState,
  set: (state: DraftState) => void,
  slot?: DraftSlot,
): PropertyDraft {
  const { parse, onPreview, onCommit, onCancel, onStartEditing, allowExpressions = true } = options;
  const previewParsed = (text: string): boolean => {
    const value = parse(text);
    if (value !== undefined) onPreview(value);
    return value !== undefined;
  };
  // Arithmetic left in the field previews its result; false when it gives no number.
  const previewExpression = (text: string): boolean => {
    const result = evaluateMathExpression(text);
    return result !== undefined && Number.isFinite(result) && previewParsed(String(result));
  };
  const current = () => slot?.isCurrent() ?? true;
  // The edit ended without writing more: the field shows the value again.
  const idle = () => {
    set({ text: null, error: null, start: null });
    slot?.close();
  };
  const state = get();
  return {
    displayValue: state.text ?? options.displayValue,
    // A refusal speaks of the value it kept: once the field shows another (an undo, another element), it is stale.
    error: state.error !== null && state.start === options.displayValue ? state.error : null,
    onFocus() {
      set({ text: options.displayValue, error: null, start: options.displayValue });
      slot?.open();
      onStartEditing?.();
    },
    onChange(text) {
      set({ ...get(), text });
      slot?.noteInput?.();
      if (current()) previewParsed(text);
    },
    onBlur() {
      const { text, start } = get();
      // Escape or the editor closed the edit before the field was left: nothing more to do.
      if (text === null) return slot?.close();
      if (!current()) {
        // Its project or element is gone from the editor: what was typed lands nowhere else.
        slot?.close();
        set({ text: null, error: null, start: null });
        return;
      }
      slot?.close();
      let valid = text === start;
      if (!valid) {
        if (allowExpressions && looksLikeExpression(text)) valid = previewExpression(text);
        else valid = slot?.previewGone?.() ? previewParsed(text) : parse(text) !== undefined;
      }
      if (valid || !onCancel) {
        onCommit();
        set({ text: null, error: null, start: null });
        return;
      }
      onCancel();
      const kept = start ?? options.displayValue;
      set({ text: null, error: invalidNumberMessage(text, kept), start: kept });
    },
    scrubTo(value) {
      if (slot && !slot.isOpen()) slot.open();
      set({ ...get(), scrubbed: value });
      if (current()) previewParsed(String(value));
    },
    commitScrub() {
      const last = get().scrubbed ?? null;
      set({ ...get(), scrubbed: null });
      if (current()) {
        // A write meanwhile let the scrub's preview go: the release writes the last value all the same.
        if (last !== null && slot?.previewGone?.()) previewParsed(String(last));
        onCommit();
      }
      // A scrub inside a typed edit leaves that edit open.
      if (get().text === null) slot?.close();
    },
    cancelScrub() {
      set({ ...get(), scrubbed: null });
      if (current()) onCancel?.();
      if (get().text === null) slot?.close();
    },
    onEscape() {
      if (get().text === null) return;
      if (current()) onCancel?.();
      idle();
    },
    commitOpen() {
      if (!current()) return;
      const { text, start } = get();
      if (text !== null && text !== start) {
        const whole = allowExpressions && looksLikeExpression(text) ? previewExpression(text) : parse(text) !== undefined;
        if (!whole) {
          onCancel?.();
          return false;
        }
        if (slot?.previewGone?.()) previewParsed(text);
      }
      onCommit();
    },
    closeOpen: idle,
    refreshOpen() {
      const { text, start } = get();
      if (text !== null && text !== start && current() && slot?.previewGone?.()) previewParsed(text);
    },
  };
}

const IDLE: DraftState = { text: null, error: null, start: null };

export function usePropertyDraft<T>(options: PropertyDraftOptions<T>): PropertyDraft {
  const [, setDraft] = useState<DraftState>(IDLE);
  // The ref answers within one event turn (a change followed at once by leaving the field); the
  // state only re-renders the field.
  const ref = useRef<DraftState>(IDLE);
  const field = useFieldDraft();
  const editor = useContext(EditorContext);
  // The editor commits, closes and refreshes the draft as the field stands at that moment.
  const latest = useRef<PropertyDraft | null>(null);
  // The input the edit was begun in, for the editor to leave when it closes the edit.
  const input = useRef<HTMLElement | null>(null);
  const slot: DraftSlot = {
    open: () =>
      field.begin({
        element: options.element ?? null,
        commit: () => latest.current?.commitOpen(),
        close: () => {
          latest.current?.closeOpen();
          if (input.current?.ownerDocument.activeElement === input.current) input.current?.blur();
        },
        refresh: () => latest.current?.refreshOpen(),
      }),
    isOpen: () => field.binding() !== null,
    isCurrent: field.isCurrent,
    noteInput: field.noteInput,
    close: field.end,
    previewGone: () => editor !== null && !editor.timeline.isPreviewActive(),
  };
  const draft = createPropertyDraft(
    options,
    () => ref.current,
    (next) => {
      ref.current = next;
      setDraft(next);
    },
    slot,
  );
  latest.current = draft;
  return {
    ...draft,
    onFocus() {
      // Called from the field's focus handler: the focused element is the field.
      input.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      draft.onFocus();
    },
  };
}
