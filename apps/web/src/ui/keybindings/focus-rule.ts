/**
 * Which keys a focused control handles itself. The shortcut listener captures key presses on the
 * document before the focused control sees them, so it asks here first:
 * - "own": the control's key, left alone (arrows on a native slider, Enter on any button, link or
 *   marker, keys a control names in `data-own-keys`, which covers its descendants);
 * - "defer": a composite widget (an ARIA slider, list, menu, …) may handle it: the shortcut runs only
 *   if the key comes back from the control neither default-prevented nor stopped;
 * - "free": the shortcut's.
 * Typed text is the typing rule's business (see `isTypableElement`). A key with Ctrl/Command or Alt is
 * a shortcut whatever has focus, unless a control names it in `data-own-keys`. Space is the editor's
 * (play and pause) wherever focus is: one press toggles playback once, and taking the key keeps a
 * focused button from activating as well; only a control that names "space" keeps it.
 */
import { isTypableElement } from './shortcut';

export type FocusedKeyOwner = 'own' | 'defer' | 'free';

const NAVIGATION_KEYS = new Set(['left', 'right', 'up', 'down', 'home', 'end']);
const ACTIVATE_KEYS = new Set(['space', 'enter']);
const LIST_KEYS = new Set([...NAVIGATION_KEYS, ...ACTIVATE_KEYS]);

const BUTTON_ROLES = new Set(['button', 'link', 'checkbox', 'switch', 'radio', 'tab', 'menuitem', 'menuitemcheckbox', 'menuitemradio', 'option', 'treeitem']);
const COMPOSITE_ROLES = new Set(['slider', 'spinbutton', 'scrollbar', 'listbox', 'combobox', 'menu', 'menubar', 'tablist', 'radiogroup', 'tree', 'grid']);
const BUTTON_INPUTS = new Set(['button', 'submit', 'reset', 'checkbox', 'radio', 'file', 'color', 'image']);

/** Keys a native control acts on by itself (its default action), or null. */
function nativeKeys(element: Element): ReadonlySet<string> | null {
  switch (element.tagName) {
    case 'INPUT': {
      const type = (element.getAttribute('type') ?? 'text').toLowerCase();
      if (type === 'range') return NAVIGATION_KEYS;
      return BUTTON_INPUTS.has(type) ? ACTIVATE_KEYS : null;
    }
    case 'SELECT':
      return LIST_KEYS;
    case 'BUTTON':
    case 'SUMMARY':
      return ACTIVATE_KEYS;
    case 'A':
      return element.hasAttribute('href') ? ACTIVATE_KEYS : null;
    default:
      return null;
  }
}

export function focusedKeyOwner(target: EventTarget | null, shortcut: string): FocusedKeyOwner {
  if (!target || typeof (target as Element).tagName !== 'string') return 'free';
  const element = target as Element;
  if (isTypableElement(element)) return 'free';
  const declared = element.closest?.('[data-own-keys]')?.getAttribute('data-own-keys');
  if (declared && declared.split(/\s+/).includes(shortcut)) return 'own';

  if (shortcut === 'space') return 'free';
  const parts = shortcut.split('+');
  const key = parts[parts.length - 1];
  const modifiers = parts.slice(0, -1);
  if (modifiers.includes('ctrl') || modifiers.includes('alt')) return 'free';
  const shifted = modifiers.length > 0;

  const native = nativeKeys(element);
  if (native) {
    if (!native.has(key)) return 'free';
    // Shift+arrow still moves a slider; Shift+Space on a button is the editor's.
    return shifted && native === ACTIVATE_KEYS ? 'free' : 'own';
  }
  const role = element.getAttribute('role');
  if (role && BUTTON_ROLES.has(role) && ACTIVATE_KEYS.has(key) && !shifted) return 'own';
  if (role && COMPOSITE_ROLES.has(role) && LIST_KEYS.has(key)) return 'defer';
  return 'free';
}
