// @vitest-environment jsdom
// The hex field of a title's colour in the properties panel, typed and entered in the real editor:
// three, six and eight digits (with or without "#") are colours, six keeping the alpha the opacity
// strip shows and eight bringing their own; four, five and seven are refused as no colour, leaving
// the title as it was, so "FF00" never makes a title invisible nor traps the alpha.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { EditorContext, useEditor } from '@/editor/core/use-editor';
import type { TimelineElement } from '@/model/timeline/types';
import { setTracks, setupEditor, text, track } from '../../../../test/core/fixtures';
import { ElementParamsTab } from './ElementParamsTab';

afterEach(cleanup);

function TitleColour() {
  const title = useEditor((e) => e.timeline.getPreviewTracks()?.overlay[0]?.elements[0] as TimelineElement | undefined);
  return title ? <ElementParamsTab element={title} trackId="t" paramKeys={['color']} sectionKey="colour" title="文字" /> : null;
}

/** A title of colour `color` with its panel; `enter` types text into the hex field and presses Enter. */
function titleOf(color: string) {
  const editor = setupEditor();
  const base = text('title', 0, 2);
  setTracks(editor, { overlay: [track('t', 'text', [{ ...base, params: { ...base.params, color } } as TimelineElement])] });
  editor.command.clear();
  render(
    <EditorContext.Provider value={editor}>
      <TitleColour />
    </EditorContext.Provider>,
  );
  const input = () => screen.getByLabelText('十六进制颜色') as HTMLInputElement;
  const enter = (typed: string) => {
    act(() => input().focus());
    act(() => void fireEvent.change(input(), { target: { value: typed } }));
    act(() => void fireEvent.keyDown(input(), { key: 'Enter' }));
  };
  const stored = () => editor.scenes.getActiveScene().tracks.overlay[0].elements[0].params.color;
  const refusal = () => screen.queryByRole('alert')?.textContent ?? null;
  return { editor, input, enter, stored, refusal };
}

describe('the hex field after a transparent colour (#33669900)', () => {
  it.each([
    ['F00', '#FF000000'],
    ['#F00', '#FF000000'],
    ['FF00', null],
    ['#FF00', null],
    ['FF000', null],
    ['#FF000', null],
    ['00FF00', '#00FF0000'],
    ['#0000FF', '#0000FF00'],
    ['00FF00F', null],
    ['#00FF00F', null],
    ['FFFFFFFF', '#FFFFFF'],
    ['#00FF0040', '#00FF0040'],
  ])('%s + Enter stores %s (null: refused, nothing changed)', (typed, expected) => {
    const { editor, input, enter, stored, refusal } = titleOf('#33669900');
    enter(typed);
    if (expected === null) {
      expect([stored(), editor.command.canUndo(), input().value]).toEqual(['#33669900', false, '33669900']);
      expect(refusal()).toBe(`“${typed}”不是有效的颜色（十六进制需 3、6 或 8 位，如 FFD700），已保留原值 #33669900`);
    } else {
      expect([stored(), editor.command.canUndo(), refusal()]).toEqual([expected, true, null]);
    }
  });
});

describe('"FF00" entered over a white title', () => {
  it('is refused with the reason and changes nothing; the next six digits are an opaque colour', () => {
    const { editor, input, enter, stored, refusal } = titleOf('#FFFFFF');
    enter('FF00');
    expect([stored(), editor.command.canUndo(), input().value]).toEqual(['#FFFFFF', false, 'FFFFFF']);
    expect(refusal()).toBe('“FF00”不是有效的颜色（十六进制需 3、6 或 8 位，如 FFD700），已保留原值 #FFFFFF');
    enter('00FF00');
    expect([stored(), input().value, refusal()]).toEqual(['#00FF00', '00FF00', null]);
  });
});
