// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { EditorCore } from '@/editor/core/editor-core';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';
import { EditorContext } from '@/editor/core/use-editor';
import type { VisualElement } from '@/model/timeline/types';
import { image, S, setupEditor, tracksOf } from '../../../../test/core/fixtures';
import { ClipEffectsTab } from './clip-effects-tab';

afterEach(cleanup);

function setup(): { editor: EditorCore; intensity: () => unknown; effects: () => unknown[]; input: HTMLInputElement } {
  // The page's own effects: the box belongs to the shipped blur's Intensity (0 to 100, step 1).
  const editor = setupEditor({ registerDefaults: registerEditorFeatureKinds });
  const { id: _id, ...element } = image('pic', 0, 4);
  editor.timeline.insertElement({ element: element as never, placement: { mode: 'auto' } });
  const placed = () => tracksOf(editor).main.elements[0] as VisualElement;
  const trackId = tracksOf(editor).main.id;
  editor.timeline.addClipEffect({ trackId, elementId: placed().id, effectType: 'blur' });
  act(() => editor.playback.seek({ time: 2 * S }));
  render(
    <EditorContext.Provider value={editor}>
      <ClipEffectsTab trackId={trackId} elementId={placed().id} onOpenEffects={() => {}} />
    </EditorContext.Provider>,
  );
  return { editor, intensity: () => placed().effects![0]!.params.intensity, effects: () => [...(placed().effects ?? [])], input: screen.getByLabelText('Intensity') as HTMLInputElement };
}

const press = (input: HTMLInputElement) => act(() => void fireEvent.mouseDown(input));
const type = (input: HTMLInputElement, text: string) => act(() => void fireEvent.change(input, { target: { value: text } }));
const leave = (input: HTMLInputElement) => act(() => void fireEvent.blur(input));

describe('the effect intensity box', () => {
  it('selects its value on the first press, so 60 typed replaces 15, committed as one undo step', () => {
    const { editor, intensity, input } = setup();
    expect(input.value).toBe('15');
    press(input);
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 2]);
    type(input, '60');
    expect(editor.timeline.isPreviewActive()).toBe(true);
    leave(input);
    expect(editor.timeline.isPreviewActive()).toBe(false);
    expect(intensity()).toBe(60);
    expect(input.value).toBe('60');
    act(() => editor.command.undo());
    expect(intensity()).toBe(15);
  });

  it('refuses text that is no number: the preview goes, 15 stays, no undo step, and it says why', () => {
    const { editor, intensity, effects, input } = setup();
    press(input);
    type(input, '6');
    type(input, '6x');
    leave(input);
    expect(editor.timeline.isPreviewActive()).toBe(false);
    expect(intensity()).toBe(15);
    expect(input.value).toBe('15');
    expect(screen.getByRole('alert').textContent).toBe('“6x”不是有效的数值，已保留原值 15');
    // The last undo step is still the effect's addition.
    act(() => editor.command.undo());
    expect(effects()).toEqual([]);
  });
});
