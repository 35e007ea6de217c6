// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { EditorCore } from '@/editor/core/editor-core';
import { EditorContext, useEditor } from '@/editor/core/use-editor';
import type { RetimeConfig, TimelineElement } from '@/model/timeline/types';
import { S, setupEditor, tracksOf, VIDEO_ASSET, video } from '../../../../test/core/fixtures';
import { SpeedTab } from './SpeedTab';

afterEach(cleanup);

function Live({ elementId }: { elementId: string }) {
  const found = useEditor((e) => {
    const main = e.timeline.getPreviewTracks()!.main;
    const element = (main.elements as ReadonlyArray<TimelineElement>).find((el) => el.id === elementId);
    return element ? ([main.id, element] as const) : null;
  });
  return found ? <SpeedTab element={found[1]} trackId={found[0]} /> : null;
}

function setup(): { editor: EditorCore; clip: () => TimelineElement & { retime?: RetimeConfig } } {
  const editor = setupEditor();
  editor.media.setAssets({ assets: [VIDEO_ASSET] });
  const { id: _id, ...element } = video('clip', 0, 10);
  editor.timeline.insertElement({ element: element as never, placement: { mode: 'auto' } });
  const clip = () => tracksOf(editor).main.elements[0] as TimelineElement & { retime?: RetimeConfig };
  render(
    <EditorContext.Provider value={editor}>
      <Live elementId={clip().id} />
    </EditorContext.Provider>,
  );
  return { editor, clip };
}

const typeAndLeave = (text: string) => {
  const input = screen.getByLabelText('Speed');
  act(() => void fireEvent.focus(input));
  act(() => void fireEvent.change(input, { target: { value: text } }));
  act(() => void fireEvent.blur(input));
};

describe('the Speed tab', () => {
  it.each([
    ['2*1.5', 3, 10 / 3],
    ['0', undefined, 10],
    ['7', 5, 2],
    ['0.333', 0.33, 10 / 0.33],
  ])('typing %s and leaving commits rate %s as one undo step', (typed, rate, seconds) => {
    const { editor, clip } = setup();
    typeAndLeave(typed);
    expect(editor.timeline.isPreviewActive()).toBe(false);
    expect(clip().retime?.rate).toBe(rate);
    expect(clip().duration).toBe(Math.round(seconds * S));
    if (rate !== undefined) {
      act(() => editor.command.undo());
      expect(clip().retime).toBeUndefined();
      expect(clip().duration).toBe(10 * S);
    }
  });

  it('text that is no number drops the typed preview and says why; the next edit starts clean', () => {
    const { editor, clip } = setup();
    const input = screen.getByLabelText('Speed') as HTMLInputElement;
    act(() => void fireEvent.focus(input));
    act(() => void fireEvent.change(input, { target: { value: '2' } }));
    act(() => void fireEvent.change(input, { target: { value: '2x' } }));
    act(() => void fireEvent.blur(input));
    expect(editor.timeline.isPreviewActive()).toBe(false);
    expect(clip().retime).toBeUndefined();
    expect(clip().duration).toBe(10 * S);
    expect(input.value).toBe('1');
    expect(screen.getByRole('alert').textContent).toBe('“2x”不是有效的数值，已保留原值 1');
    typeAndLeave('1');
    expect(clip().retime).toBeUndefined();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('"Change pitch" keeps the rate and writes the pitch choice; reset keeps the choice', () => {
    const { clip } = setup();
    typeAndLeave('2');
    act(() => void fireEvent.click(screen.getByRole('switch', { name: 'Change pitch' })));
    expect(clip().retime).toEqual({ rate: 2, maintainPitch: true });
    act(() => void fireEvent.click(screen.getByRole('button', { name: '重置为默认值' })));
    expect(clip().retime).toEqual({ rate: 1, maintainPitch: true });
    expect(clip().duration).toBe(10 * S);
  });
});
