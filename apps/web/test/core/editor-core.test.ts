import { describe, expect, it, vi } from 'vitest';
import { EditorCore } from '@/editor/core/editor-core';
import { MemoryProjectStorage } from '@/editor/core/services';
import { isSameSelection } from '@/editor/core/use-editor';
import { buildEditor, setupEditor } from './fixtures';

describe('editor core', () => {
  it('each core is its own, built empty over the storage it is given', () => {
    const first = setupEditor();
    const registerDefaults = vi.fn();
    const second = new EditorCore({ services: { registerDefaults, storage: new MemoryProjectStorage() } });
    expect(second).not.toBe(first);
    expect(first.project.getActiveOrNull()).not.toBeNull();
    expect(registerDefaults).toHaveBeenCalledTimes(1);
    expect(second.project.getActiveOrNull()).toBeNull();
    expect(second.command.canUndo()).toBe(false);
  });

  it('cancelling runs and forgets every registered canceller', () => {
    const a = vi.fn();
    const b = vi.fn();
    const editor = buildEditor();
    editor.interaction.registerCanceller({ fn: a });
    const unregister = editor.interaction.registerCanceller({ fn: b });
    unregister();
    expect(editor.interaction.isActive()).toBe(true);
    expect(editor.interaction.cancel()).toBe(true);
    expect(editor.interaction.isActive()).toBe(false);
    expect(editor.interaction.cancel()).toBe(false);
    expect(a).toHaveBeenCalledTimes(1);
    expect(b).not.toHaveBeenCalled();
    editor.dispose();
  });

  it('selector results count as unchanged when equal item by item', () => {
    const x = { id: 1 };
    expect(isSameSelection([x, 2], [x, 2])).toBe(true);
    expect(isSameSelection([x], [{ id: 1 }])).toBe(false);
    expect(isSameSelection([1], [1, 2])).toBe(false);
    expect(isSameSelection(NaN, NaN)).toBe(true);
  });
});
