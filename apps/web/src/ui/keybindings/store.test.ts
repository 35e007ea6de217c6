// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { registerOverlay, unregisterOverlay } from '@/base/hooks/overlay-registry';
import { getDefaultShortcuts } from './actions';
import { buildShortcutHelp } from './help';
import { CURRENT_VERSION, KEYBINDINGS_STORAGE_KEY, migrateKeybindings } from './migrations';
import { applyRecordedShortcut } from './recording';
import { useKeybindingsStore } from './store';

const store = () => useKeybindingsStore.getState();
const stored = () => JSON.parse(localStorage.getItem(KEYBINDINGS_STORAGE_KEY) ?? 'null');

async function loadFrom(value: unknown) {
  useKeybindingsStore.setState({ keybindings: getDefaultShortcuts(), isCustomized: false });
  localStorage.setItem(KEYBINDINGS_STORAGE_KEY, typeof value === 'string' ? value : JSON.stringify(value));
  await useKeybindingsStore.persist.rehydrate();
}

beforeEach(() => {
  localStorage.clear();
  store().resetToDefaults();
});
afterEach(() => localStorage.clear());

describe('defaults', () => {
  it('maps every default key to its action in table order', () => {
    const defaults = getDefaultShortcuts();
    expect(Object.keys(defaults).slice(0, 4)).toEqual(['space', 'k', 'l', 'j']);
    expect(defaults['ctrl+y']).toBe('redo');
    expect(defaults.escape).toBe('cancel-interaction');
    expect(Object.keys(defaults)).toHaveLength(25);
  });
});

describe('migrations', () => {
  const state = (keybindings: Record<string, string>, isCustomized = true) => ({ keybindings, isCustomized });
  it.each([
    ['v2 renames split actions', 2, state({ x: 'split-selected-left', s: 'split-selected' }), state({ x: 'split-left', s: 'split', escape: 'cancel-interaction' })],
    ['v3 renames paste', 3, state({ 'ctrl+v': 'paste-selected' }), state({ 'ctrl+v': 'paste-copied', escape: 'cancel-interaction' })],
    ['v4 without escape gains cancel-interaction', 4, state({ k: 'toggle-play' }), state({ k: 'toggle-play', escape: 'cancel-interaction' })],
    ['v4 keeps a user escape binding', 4, state({ escape: 'undo' }), state({ escape: 'undo' })],
    ['v5 moves escape off deselect-all', 5, state({ escape: 'deselect-all' }), state({ escape: 'cancel-interaction' })],
    ['v6 renames split-element', 6, state({ s: 'split-element', x: 'split-element' }), state({ s: 'split', x: 'split' })],
    ['v0 passes to the first step', 0, state({ x: 'split-selected-right' }), state({ x: 'split-right', escape: 'cancel-interaction' })],
    ['current version is untouched', 7, state({ s: 'split-element' }), state({ s: 'split-element' })],
    ['an invalid state passes unchanged', 2, { keybindings: { s: 3 }, isCustomized: true }, { keybindings: { s: 3 }, isCustomized: true }],
    ['an action named like an Object method is not renamed', 2, state({ t: 'toString' }), state({ t: 'toString', escape: 'cancel-interaction' })],
  ])('%s', (_name, version, input, output) => {
    expect(migrateKeybindings(input, version)).toEqual(output);
  });
});

describe('loading and saving', () => {
  it('a stored v2 state loads migrated, in stored order, without the defaults added back', async () => {
    await loadFrom({ state: { keybindings: { x: 'split-selected-left', k: 'toggle-play' }, isCustomized: true }, version: 2 });
    expect(store().keybindings).toEqual({ x: 'split-left', k: 'toggle-play', escape: 'cancel-interaction' });
    expect(Object.keys(store().keybindings)).toEqual(['x', 'k', 'escape']);
    expect(store().isCustomized).toBe(true);
    // the migrated state is written back at the current version
    expect(stored().version).toBe(CURRENT_VERSION);
  });

  it.each([
    ['not JSON', '{nope'],
    ['no keybindings object', { state: { keybindings: ['s'], isCustomized: true }, version: 7 }],
    ['flag not boolean', { state: { keybindings: { s: 'split' }, isCustomized: 'yes' }, version: 7 }],
    ['null state', { state: null, version: 7 }],
  ])('an invalid stored state (%s) leaves the defaults', async (_name, value) => {
    await loadFrom(value);
    expect(store().keybindings).toEqual(getDefaultShortcuts());
    expect(store().isCustomized).toBe(false);
  });

  it('writes every change back in the persisted form', () => {
    store().updateKeybinding('ctrl+s', 'undo');
    expect(stored()).toEqual({ state: { keybindings: { ...getDefaultShortcuts(), 'ctrl+s': 'undo' }, isCustomized: true }, version: CURRENT_VERSION });
    store().removeKeybinding('k');
    expect(stored().state.keybindings.k).toBeUndefined();
    store().resetToDefaults();
    expect(stored().state).toEqual({ keybindings: getDefaultShortcuts(), isCustomized: false });
  });
});

describe('store operations', () => {
  it('validates conflicts only against other actions', () => {
    expect(store().validateKeybinding('ctrl+z', 'redo')).toEqual({ key: 'ctrl+z', existingAction: 'undo', newAction: 'redo' });
    expect(store().validateKeybinding('ctrl+z', 'undo')).toBeNull();
    expect(store().validateKeybinding('ctrl+s', 'redo')).toBeNull();
  });

  it('imports a whole map, skipping entries without an action, and refuses an empty key', () => {
    store().importKeybindings({ x: 'split', y: undefined, z: null });
    expect(store().exportKeybindings()).toEqual({ x: 'split' });
    expect(store().isCustomized).toBe(true);
    expect(() => store().importKeybindings({ '': 'undo' })).toThrow('Invalid key format: ');
    expect(store().exportKeybindings()).toEqual({ x: 'split' });
  });

  it('recording ctrl+s for undo leaves it as the only key of undo; a conflict changes nothing', () => {
    expect(applyRecordedShortcut(store(), 'undo', 'ctrl+s')).toEqual({ kind: 'bound', key: 'ctrl+s' });
    expect(store().getKeybindingsForAction('undo')).toEqual(['ctrl+s']);
    expect(store().keybindings['ctrl+z']).toBeUndefined();
    const before = store().exportKeybindings();
    expect(applyRecordedShortcut(store(), 'redo', 's')).toEqual({ kind: 'conflict', message: 'Key "s" is already bound to "split"' });
    expect(store().exportKeybindings()).toEqual(before);
  });

  it('counts each open overlay once, from the page registry', () => {
    store().openOverlay('a');
    store().openOverlay('a');
    registerOverlay('b');
    expect(store().overlayDepth).toBe(2);
    expect(store().openOverlayIds).toEqual(['a', 'b']);
    store().closeOverlay('a');
    unregisterOverlay('b');
    expect(store().overlayDepth).toBe(0);
  });
});

describe('shortcut help list', () => {
  it('groups keys by action, skips unknown names, sorts by category then description', () => {
    const list = buildShortcutHelp({ 'ctrl+shift+z': 'redo', z: 'gone-action', space: 'toggle-play', 'ctrl+y': 'redo', left: 'frame-step-backward', right: 'frame-step-forward' }, true);
    expect(list.map((e) => [e.category, e.description, e.keys])).toEqual([
      ['history', 'Redo', ['⌘+Shift+z', '⌘+y']],
      ['navigation', 'Frame step backward', ['←']],
      ['navigation', 'Frame step forward', ['→']],
      ['playback', 'Play/Pause', ['Space']],
    ]);
  });
});
