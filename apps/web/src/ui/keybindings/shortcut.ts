/**
 * Shortcut texts ("ctrl+shift+z"): which are valid, how a key event becomes one, and how one is
 * shown. "ctrl" means Command on Apple devices and Control elsewhere.
 */

export type ShortcutKey = string;

export const SHORTCUT_KEYS: ReadonlySet<string> = new Set([
  ...'abcdefghijklmnopqrstuvwxyz0123456789'.split(''),
  'up', 'down', 'left', 'right', '/', '?', '.', 'enter', 'tab', 'space', 'escape', 'esc', 'backspace', 'delete', 'home', 'end',
]);

export const MODIFIER_SETS: ReadonlySet<string> = new Set(['ctrl', 'alt', 'shift', 'ctrl+shift', 'alt+shift', 'ctrl+alt', 'ctrl+alt+shift']);

/** Valid when the last "+"-part is a key and the parts before it, joined, are one modifier set. */
export function isValidShortcut(text: string): boolean {
  if (text === '') return false;
  const parts = text.split('+');
  const key = parts.pop() as string;
  if (!SHORTCUT_KEYS.has(key)) return false;
  return parts.length === 0 || MODIFIER_SETS.has(parts.join('+'));
}

export function isApplePlatform(platform: string | undefined): boolean {
  return /Mac|iPhone|iPod|iPad/.test(platform ?? '');
}

/** The page's platform name, as the modifier rule reads it. */
export function currentPlatform(): string {
  if (typeof navigator === 'undefined') return '';
  const data = (navigator as Navigator & { userAgentData?: { platform?: string } }).userAgentData;
  return data?.platform || navigator.platform || '';
}

/** Editable content, or an enabled text input or text area: where plain keys type. */
export function isTypableElement(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== 'string') return false;
  const element = target as HTMLElement;
  if (element.isContentEditable) return true;
  const tag = element.tagName;
  if (tag === 'TEXTAREA') return !(element as HTMLTextAreaElement).disabled;
  if (tag !== 'INPUT') return false;
  const input = element as HTMLInputElement;
  if (input.disabled) return false;
  const type = (input.getAttribute('type') ?? 'text').toLowerCase();
  return ['text', 'search', 'email', 'url', 'tel', 'password', 'number', ''].includes(type);
}

export interface KeyEventLike {
  readonly key: string;
  readonly code: string;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly altKey: boolean;
  readonly shiftKey: boolean;
  readonly target: EventTarget | null;
}

const ARROWS: Readonly<Record<string, string>> = { ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right' };

/** The key part of an event, or null when it is not a shortcut key (a lone modifier, F1, …). */
export function eventKeyName(event: Pick<KeyEventLike, 'key' | 'code'>): string | null {
  const key = event.key ?? '';
  if (event.code === 'Space' || key === ' ' || key.toLowerCase() === 'spacebar' || key.toLowerCase() === 'space') return 'space';
  if (ARROWS[key]) return ARROWS[key];
  const letter = /^Key([A-Z])$/.exec(event.code ?? '');
  if (letter) return letter[1].toLowerCase();
  const digit = /^Digit([0-9])$/.exec(event.code ?? '');
  if (digit) return digit[1];
  const lower = key.toLowerCase();
  return SHORTCUT_KEYS.has(lower) ? lower : null;
}

/** The shortcut a key event stands for, or null. */
export function getKeybindingString(event: KeyEventLike, platform: string = currentPlatform()): ShortcutKey | null {
  const ctrl = isApplePlatform(platform) ? event.metaKey : event.ctrlKey;
  const modifiers = [ctrl && 'ctrl', event.altKey && 'alt', event.shiftKey && 'shift'].filter(Boolean).join('+');
  const key = eventKeyName(event);
  if (!key) return null;
  const typable = isTypableElement(event.target);
  if (modifiers) {
    if (modifiers === 'shift' && typable) return null;
    return `${modifiers}+${key}`;
  }
  return typable ? null : key;
}

const APPLE_PARTS: Readonly<Record<string, string>> = { ctrl: '⌘', alt: '⌥' };
const OTHER_PARTS: Readonly<Record<string, string>> = { ctrl: 'Ctrl', alt: 'Alt' };
const SHARED_PARTS: Readonly<Record<string, string>> = {
  shift: 'Shift', left: '←', right: '→', up: '↑', down: '↓', space: 'Space', backspace: 'Backspace',
  home: 'Home', enter: 'Enter', end: 'End', delete: 'Delete',
};

/** The display parts of a shortcut: "ctrl+shift+z" → ["⌘", "Shift", "z"] on Apple devices. */
export function displayShortcutParts(shortcut: ShortcutKey, apple: boolean): string[] {
  const own = apple ? APPLE_PARTS : OTHER_PARTS;
  return shortcut.split('+').map((part) => own[part] ?? SHARED_PARTS[part] ?? part);
}

export function displayShortcut(shortcut: ShortcutKey, apple: boolean): string {
  return displayShortcutParts(shortcut, apple).join('+');
}
