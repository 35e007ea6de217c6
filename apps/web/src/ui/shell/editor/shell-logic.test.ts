import { describe, expect, it, vi } from 'vitest';
import { CANNOT_DELETE_MAIN_SCENE } from '@/model/project/scenes';
import { DEFAULT_PANEL_SIZES, migratePanelState } from '@/editor/stores/panel-store';
import { setupEditor } from '../../../../test/core/fixtures';
import { resolveRename } from './editable-project-name';
import { shouldShowMobileGate } from './mobile-gate';
import { HORIZONTAL_PANELS, sizesFromLayout } from './panel-layout';
import { deleteChosenScenes, toggleChosen } from './scenes-actions';

describe('renaming in place', () => {
  it.each([
    ['   ', 'Old', { kind: 'restore' }],
    ['', 'Old', { kind: 'restore' }],
    ['\u200b\u2060\ufeff ', 'Old', { kind: 'restore' }],
    [' Old ', 'Old', { kind: 'keep' }],
    ['  New name ', 'Old', { kind: 'rename', name: 'New name' }],
    ['a\tb', 'Old', { kind: 'refuse', reason: '项目名称不能包含控制字符（第 2 个字符是 U+0009）' }],
    ['x'.repeat(101), 'Old', { kind: 'refuse', reason: '项目名称最多 100 个字符（现为 101 个）' }],
  ] as const)('%j over %j', (typed, remembered, want) => {
    expect(resolveRename(typed, remembered)).toEqual(want);
  });
});

describe('panel sizes', () => {
  it('an old stored value with only toolsPanel 30 gives the assets panel 30 and defaults elsewhere', () => {
    expect(migratePanelState({ toolsPanel: 30 }).panels).toEqual({ ...DEFAULT_PANEL_SIZES, tools: 30 });
    expect(migratePanelState(undefined).panels).toEqual(DEFAULT_PANEL_SIZES);
  });

  it('a group writes back what it reported and keeps the stored value of what it did not', () => {
    const stored = { ...DEFAULT_PANEL_SIZES, properties: 33 };
    expect(sizesFromLayout(stored, { tools: 20, preview: 47 }, HORIZONTAL_PANELS)).toEqual({ tools: 20, preview: 47, properties: 33 });
  });
});

describe('narrow-screen gate', () => {
  it.each([
    [1000, null, true],
    [1000, 'true', false],
    [1024, null, false],
  ])('a window %i wide with acknowledgement %s shows the gate: %s', (width, ack, want) => {
    expect(shouldShowMobileGate(width, ack)).toBe(want);
  });
});

describe('deleting chosen scenes', () => {
  it('deletes ordinary scenes in choice order, reports the main scene and skips ones already gone', () => {
    const editor = setupEditor();
    const main = editor.scenes.getScenes().find((s) => s.isMain)!.id;
    const b = editor.scenes.createScene({ name: 'B' });
    const c = editor.scenes.createScene({ name: 'C' });
    const errors = vi.fn();
    let chosen = toggleChosen([], c);
    chosen = toggleChosen(chosen, 'gone');
    chosen = toggleChosen(chosen, main);
    chosen = toggleChosen(chosen, b);
    expect(chosen).toEqual([c, 'gone', main, b]);
    deleteChosenScenes(editor, chosen, errors);
    expect(editor.scenes.getScenes().map((s) => s.id)).toEqual([main]);
    expect(errors).toHaveBeenCalledExactlyOnceWith(CANNOT_DELETE_MAIN_SCENE);
    expect(toggleChosen([b, c], b)).toEqual([c]);
  });
});
