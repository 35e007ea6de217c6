// @vitest-environment jsdom
// Typing is an operation of the person's at the editor's gate from the first key until it pauses,
// and it ends however its field ends: a field unmounted mid-word (its panel closed, its element
// deselected) ends it at once, though other fields keep their drafts open.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { EditorContext } from '@/editor/core/use-editor';
import { useFieldDraft } from '@/editor/core/use-field-draft';
import { setupEditor } from './fixtures';

afterEach(cleanup);

/** A field that opens its draft on focus and notes each input, as the editor's fields do. */
function Field({ label }: { label: string }) {
  const field = useFieldDraft();
  return <input aria-label={label} onFocus={() => field.begin({})} onChange={() => field.noteInput()} />;
}

describe('typing at the gate', () => {
  it('ends when the field typed into is unmounted, whatever other drafts stay open', () => {
    const editor = setupEditor();
    const view = (typed: boolean) => (
      <EditorContext.Provider value={editor}>
        <Field label="other" />
        {typed && <Field label="typed" />}
      </EditorContext.Provider>
    );
    const { rerender } = render(view(true));
    fireEvent.focus(screen.getByLabelText('other'));
    fireEvent.focus(screen.getByLabelText('typed'));
    fireEvent.change(screen.getByLabelText('typed'), { target: { value: '标' } });
    expect([editor.interaction.inFlight().typing, editor.drafts.count()]).toEqual([true, 2]);
    rerender(view(false));
    expect([editor.interaction.inFlight().typing, editor.drafts.count()]).toEqual([false, 1]);
  });
});
