'use client';

/**
 * A field's place in the editor's open drafts (see drafts.ts): the field opens its draft when an
 * edit starts, asks whether it is still current before each preview and commit, and ends it when
 * the edit ends; unmounting ends it too. Outside an editor (a field shown on its own) nothing is
 * bound and every edit counts as current. `useDraftOwner` hands the same place to a kit field that
 * keeps its own edit (its `owner`).
 */
import { useContext, useEffect, useMemo, useRef } from 'react';
import type { ElementRef } from '@/model/timeline/types';
import type { DraftBinding, DraftCommitAnswer, DraftOpening } from './drafts';
import { EditorContext } from './use-editor';

export interface FieldDraft {
  /** Opens the field's draft (ending one still open), bound to the open project and the opening's element. */
  begin(opening: DraftOpening): void;
  /** The open draft's binding; null while none is open or outside an editor. */
  binding(): DraftBinding | null;
  /** Whether an edit may be previewed and committed where the field stands: no draft open, or one the editor has not closed whose project and element are still the open ones. */
  isCurrent(): boolean;
  /** The field took an input while its draft is open: typing goes on (the editor's gate holds an agent back). */
  noteInput(): void;
  end(): void;
}

export function useFieldDraft(): FieldDraft {
  const editor = useContext(EditorContext);
  const open = useRef<DraftBinding | null>(null);
  useEffect(
    () => () => {
      open.current?.close();
      open.current = null;
    },
    [],
  );
  return useMemo<FieldDraft>(
    () => ({
      begin(opening) {
        open.current?.close();
        // A draft the editor closed (its project gave way) stays the field's, current no more, until the field ends it.
        open.current = editor ? editor.drafts.begin(opening) : null;
      },
      binding: () => open.current,
      isCurrent: () => open.current?.isCurrent() ?? true,
      noteInput: () => editor?.drafts.noteInput(open.current),
      end() {
        open.current?.close();
        open.current = null;
      },
    }),
    [editor],
  );
}

/** What a kit field's own edit offers its owner when the open project gives way. */
export interface OwnedEdit {
  /** How the person knows the field (its label): a notice of what became of its edit names it. */
  field?: string;
  /** Writes what the field holds so far (its field closes right after): see `DraftOpening.commit`. */
  commit?(): DraftCommitAnswer;
  /** Ends the field's edit without writing: it shows its value again and focus leaves it. */
  close?(): void;
}

/**
 * What a kit field that keeps its own edit (the number field's typed text, the colour fields, a
 * drag) answers to when the page gives it an owner (the kit's `FieldOwner`): the edit joins the
 * owner's open edits while it lasts, is written only while the owner says it is still current, and
 * is written and closed when the owner's project gives way. From `useDraftOwner`, each edit is an
 * open draft bound to the open project and `element`.
 */
export interface DraftOwner {
  /** The field's edit begins (ending one still open). */
  begin(edit?: OwnedEdit): void;
  /** Whether what the field holds may still be written where the field stands. */
  isCurrent(): boolean;
  /** The field took an input (a key): typing goes on. */
  noteInput?(): void;
  /** The field's edit ends. */
  end(): void;
}

export function useDraftOwner(element: ElementRef | null = null): DraftOwner {
  const field = useFieldDraft();
  // The element as last rendered: a field shown for another element binds its next edit to that one.
  const bound = useRef(element);
  bound.current = element;
  return useMemo<DraftOwner>(
    () => ({
      begin: (edit) => field.begin({ element: bound.current, field: edit?.field, commit: edit?.commit, close: edit?.close }),
      isCurrent: field.isCurrent,
      noteInput: field.noteInput,
      end: field.end,
    }),
    [field],
  );
}
