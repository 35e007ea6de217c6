// Draft editing of a property field: typing previews each value that parses, leaving the field
// (Enter, Tab) evaluates arithmetic and writes it as one step, Escape drops the edit's preview and
// shows the value again, and a scrub (the number field's own session) previews each step and writes
// one on release. Text left in the field that gives no value is refused: the edit's preview is
// dropped, the field shows the value it had, and the draft says why. What is typed is previewed in a
// preview session of the field's (a `draft`, opened with the first preview) as the intent the owner
// makes of the value, applied to what is committed now: an agent's write meanwhile shows under it,
// and the person's value lands on the element as the write left it. Inside an editor each edit is
// one of the editor's open drafts, bound to the project and element it started on, and each
// keystroke is noted as typing under way: committed and closed before another project opens
// (dropped, when the text gives no value), and never previewed or committed into another.
import { useRef, useState } from 'react';
import type { DraftCommitAnswer } from '@/editor/core/drafts';
import type { PreviewIntent } from '@/editor/core/preview-session';
import { useFieldDraft } from '@/editor/core/use-field-draft';
import type { ElementRef } from '@/model/timeline/types';
import { evaluateMathExpression } from '@/base/utils/math';
import { useControlSession } from '@/ui/kit/control-session';
import { invalidNumberMessage } from '@/ui/kit/field-rules';
import type { NumberFieldDraft } from '@/ui/kit/number-field';
import { looksLikeExpression } from './param-values';

export interface PropertyDraftOptions<T> {
  /** What the field shows while not being edited. */
  displayValue: string;
  /** Reads typed (or scrubbed) text as a value; undefined when it does not parse. */
  parse(text: string): T | undefined;
  /** What a value means for the project, as functions of what is committed (null: nothing). */
  intent(value: T): PreviewIntent | null;
  /** Writes a finished value with the owner's own commands, in place of its intent. */
  apply?(value: T): void;
  onStartEditing?(): void;
  allowExpressions?: boolean;
  /** The element the field edits, which its draft is bound to besides the open project. */
  element?: ElementRef;
  /** How the person knows the field (its label); by default the focused input's `aria-label`. */
  field?: string;
}

/** Where a draft's binding is kept while an edit (typing or a scrub) is open. */
export interface DraftSlot {
  open(): void;
  isOpen(): boolean;
  /** Whether the edit's project and element are still the open ones (true while none is open). */
  isCurrent(): boolean;
  close(): void;
  /** The field took a keystroke: typing goes on. */
  noteInput?(): void;
}

/** How a draft shows and writes its values: the field's preview session. */
export interface DraftPreview<T> {
  /** Shows the value over what is committed (the session opens with the first). */
  show(value: T): void;
  /** Writes the value as one step of the person's; the preview ends. */
  write(value: T): void;
  /** Ends the preview writing nothing. */
  drop(): void;
}

/** The draft's text while typed, and the last refusal; both null when there is none. */
export interface DraftState {
  text: string | null;
  error: string | null;
  /** The shown value when the edit began; after a refusal, the value it kept. */
  start: string | null;
  /** Whether the field has focus (a scrub inside it leaves its binding open). */
  focused?: boolean;
}

export interface PropertyDraft extends NumberFieldDraft {
  displayValue: string;
  error: string | null;
  /** Escape: the edit's preview is dropped and the field shows the value again; nothing is committed. */
  onEscape(): void;
  /**
   * Commits what the open edit holds, as leaving would ('kept'); nothing once it is not current.
   * Text that gives no value is dropped with the edit's preview, and the answer names it.
   */
  commitOpen(): DraftCommitAnswer;
  /** Ends the edit without writing (its field is closed): the field shows the value again. */
  closeOpen(): void;
}

const IDLE: DraftState = { text: null, error: null, start: null };

/**
 * The draft's state machine without React, so the rules can be read and tested on their own.
 * `get`/`set` hold the draft's state; `preview` shows and writes its values.
 */
export function createPropertyDraft<T>(
  options: Omit<PropertyDraftOptions<T>, 'intent'> & { intent?: PropertyDraftOptions<T>['intent'] },
  get: () => DraftState,
  set: (state: DraftState) => void,
  preview: DraftPreview<T>,
  slot?: DraftSlot,
): PropertyDraft {
  const { parse, onStartEditing, allowExpressions = true } = options;
  /** The value typed text gives: arithmetic where it looks like it, else the text parsed. */
  const valueOf = (text: string): T | undefined => {
    if (!(allowExpressions && looksLikeExpression(text))) return parse(text);
    const result = evaluateMathExpression(text);
    return result !== undefined && Number.isFinite(result) ? parse(String(result)) : undefined;
  };
  const current = () => slot?.isCurrent() ?? true;
  // The edit ended without writing more: the field shows the value again.
  const idle = () => {
    preview.drop();
    set(IDLE);
    slot?.close();
  };
  const state = get();
  return {
    displayValue: state.text ?? options.displayValue,
    // A refusal speaks of the value it kept: once the field shows another (an undo, another element), it is stale.
    error: state.error !== null && state.start === options.displayValue ? state.error : null,
    onFocus() {
      set({ text: options.displayValue, error: null, start: options.displayValue, focused: true });
      slot?.open();
      onStartEditing?.();
    },
    onChange(text) {
      set({ ...get(), text });
      slot?.noteInput?.();
      // What does not parse yet ("10+") leaves the last preview standing.
      const value = current() ? parse(text) : undefined;
      if (value !== undefined) preview.show(value);
    },
    onBlur() {
      const { text, start } = get();
      // Escape or the editor closed the edit before the field was left, or it is no longer current
      // (its project or element gone): what was typed lands nowhere.
      if (text === null || text === start || !current()) return idle();
      const value = valueOf(text);
      slot?.close();
      if (value === undefined) {
        preview.drop();
        const kept = start ?? options.displayValue;
        return set({ text: null, error: invalidNumberMessage(text, kept), start: kept });
      }
      preview.write(value);
      set(IDLE);
    },
    onEscape() {
      if (get().text !== null) idle();
    },
    scrubIntent(value) {
      const parsed = parse(String(value));
      return parsed === undefined ? null : (options.intent?.(parsed) ?? null);
    },
    releaseScrub: options.apply && ((value) => {
      const parsed = parse(String(value));
      if (parsed !== undefined) options.apply?.(parsed);
    }),
    scrubStarted() {
      // A scrub inside a typed edit takes over from what was typed; the field stays bound while focused.
      if (get().text !== null) {
        preview.drop();
        set({ ...IDLE, focused: get().focused });
      }
      if (slot && !slot.isOpen()) slot.open();
    },
    scrubEnded() {
      if (!get().focused) slot?.close();
    },
    scrubAllowed: current,
    commitOpen() {
      if (!current()) return;
      const { text, start } = get();
      if (text === null || text === start) return;
      const value = valueOf(text);
      if (value === undefined) {
        preview.drop();
        return { dropped: text };
      }
      preview.write(value);
      return 'kept';
    },
    closeOpen: idle,
  };
}

export function usePropertyDraft<T>(options: PropertyDraftOptions<T>): PropertyDraft {
  const [, setDraft] = useState<DraftState>(IDLE);
  // The ref answers within one event turn (a change followed at once by leaving the field); the
  // state only re-renders the field.
  const ref = useRef<DraftState>(IDLE);
  const field = useFieldDraft();
  const session = useControlSession();
  // The editor commits and closes the draft as the field stands at that moment.
  const latest = useRef<PropertyDraft | null>(null);
  const opts = useRef(options);
  opts.current = options;
  // The input the edit was begun in, for the editor to leave when it closes the edit.
  const input = useRef<HTMLElement | null>(null);
  const slot: DraftSlot = {
    open: () =>
      field.begin({
        element: options.element ?? null,
        field: opts.current.field ?? input.current?.getAttribute('aria-label') ?? undefined,
        commit: () => latest.current?.commitOpen(),
        close: () => {
          latest.current?.closeOpen();
          if (input.current?.ownerDocument.activeElement === input.current) input.current?.blur();
        },
      }),
    isOpen: () => field.binding() !== null,
    isCurrent: field.isCurrent,
    noteInput: field.noteInput,
    close: field.end,
  };
  const preview: DraftPreview<T> = {
    show: (value) => session.show(opts.current.intent(value)),
    write(value) {
      const { intent, apply } = opts.current;
      session.write(intent(value), apply && (() => apply(value)));
    },
    drop: () => session.cancel(),
  };
  const draft = createPropertyDraft(
    options,
    () => ref.current,
    (next) => {
      ref.current = next;
      setDraft(next);
    },
    preview,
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
