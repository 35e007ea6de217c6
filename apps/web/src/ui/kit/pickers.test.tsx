// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ColorPicker } from './color-picker';
import { FontPicker } from './font-picker';
import type { FontPickerSource } from './font-picker-source';

afterEach(cleanup);

describe('ColorPicker hex field', () => {
  it('commits a pasted CSS declaration at once, keeping the current alpha', () => {
    const onChange = vi.fn();
    render(<ColorPicker value="FFFFFF80" onChange={onChange} />);
    const field = screen.getByLabelText('十六进制颜色');
    fireEvent.paste(field, { clipboardData: { getData: () => 'color: #336699 !important;' } });
    expect(onChange).toHaveBeenCalledWith('33669980');
  });

  it('selects the whole value on the first press, commits typed text on leaving and refuses text without a colour, saying why', () => {
    const onChange = vi.fn();
    const onChangeEnd = vi.fn();
    const { rerender } = render(<ColorPicker value="FF0000" onChange={onChange} onChangeEnd={onChangeEnd} />);
    const field = screen.getByLabelText('十六进制颜色') as HTMLInputElement;
    fireEvent.mouseDown(field);
    expect(document.activeElement).toBe(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 6]);
    fireEvent.change(field, { target: { value: '0f0' } });
    fireEvent.blur(field);
    expect(onChange).toHaveBeenLastCalledWith('00FF00');
    expect(onChangeEnd).toHaveBeenLastCalledWith('00FF00');
    rerender(<ColorPicker value="00FF00" onChange={onChange} onChangeEnd={onChangeEnd} />);
    // Digits typed after the old ones: twelve digits are no colour.
    fireEvent.change(field, { target: { value: '00FF00FFD700' } });
    fireEvent.blur(field);
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(field.value).toBe('00FF00');
    expect(screen.getByRole('alert').textContent).toBe('“00FF00FFD700”不是有效的颜色（十六进制需 3、6 或 8 位，如 FFD700），已保留原值 #00FF00');
    fireEvent.focus(field);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

function source(overrides: Partial<FontPickerSource> = {}): FontPickerSource {
  return {
    loadFamilies: vi.fn(async () => [
      { family: 'Arial', system: true },
      { family: 'Noto Serif', system: false, preview: { src: '/fonts/font-chunk-0.avif', x: 0, y: 40, width: 120, height: 40 } },
    ]),
    loadFont: vi.fn(async () => {}),
    ...overrides,
  };
}

describe('FontPicker', () => {
  it('filters by a case-insensitive substring and says so when nothing matches', async () => {
    render(<FontPicker value="Arial" onChange={() => {}} source={source()} />);
    fireEvent.click(screen.getByRole('button', { name: /Arial/ }));
    const search = await screen.findByPlaceholderText('Search all fonts...');
    fireEvent.change(search, { target: { value: 'SERIF' } });
    await waitFor(() => expect(screen.getByLabelText('Noto Serif')).toBeTruthy());
    expect(screen.queryByText('Arial', { selector: '[aria-posinset] span' })).toBeNull();
    fireEvent.change(search, { target: { value: 'zzz' } });
    expect(await screen.findByText('未找到字体。')).toBeTruthy();
  });

  it('loads a web font before choosing it, and closes', async () => {
    const src = source();
    const onChange = vi.fn();
    render(<FontPicker onChange={onChange} source={src} />);
    fireEvent.click(screen.getByRole('button', { name: /Select a font/ }));
    const row = await screen.findByLabelText('Noto Serif');
    await act(async () => {
      fireEvent.click(row.closest('button')!);
    });
    expect(src.loadFont).toHaveBeenCalledWith('Noto Serif');
    expect(onChange).toHaveBeenCalledWith('Noto Serif');
    await waitFor(() => expect(screen.queryByPlaceholderText(/Search/)).toBeNull());
  });

  it('offers a retry when the catalogue fails to load', async () => {
    const loadFamilies = vi.fn().mockResolvedValueOnce(null).mockResolvedValueOnce([{ family: 'Georgia', system: true }]);
    const reset = vi.fn();
    render(<FontPicker onChange={() => {}} source={source({ loadFamilies, reset })} />);
    fireEvent.click(screen.getByRole('button', { name: /Select a font/ }));
    expect(await screen.findByText('Failed to load font previews.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(reset).toHaveBeenCalledOnce();
    expect(await screen.findByText('Georgia')).toBeTruthy();
  });
});
