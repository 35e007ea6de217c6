// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { getDefaultShortcuts, type TAction } from './actions';
import { bindKeyboardListener, type KeyboardListenerDeps } from './listener';

type Focus = () => HTMLElement;
const el = (html: string): HTMLElement => {
  const host = document.createElement('div');
  host.innerHTML = html;
  return host.firstElementChild as HTMLElement;
};

// Widgets as the editor draws them: the playhead handles arrows itself, the ruler does not.
const playhead: Focus = () => {
  const node = el('<div role="slider" tabindex="0"></div>');
  node.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') e.preventDefault();
  });
  return node;
};
const stoppingList: Focus = () => {
  const node = el('<div role="listbox" tabindex="0"></div>');
  node.addEventListener('keydown', (e) => e.key === 'Enter' && e.stopPropagation());
  return node;
};

const FOCUS: Record<string, Focus> = {
  body: () => document.body,
  text: () => el('<input type="text">'),
  area: () => el('<textarea></textarea>'),
  range: () => el('<input type="range">'),
  button: () => el('<button type="button">b</button>'),
  marker: () => el('<div role="button" tabindex="0" data-own-keys="space enter"></div>'),
  roleButton: () => el('<div role="button" tabindex="0"></div>'),
  checkbox: () => el('<input type="checkbox">'),
  tab: () => el('<div role="tab" tabindex="0"></div>'),
  timecode: () => el('<button type="button" data-timecode>00:00:01</button>'),
  playhead,
  ruler: () => el('<div role="slider" tabindex="0"></div>'),
  stoppingList,
  owner: () => el('<div tabindex="0" data-own-keys="k space"><span tabindex="0"></span></div>'),
};

interface Key {
  key: string;
  code: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
}
const K = {
  space: { key: ' ', code: 'Space' },
  right: { key: 'ArrowRight', code: 'ArrowRight' },
  shiftRight: { key: 'ArrowRight', code: 'ArrowRight', shiftKey: true },
  enter: { key: 'Enter', code: 'Enter' },
  s: { key: 's', code: 'KeyS' },
  k: { key: 'k', code: 'KeyK' },
  l: { key: 'l', code: 'KeyL' },
  escape: { key: 'Escape', code: 'Escape' },
  ctrlZ: { key: 'z', code: 'KeyZ', ctrlKey: true },
  metaZ: { key: 'z', code: 'KeyZ', metaKey: true },
  ctrlV: { key: 'v', code: 'KeyV', ctrlKey: true },
  ctrlC: { key: 'c', code: 'KeyC', ctrlKey: true },
  p: { key: 'p', code: 'KeyP' },
} satisfies Record<string, Key>;

let calls: Array<[TAction, unknown]>;
let state: ReturnType<KeyboardListenerDeps['getState']>;
let clipboard: boolean;
let overlay: boolean;
let platform: string;
let unbind: () => void;

beforeEach(() => {
  calls = [];
  state = { keybindings: getDefaultShortcuts(), overlayDepth: 0, isLoadingProject: false, isRecording: false };
  clipboard = false;
  overlay = false;
  platform = 'Linux x86_64';
  unbind = bindKeyboardListener(document, {
    getState: () => state,
    hasOpenOverlay: () => overlay,
    hasClipboardEntry: () => clipboard,
    invoke: (action, arg) => calls.push([action, arg]),
    get platform() {
      return platform;
    },
  });
});
afterEach(() => {
  unbind();
  document.body.innerHTML = '';
});

function press(focus: keyof typeof FOCUS, key: Key): { prevented: boolean; focused: HTMLElement } {
  const target = FOCUS[focus]();
  if (target !== document.body) document.body.append(target.closest('div[data-own-keys]') ?? target);
  const focused = focus === 'owner' ? (target.querySelector('span') as HTMLElement) : target;
  focused.focus();
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...key });
  focused.dispatchEvent(event);
  return { prevented: event.defaultPrevented, focused };
}

describe('keyboard listener: which focused control gets the key', () => {
  it.each<[string, keyof typeof FOCUS, Key, TAction | null]>([
    ['Space on the page plays', 'body', K.space, 'toggle-play'],
    ['Space in a text field types', 'text', K.space, null],
    ['"s" in a text area types', 'area', K.s, null],
    ['Ctrl+Z in a text field is the field\'s undo', 'text', K.ctrlZ, null],
    ['Ctrl+C in a text field copies text', 'text', K.ctrlC, null],
    ['arrows move a focused range input', 'range', K.right, null],
    ['Space on a focused button plays instead of pressing it', 'button', K.space, 'toggle-play'],
    ['Space on a focused button-like widget plays', 'roleButton', K.space, 'toggle-play'],
    ['Space on a focused checkbox plays', 'checkbox', K.space, 'toggle-play'],
    ['Space on a focused tab plays', 'tab', K.space, 'toggle-play'],
    ['Space in a text area types', 'area', K.space, null],
    ['Enter presses a focused button', 'button', K.enter, null],
    ['Space on a bookmark marker, which names it, is the marker\'s', 'marker', K.space, null],
    ['Space on a focused timecode plays', 'timecode', K.space, 'toggle-play'],
    ['Enter on a focused button-like widget is the widget\'s', 'roleButton', K.enter, null],
    ['Ctrl+Z with a button focused undoes', 'button', K.ctrlZ, 'undo'],
    ['"s" with a button focused splits', 'button', K.s, 'split'],
    ['the playhead moves itself one frame: no second step', 'playhead', K.right, null],
    ['Shift+Right on the playhead is its own too', 'playhead', K.shiftRight, null],
    ['Space on the playhead still plays', 'playhead', K.space, 'toggle-play'],
    ['a slider that ignores arrows leaves them to the shortcut', 'ruler', K.right, 'frame-step-forward'],
    ['a widget that stops the key keeps it', 'stoppingList', K.enter, null],
    ['keys a control names are its own, also on its descendants', 'owner', K.k, null],
    ['other keys pass such a control', 'owner', K.l, 'seek-forward'],
  ])('%s', (_name, focus, key, action) => {
    press(focus, key);
    expect(calls.map(([a]) => a)).toEqual(action ? [action] : []);
  });

  it('a key left to a focused control keeps its default; a key taken is prevented', () => {
    expect(press('range', K.right).prevented).toBe(false);
    expect(press('button', K.space).prevented, 'a prevented Space does not also click the button').toBe(true);
    expect(press('body', K.s).prevented).toBe(true);
    expect(press('ruler', K.right).prevented).toBe(true);
  });

  it('Escape in a text field leaves the field and does nothing else', () => {
    const { focused } = press('text', K.escape);
    expect(document.activeElement).not.toBe(focused);
    expect(calls).toEqual([]);
  });

  it('Escape goes first to a field that handles it, still focused, and leaves it be', () => {
    const seen: boolean[] = [];
    FOCUS.editing = () => {
      const field = el('<input type="text">');
      field.addEventListener('keydown', (e) => {
        if (e.key !== 'Escape') return;
        seen.push(document.activeElement === field);
        e.preventDefault();
      });
      return field;
    };
    const { focused } = press('editing', K.escape);
    expect(seen).toEqual([true]);
    expect(document.activeElement).toBe(focused);
    expect(calls).toEqual([]);
  });
});

describe('keyboard listener: what it invokes', () => {
  it('seeks and jumps carry their seconds; others no argument', () => {
    press('body', K.l);
    press('body', K.shiftRight);
    press('body', K.s);
    expect(calls).toEqual([
      ['seek-forward', { seconds: 1 }],
      ['jump-forward', { seconds: 5 }],
      ['split', undefined],
    ]);
  });

  it('Ctrl+C and Ctrl+V go to the browser, whose copy and paste events run them', () => {
    clipboard = true;
    expect(press('body', K.ctrlV).prevented).toBe(false);
    expect(press('body', K.ctrlC).prevented).toBe(false);
    expect(calls).toEqual([]);
  });

  it('paste rebound to another key pastes the editor clipboard when it holds an entry', () => {
    state = { ...state, keybindings: { ...state.keybindings, p: 'paste-copied', 'ctrl+c': 'split' } };
    expect(press('body', K.p).prevented).toBe(false);
    expect(calls).toEqual([]);
    clipboard = true;
    expect(press('body', K.p).prevented).toBe(true);
    expect(press('body', K.ctrlC).prevented).toBe(true);
    expect(calls).toEqual([
      ['paste-copied', undefined],
      ['split', undefined],
    ]);
  });

  it('on Apple devices Cmd+Z undoes and Ctrl+Z does nothing', () => {
    platform = 'MacIntel';
    press('body', K.ctrlZ);
    expect(calls).toEqual([]);
    press('body', K.metaZ);
    expect(calls).toEqual([['undo', undefined]]);
  });

  it.each([
    ['an open overlay (store)', () => (state = { ...state, overlayDepth: 1 })],
    ['an open overlay (registry)', () => (overlay = true)],
    ['a loading project', () => (state = { ...state, isLoadingProject: true })],
    ['a shortcut being recorded', () => (state = { ...state, isRecording: true })],
    ['a key bound to nothing', () => (state = { ...state, keybindings: {} })],
  ])('stands aside for %s', (_name, arrange) => {
    arrange();
    const { prevented } = press('body', K.space);
    expect(calls).toEqual([]);
    expect(prevented).toBe(false);
  });

  it('uses a rebinding at once', () => {
    state = { ...state, keybindings: { ...state.keybindings, x: 'undo' } };
    press('body', { key: 'x', code: 'KeyX' });
    expect(calls).toEqual([['undo', undefined]]);
  });
});
