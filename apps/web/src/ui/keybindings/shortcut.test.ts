// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { displayShortcutParts, getKeybindingString, isValidShortcut, type KeyEventLike } from './shortcut';

const MAC = 'MacIntel';
const LINUX = 'Linux x86_64';

function ev(key: string, code: string, mods: Partial<Pick<KeyEventLike, 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>> = {}, target: EventTarget | null = document.body): KeyEventLike {
  return { key, code, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, target, ...mods };
}

function input(type = 'text', disabled = false): HTMLInputElement {
  const el = document.createElement('input');
  el.setAttribute('type', type);
  el.disabled = disabled;
  return el;
}

describe('getKeybindingString', () => {
  const editable = document.createElement('div');
  editable.contentEditable = 'true';
  // jsdom does not compute isContentEditable; the browser does.
  Object.defineProperty(editable, 'isContentEditable', { value: true });

  it.each([
    ['space by code', ev(' ', 'Space'), LINUX, 'space'],
    ['"Spacebar" of old browsers', ev('Spacebar', ''), LINUX, 'space'],
    ['arrows', ev('ArrowLeft', 'ArrowLeft', { shiftKey: true }), LINUX, 'shift+left'],
    ['letter by physical key, whatever the layout', ev('ф', 'KeyA'), LINUX, 'a'],
    ['shifted digit is the digit', ev('!', 'Digit1', { shiftKey: true }), LINUX, 'shift+1'],
    ['key list name', ev('Backspace', 'Backspace'), LINUX, 'backspace'],
    ['Control is ctrl off Apple', ev('z', 'KeyZ', { ctrlKey: true }), LINUX, 'ctrl+z'],
    ['Meta is nothing off Apple', ev('z', 'KeyZ', { metaKey: true }), LINUX, 'z'],
    ['Command is ctrl on Apple', ev('z', 'KeyZ', { metaKey: true }), MAC, 'ctrl+z'],
    ['Control is nothing on Apple', ev('z', 'KeyZ', { ctrlKey: true }), MAC, 'z'],
    ['fixed modifier order', ev('z', 'KeyZ', { shiftKey: true, altKey: true, ctrlKey: true }), LINUX, 'ctrl+alt+shift+z'],
    ['lone modifier', ev('Shift', 'ShiftLeft', { shiftKey: true }), LINUX, null],
    ['a key outside the list', ev('F5', 'F5'), LINUX, null],
    ['plain letter in a text field types', ev('s', 'KeyS', {}, input()), LINUX, null],
    ['Shift+letter in a text area types', ev('S', 'KeyS', { shiftKey: true }, document.createElement('textarea')), LINUX, null],
    ['plain letter in editable content types', ev('s', 'KeyS', {}, editable), LINUX, null],
    ['Cmd+C in a text field is still a shortcut text', ev('c', 'KeyC', { metaKey: true }, input()), MAC, 'ctrl+c'],
    ['disabled input is not typable', ev('s', 'KeyS', {}, input('text', true)), LINUX, 's'],
    ['range input is not typable', ev('ArrowRight', 'ArrowRight', {}, input('range')), LINUX, 'right'],
  ])('%s', (_name, event, platform, expected) => {
    expect(getKeybindingString(event, platform)).toBe(expected);
  });
});

describe('isValidShortcut', () => {
  it.each([
    ['k', true],
    ['ctrl+shift+z', true],
    ['ctrl+alt+shift+/', true],
    ['esc', true],
    ['shift+ctrl+z', false],
    ['alt+ctrl+z', false],
    ['ctrl+f5', false],
    ['ctrl+', false],
    ['', false],
    ['meta+z', false],
  ])('%s → %s', (text, valid) => expect(isValidShortcut(text)).toBe(valid));
});

describe('displayShortcutParts', () => {
  it.each([
    ['backspace', false, ['Backspace']],
    ['ctrl+shift+z', true, ['⌘', 'Shift', 'z']],
    ['ctrl+shift+z', false, ['Ctrl', 'Shift', 'z']],
    ['alt+left', true, ['⌥', '←']],
    ['escape', false, ['escape']],
    ['space', false, ['Space']],
  ])('%s (apple %s)', (shortcut, apple, parts) => expect(displayShortcutParts(shortcut, apple)).toEqual(parts));
});
