// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { EditorContext } from '@/editor/core/use-editor';
import { setupEditor } from '../../../../test/core/fixtures';
import { SettingsView } from './SettingsView';

afterEach(cleanup);

function mountCustom() {
  const editor = setupEditor();
  render(
    <EditorContext.Provider value={editor}>
      <SettingsView />
    </EditorContext.Provider>,
  );
  act(() => void fireEvent.click(screen.getByRole('button', { name: '自定义' })));
  const size = () => editor.project.getActive().settings.canvasSize;
  const leave = (label: string, text: string) => {
    const input = screen.getByLabelText(label) as HTMLInputElement;
    act(() => void fireEvent.focus(input));
    act(() => void fireEvent.change(input, { target: { value: text } }));
    act(() => void fireEvent.blur(input));
    return input;
  };
  return { size, leave };
}

describe('the canvas size in the settings view', () => {
  it.each(['100000', '1e6', '1281', '0'])('refuses a width of %s with a message and keeps the canvas', (typed) => {
    const { size, leave } = mountCustom();
    const before = size();
    const input = leave('画布宽度', typed);
    expect(size()).toEqual(before);
    expect(input.value).toBe(String(before.width));
    expect(screen.getByRole('alert').textContent).toBe(`画布宽度须为 2 到 8192 之间的偶数像素，“${typed}”未采用`);
  });

  it('takes an even side within the range and clears the message', () => {
    const { size, leave } = mountCustom();
    const { height } = size();
    leave('画布高度', '8193');
    expect(screen.getByRole('alert').textContent).toContain('画布高度');
    leave('画布宽度', '1280');
    expect(size()).toEqual({ width: 1280, height });
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
