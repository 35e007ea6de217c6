// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { NumberField } from './number-field';

afterEach(cleanup);

// jsdom has no PointerEvent; React reads pointer events from mouse events of the same type.
function press(element: Element, button: number) {
  fireEvent(element, new MouseEvent('pointerdown', { bubbles: true, cancelable: true, button }));
}

function move(movementX: number) {
  const event = new MouseEvent('pointermove', { bubbles: true });
  Object.defineProperty(event, 'movementX', { value: movementX });
  act(() => {
    document.dispatchEvent(event);
  });
}

describe('NumberField', () => {
  it('evaluates typed arithmetic on Enter, and refuses nonsense saying why while showing the value kept', () => {
    const onCommit = vi.fn();
    const { rerender } = render(<NumberField aria-label="x" value={4} onCommit={onCommit} />);
    const input = screen.getByLabelText('x') as HTMLInputElement;
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: '(1+2)*3' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    fireEvent.blur(input);
    expect(onCommit).toHaveBeenLastCalledWith(9);
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: '2+' } });
    fireEvent.blur(input);
    expect(onCommit).toHaveBeenCalledTimes(1);
    expect(input.value).toBe('4');
    expect(screen.getByRole('alert').textContent).toBe('“2+”不是有效的数值，已保留原值 4');
    expect(input.getAttribute('aria-invalid')).toBe('true');
    // Editing again clears the refusal, and so does another value shown (an undo, another element).
    fireEvent.focus(input);
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.change(input, { target: { value: 'x' } });
    fireEvent.blur(input);
    expect(screen.getByRole('alert')).toBeTruthy();
    rerender(<NumberField aria-label="x" value={7} onCommit={onCommit} />);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('discards the typed text on Escape', () => {
    const onCommit = vi.fn();
    render(<NumberField aria-label="x" value={4} onCommit={onCommit} />);
    const input = screen.getByLabelText('x') as HTMLInputElement;
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: '12' } });
    fireEvent.keyDown(input, { key: 'Escape' });
    fireEvent.blur(input);
    expect(onCommit).not.toHaveBeenCalled();
    expect(input.value).toBe('4');
  });

  it('scrubs from the shown value, ignoring the first movement, and commits on release', () => {
    const onChange = vi.fn();
    const onCommit = vi.fn();
    render(<NumberField aria-label="x" value={10} sensitivity="slow" icon={<span>X</span>} onChange={onChange} onCommit={onCommit} />);
    press(screen.getByLabelText('拖动调整数值'), 0);
    move(500); // the jump of locking the pointer
    move(60);
    move(40);
    expect(onChange.mock.calls.map((c) => c[0])).toEqual([40, 60]);
    act(() => {
      document.dispatchEvent(new MouseEvent('pointerup', { bubbles: true }));
    });
    expect(onCommit).toHaveBeenCalledWith(60);
    move(100);
    expect(onChange).toHaveBeenCalledTimes(2);
  });

  it('ignores a scrub press with another button', () => {
    const onChange = vi.fn();
    render(<NumberField aria-label="x" value={1} icon={<span>X</span>} onChange={onChange} onCommit={() => {}} />);
    press(screen.getByLabelText('拖动调整数值'), 2);
    move(5);
    move(5);
    expect(onChange).not.toHaveBeenCalled();
  });

  it('locks the page while focused and leaves the field on a press elsewhere', () => {
    render(
      <div>
        <NumberField aria-label="x" value={1} onCommit={() => {}} />
        <button type="button">elsewhere</button>
      </div>,
    );
    const input = screen.getByLabelText('x');
    act(() => input.focus());
    expect(document.documentElement.getAttribute('data-focus-lock')).toBe('text');
    expect(input.hasAttribute('data-focus-lock-keep')).toBe(true);
    fireEvent.pointerDown(input);
    expect(document.activeElement).toBe(input);
    fireEvent.pointerDown(screen.getByText('elsewhere'));
    expect(document.activeElement).not.toBe(input);
    expect(document.documentElement.hasAttribute('data-focus-lock')).toBe(false);
  });

  it('selects everything on the first press and shows reset only off the default', () => {
    const onReset = vi.fn();
    const { rerender } = render(<NumberField aria-label="x" value={25} defaultValue={0} onReset={onReset} onCommit={() => {}} />);
    const input = screen.getByLabelText('x') as HTMLInputElement;
    fireEvent.mouseDown(input);
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 2]);
    fireEvent.click(screen.getByLabelText('重置为默认值'));
    expect(onReset).toHaveBeenCalledOnce();
    rerender(<NumberField aria-label="x" value={0} defaultValue={0} onReset={onReset} onCommit={() => {}} />);
    expect(screen.queryByLabelText('重置为默认值')).toBeNull();
  });
});
