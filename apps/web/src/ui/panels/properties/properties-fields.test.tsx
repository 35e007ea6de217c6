// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { EditorContext, useEditor } from '@/editor/core/use-editor';
import type { EditorCore } from '@/editor/core/editor-core';
import { buildTextElement } from '@/model/timeline/builders';
import type { TimelineElement } from '@/model/timeline/types';
import { image, S, setupEditor, tracksOf } from '../../../../test/core/fixtures';
import { ElementParamsTab } from './ElementParamsTab';
import { createPropertyDraft, type DraftState } from './use-property-draft';

afterEach(cleanup);

function Live({ elementId, keys }: { elementId: string; keys: string[] }) {
  const found = useEditor((e) => {
    const tracks = e.timeline.getPreviewTracks()!;
    for (const track of [...tracks.overlay, tracks.main, ...tracks.audio]) {
      const element = (track.elements as ReadonlyArray<TimelineElement>).find((el) => el.id === elementId);
      if (element) return [track.id, element] as const;
    }
    return null;
  });
  if (!found) return null;
  return <ElementParamsTab element={found[1]} trackId={found[0]} paramKeys={keys} sectionKey="t" title="T" />;
}

function mount(editor: EditorCore, elementId: string, keys: string[]) {
  render(
    <EditorContext.Provider value={editor}>
      <Live elementId={elementId} keys={keys} />
    </EditorContext.Provider>,
  );
}

function placed(editor: EditorCore, element: TimelineElement): { trackId: string; element: TimelineElement } {
  editor.timeline.insertElement({ element: element as never, placement: { mode: 'auto' } });
  const tracks = tracksOf(editor);
  for (const track of [...tracks.overlay, tracks.main]) {
    const hit = (track.elements as ReadonlyArray<TimelineElement>).find((e) => e.name === element.name);
    if (hit) return { trackId: track.id, element: hit };
  }
  throw new Error('not placed');
}

const current = (editor: EditorCore, id: string) =>
  [...editor.timeline.getPreviewTracks()!.overlay, editor.timeline.getPreviewTracks()!.main].flatMap((t) => t.elements as ReadonlyArray<TimelineElement>).find((e) => e.id === id)!;

const type = (label: string, text: string) => act(() => void fireEvent.change(screen.getByLabelText(label), { target: { value: text } }));

describe('property fields bound to the editor', () => {
  it('typing previews each parsed value, leaving evaluates arithmetic and commits one undo step', () => {
    const editor = setupEditor();
    const { element } = placed(editor, { ...image('pic', 0, 4), id: undefined } as never);
    mount(editor, element.id, ['opacity']);
    const input = screen.getByLabelText('不透明度') as HTMLInputElement;
    act(() => void fireEvent.focus(input));
    type('不透明度', '0.4');
    expect(editor.timeline.isPreviewActive()).toBe(true);
    expect(current(editor, element.id).params.opacity).toBe(0.4);
    type('不透明度', '0.4+0.2');
    expect(current(editor, element.id).params.opacity).toBe(0.4);
    act(() => void fireEvent.blur(input));
    expect(editor.timeline.isPreviewActive()).toBe(false);
    expect(current(editor, element.id).params.opacity).toBeCloseTo(0.6, 10);
    expect(input.value).toBe('0.6');
    act(() => editor.command.undo());
    expect(current(editor, element.id).params.opacity ?? 1).toBe(1);
    act(() => editor.command.undo());
    expect(tracksOf(editor).main.elements.length + tracksOf(editor).overlay.length).toBe(0);
  });

  it('with keyframes an edit inside the element writes the keyframe at the playhead; after the end it writes the base value', () => {
    const editor = setupEditor();
    const { trackId, element } = placed(editor, { ...image('pic', 0, 4), id: undefined } as never);
    // A longer element keeps the timeline running past the picture's end.
    placed(editor, { ...image('later', 0, 8), id: undefined } as never);
    const ref = { trackId, elementId: element.id, propertyPath: 'transform.positionX' };
    editor.timeline.upsertKeyframes({ keyframes: [{ ...ref, time: 0, value: 0 }, { ...ref, time: 2 * S, value: 100 }] });
    act(() => editor.playback.seek({ time: S }));
    mount(editor, element.id, ['transform.positionX']);
    const input = screen.getByLabelText('X 位置') as HTMLInputElement;
    expect(input.value).toBe('50');
    const toggle = screen.getByRole('button', { name: 'Toggle x 位置 keyframe' });
    expect(toggle.getAttribute('aria-pressed')).toBe('false');

    act(() => void fireEvent.focus(input));
    type('X 位置', '70');
    act(() => void fireEvent.blur(input));
    const keys = () => (current(editor, element.id).animations!['transform.positionX'] as unknown as { keys: Array<{ time: number; value: number }> }).keys;
    expect(keys().map((k) => [k.time, k.value])).toEqual([[0, 0], [S, 70], [2 * S, 100]]);
    expect(toggle.getAttribute('aria-pressed')).toBe('true');

    act(() => editor.playback.seek({ time: 4 * S + 1 }));
    expect((screen.getByRole('button', { name: 'Toggle x 位置 keyframe' }) as HTMLButtonElement).disabled).toBe(true);
    act(() => void fireEvent.focus(input));
    type('X 位置', '33');
    act(() => void fireEvent.blur(input));
    expect(keys()).toHaveLength(3);
    expect(current(editor, element.id).params['transform.positionX']).toBe(33);
  });

  it('refuses text that is no number on leaving: the keyframe it previewed goes, the value stays, and it says why', () => {
    const editor = setupEditor();
    const { trackId, element } = placed(editor, { ...image('pic', 0, 4), id: undefined } as never);
    const ref = { trackId, elementId: element.id, propertyPath: 'transform.positionX' };
    editor.timeline.upsertKeyframes({ keyframes: [{ ...ref, time: 0, value: 0 }, { ...ref, time: 2 * S, value: 100 }] });
    act(() => editor.playback.seek({ time: S }));
    mount(editor, element.id, ['transform.positionX']);
    const input = screen.getByLabelText('X 位置') as HTMLInputElement;
    act(() => void fireEvent.focus(input));
    type('X 位置', '7');
    expect(editor.timeline.isPreviewActive()).toBe(true);
    type('X 位置', '7q');
    act(() => void fireEvent.blur(input));
    expect(editor.timeline.isPreviewActive()).toBe(false);
    const keys = (current(editor, element.id).animations!['transform.positionX'] as unknown as { keys: Array<{ time: number; value: number }> }).keys;
    expect(keys.map((k) => [k.time, k.value])).toEqual([[0, 0], [2 * S, 100]]);
    expect(input.value).toBe('50');
    expect(screen.getByRole('alert').textContent).toBe('“7q”不是有效的数值，已保留原值 50');
    // The last undo step is still the keyframes' insertion.
    act(() => editor.command.undo());
    expect(current(editor, element.id).animations?.['transform.positionX']).toBeUndefined();
  });

  it('shows a dependent field only while its dependency holds', () => {
    const editor = setupEditor();
    const { element } = placed(editor, { ...buildTextElement({ raw: { name: 'caption', duration: 2 * S }, startTime: 0 }), id: undefined } as never);
    mount(editor, element.id, ['background.enabled', 'background.color']);
    expect(screen.queryByText('背景颜色')).toBeNull();
    act(() => void fireEvent.click(screen.getByRole('switch')));
    expect(screen.getByText('背景颜色')).toBeTruthy();
  });
});

describe('draft editing', () => {
  const parse = (t: string) => (t.trim() !== '' && Number.isFinite(Number(t)) ? Number(t) : undefined);
  const run = (typed: string[]) => {
    let state: DraftState = { text: null, error: null, start: null };
    const shown: number[] = [];
    const written: number[] = [];
    let drops = 0;
    const make = () =>
      createPropertyDraft<number>({ displayValue: '1', parse }, () => state, (next) => (state = next), {
        show: (v) => void shown.push(v),
        write: (v) => void written.push(v),
        drop: () => void (drops += 1),
      });
    make().onFocus();
    for (const text of typed) make().onChange(text);
    make().onBlur();
    const after = make();
    return { shown, written, dropped: drops > 0, field: after.displayValue, error: after.error };
  };

  it.each([
    [['1', '10', '10+', '10+5'], [1, 10], [15]],
    [['-', '-5'], [-5], [-5]],
    [['2', '2-', '2-1'], [2], [1]],
    // Nothing typed, or the value typed back as it was: nothing to write over what is committed.
    [[], [], []],
    [['4', '1'], [4, 1], []],
  ])('typing %j shows %j and leaving writes %j', (typed, shown, written) => {
    expect(run(typed)).toEqual({ shown, written, dropped: written.length === 0, field: '1', error: null });
  });

  it.each([
    [['6', '6x'], [6], '“6x”不是有效的数值，已保留原值 1'],
    [['abc'], [], '“abc”不是有效的数值，已保留原值 1'],
    [['2', '2+'], [2], '“2+”不是有效的数值，已保留原值 1'],
    [['3', ''], [3], '请输入数值，已保留原值 1'],
  ])('leaving %j drops what it showed (%j) instead of writing, and says why', (typed, shown, error) => {
    expect(run(typed)).toEqual({ shown, written: [], dropped: true, field: '1', error });
  });

  it('keeps a refusal only while the field shows the value it kept', () => {
    let state: DraftState = { text: null, error: null, start: null };
    const make = (displayValue: string) =>
      createPropertyDraft<number>({ displayValue, parse: () => undefined }, () => state, (next) => (state = next), { show: () => {}, write: () => {}, drop: () => {} });
    make('1').onFocus();
    make('1').onChange('q');
    make('1').onBlur();
    expect(make('1').error).toBe('“q”不是有效的数值，已保留原值 1');
    expect(make('2').error).toBeNull();
  });
});

describe('the property number field', () => {
  const move = (dx: number) => {
    const event = new MouseEvent('pointermove', { bubbles: true });
    Object.defineProperty(event, 'movementX', { value: dx });
    act(() => void document.dispatchEvent(event));
  };
  const committedX = (editor: EditorCore, id: string) =>
    [...tracksOf(editor).overlay, tracksOf(editor).main].flatMap((t) => t.elements as ReadonlyArray<TimelineElement>).find((e) => e.id === id)?.params['transform.positionX'];

  it('scrubs under pointer lock leaving out the jump of locking, shows each step over the element and writes one step on release', () => {
    const editor = setupEditor();
    const { element } = placed(editor, { ...image('pic', 0, 4), id: undefined } as never);
    mount(editor, element.id, ['transform.positionX']);
    const shownX = () => current(editor, element.id).params['transform.positionX'];
    const handle = screen.getByRole('button', { name: '拖动调整数值' });
    Object.defineProperty(document, 'pointerLockElement', { configurable: true, get: () => handle });
    try {
      fireEvent(handle, new MouseEvent('pointerdown', { bubbles: true, cancelable: true, button: 0 }));
      // Slow: half a unit a pixel.
      const seen = [500, 4, 6].map((dx) => (move(dx), shownX()));
      expect(seen).toEqual([0, 2, 5]);
      expect(committedX(editor, element.id)).toBe(0);
      act(() => void document.dispatchEvent(new MouseEvent('pointerup', { bubbles: true })));
    } finally {
      delete (document as { pointerLockElement?: unknown }).pointerLockElement;
    }
    expect([committedX(editor, element.id), editor.timeline.isPreviewActive()]).toEqual([5, false]);
    act(() => editor.command.undo());
    expect(committedX(editor, element.id)).toBe(0);
  });

  it('selects all of its text on the first press', () => {
    const editor = setupEditor();
    const { element } = placed(editor, { ...image('pic', 0, 4), id: undefined } as never);
    mount(editor, element.id, ['opacity']);
    const input = screen.getByLabelText('不透明度') as HTMLInputElement;
    fireEvent.mouseDown(input);
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 1]);
  });
});
