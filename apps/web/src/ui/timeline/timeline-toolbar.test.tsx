// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { EditorContext } from '@/editor/core/use-editor';
import { TooltipProvider } from '@/ui/kit/tooltip';
import { bindAction, unbindAction } from '@/ui/keybindings/registry';
import { useKeybindingsStore } from '@/ui/keybindings/store';
import { setupEditor } from '../../../test/core/fixtures';
import { TimelineToolbar } from './timeline-toolbar';

afterEach(() => {
  cleanup();
  useKeybindingsStore.getState().resetToDefaults();
});

function mount() {
  const zoom = { readSlider: () => 0, subscribe: () => () => {}, onSlider() {}, onZoomIn() {}, onZoomOut() {}, minZoom: 0.1 };
  render(
    <EditorContext.Provider value={setupEditor()}>
      <TooltipProvider delayDuration={0}>
        <TimelineToolbar {...zoom} />
      </TooltipProvider>
    </EditorContext.Provider>,
  );
}

/** The tooltip text of a toolbar button, opened by focusing it. */
async function tooltipOf(label: string): Promise<string> {
  const button = screen.getByRole('button', { name: label });
  await act(async () => button.focus());
  const tip = await screen.findByRole('tooltip');
  const text = tip.textContent ?? '';
  await act(async () => button.blur());
  return text;
}

describe('timeline toolbar', () => {
  it('shows the keys currently bound to a button’s action, rebound ones included', async () => {
    mount();
    expect(await tooltipOf('分割片段')).toBe('分割片段 (s)');
    expect(await tooltipOf('波纹编辑')).toBe('波纹编辑');
    act(() => {
      const store = useKeybindingsStore.getState();
      store.removeKeybinding('s');
      store.updateKeybinding('x', 'split');
      store.updateKeybinding('r', 'toggle-ripple-editing');
    });
    expect(await tooltipOf('分割片段')).toBe('分割片段 (x)');
    expect(await tooltipOf('波纹编辑')).toBe('波纹编辑 (r)');
  });

  it('invokes the button’s action as a mouse click', () => {
    mount();
    const seen: string[] = [];
    const handler = (_arg: undefined, trigger: string | undefined) => seen.push(`split-left:${trigger}`);
    bindAction('split-left', handler);
    try {
      fireEvent.click(screen.getByRole('button', { name: '左侧分割' }));
    } finally {
      unbindAction('split-left', handler);
    }
    expect(seen).toEqual(['split-left:mouseclick']);
  });
});
