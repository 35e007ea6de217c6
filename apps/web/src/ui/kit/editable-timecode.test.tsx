// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { EditableTimecode, parseTimecodeInput } from './editable-timecode';

afterEach(cleanup);

const fps = { numerator: 30, denominator: 1 };
const duration = 10 * TICKS_PER_SECOND;

describe('EditableTimecode', () => {
  it.each([
    ['00:00:01:15', 1.5 * TICKS_PER_SECOND],
    [' 00:00:02:00 ', 2 * TICKS_PER_SECOND],
    ['00:05:00:00', duration], // beyond the end: snapped to the last seekable time
    ['nonsense', null],
    ['00:00:01', null],
  ])('reads %j', (text, expected) => {
    expect(parseTimecodeInput({ text, format: 'HH:MM:SS:FF', fps, duration })).toBe(expected);
  });

  it('edits on click, reports a parsed time on Enter, and stays open in error on bad text', () => {
    const onTimeChange = vi.fn();
    render(<EditableTimecode time={TICKS_PER_SECOND} duration={duration} fps={fps} onTimeChange={onTimeChange} />);
    fireEvent.click(screen.getByTitle('Click to edit time'));
    const input = screen.getByRole('textbox') as HTMLInputElement;
    expect(input.value).toBe('00:00:01:00');
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: '1:2' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(input.getAttribute('aria-invalid')).toBe('true');
    expect(onTimeChange).not.toHaveBeenCalled();
    fireEvent.change(input, { target: { value: '00:00:03:00' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onTimeChange).toHaveBeenCalledWith(3 * TICKS_PER_SECOND);
    expect(screen.getByTitle('Click to edit time')).toBeTruthy();
  });

  it('cancels on Escape', () => {
    const onTimeChange = vi.fn();
    render(<EditableTimecode time={0} fps={fps} onTimeChange={onTimeChange} />);
    fireEvent.click(screen.getByTitle('Click to edit time'));
    const input = screen.getByRole('textbox');
    fireEvent.change(input, { target: { value: '00:00:04:00' } });
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(onTimeChange).not.toHaveBeenCalled();
    expect(screen.getByTitle('Click to edit time').textContent).toBe('00:00:00:00');
  });
});
