// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { hasActionHandler, invokeAction, useActionHandler } from './registry';

function Binder({ label, active, seen }: { label: string; active: boolean | { current: boolean }; seen: string[] }) {
  useActionHandler('toggle-bookmark', (_arg, trigger) => seen.push(`${label}:${trigger}`), active);
  return null;
}

afterEach(cleanup);

describe('useActionHandler', () => {
  it('calls the latest handler while active, and unbinds when inactive or unmounted', () => {
    const seen: string[] = [];
    const view = render(<Binder label="a" active seen={seen} />);
    view.rerender(<Binder label="b" active seen={seen} />);
    invokeAction('toggle-bookmark', undefined, 'keypress');
    expect(seen).toEqual(['b:keypress']);
    view.rerender(<Binder label="b" active={false} seen={seen} />);
    expect(hasActionHandler('toggle-bookmark')).toBe(false);
    const ref = { current: false };
    view.rerender(<Binder label="c" active={ref} seen={seen} />);
    invokeAction('toggle-bookmark');
    ref.current = true;
    invokeAction('toggle-bookmark', undefined, 'mouseclick');
    expect(seen).toEqual(['b:keypress', 'c:mouseclick']);
    view.unmount();
    expect(hasActionHandler('toggle-bookmark')).toBe(false);
  });
});
