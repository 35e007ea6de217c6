// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { ThemeProvider } from 'next-themes';
import { useState } from 'react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { Button } from './button';
import { Input } from './input';
import { ThemeToggle } from './theme-toggle';

beforeAll(() => {
  window.matchMedia ??= ((query: string) => ({
    matches: false,
    media: query,
    addEventListener() {},
    removeEventListener() {},
    addListener() {},
    removeListener() {},
    onchange: null,
    dispatchEvent: () => false,
  })) as unknown as typeof window.matchMedia;
});
afterEach(() => {
  cleanup();
  localStorage.clear();
});

function ClearableInput() {
  const [value, setValue] = useState('abc');
  return <Input aria-label="name" value={value} onChange={(e) => setValue(e.target.value)} showClearButton onClear={() => setValue('')} />;
}

describe('input and button', () => {
  it('shows the clear button only while focused and not empty', () => {
    render(<ClearableInput />);
    const input = screen.getByLabelText('name') as HTMLInputElement;
    expect(screen.queryByLabelText('清空输入')).toBeNull();
    fireEvent.focus(input);
    fireEvent.click(screen.getByLabelText('清空输入'));
    expect(input.value).toBe('');
    expect(screen.queryByLabelText('清空输入')).toBeNull();
  });

  it('toggles password visibility and makes buttons plain buttons', () => {
    render(
      <form>
        <Input aria-label="pw" type="password" showPasswordToggle defaultValue="x" />
        <Button>go</Button>
      </form>,
    );
    fireEvent.click(screen.getByLabelText('Show password'));
    expect((screen.getByLabelText('pw') as HTMLInputElement).type).toBe('text');
    expect(screen.getByLabelText('Hide password')).toBeTruthy();
    expect(screen.getByText('go').getAttribute('type')).toBe('button');
  });
});

describe('ThemeToggle', () => {
  it('goes from "system" to dark, from dark to light, and stores the choice under "theme"', () => {
    render(
      <ThemeProvider attribute="class" storageKey="theme" defaultTheme="system" enableSystem>
        <ThemeToggle />
      </ThemeProvider>,
    );
    const toggle = screen.getByTestId('theme-toggle');
    expect(toggle.textContent).toBe('深色模式');
    fireEvent.click(toggle);
    expect(localStorage.getItem('theme')).toBe('dark');
    expect(toggle.textContent).toBe('浅色模式');
    fireEvent.click(toggle);
    expect(localStorage.getItem('theme')).toBe('light');
    expect(toggle.textContent).toBe('深色模式');
  });
});
