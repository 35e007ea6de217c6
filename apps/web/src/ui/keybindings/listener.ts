/**
 * The keyboard listener: one capturing key-down listener on the document that turns key presses
 * into actions while the editor page is shown. It stands aside while an overlay is open, a project
 * loads or a shortcut is being recorded, leaves typed text to text fields and leaves a focused
 * control the keys it handles itself (see focus-rule.ts). Escape in a text field the field does not
 * handle itself leaves the field. Ctrl+C and Ctrl+V, while they copy and paste, are left to the
 * browser: its copy and paste events run them, and only a paste event can read a picture or files
 * the user copied on the desktop. A key that goes on with typing whose field the editor closed (an
 * agent opened another project mid-word) is the person's typing, not a shortcut: it does nothing.
 */
import type { TAction } from './actions';
import { focusedKeyOwner } from './focus-rule';
import { invokeAction } from './registry';
import { getKeybindingString, isTypableElement, type KeyEventLike } from './shortcut';

export interface KeyboardListenerDeps {
  /** The current map and flags (the keybinding store's state). */
  getState(): {
    keybindings: Readonly<Record<string, TAction>>;
    overlayDepth: number;
    isLoadingProject: boolean;
    isRecording: boolean;
  };
  /** Overlays the store may not have heard of yet (the page's registry). */
  hasOpenOverlay(): boolean;
  hasClipboardEntry(): boolean;
  /** Whether a plain key outside any field goes on with typing whose field the editor closed (drafts.ts). */
  takesStrayKey?(): boolean;
  invoke(action: TAction, arg: { seconds: number } | undefined): void;
  platform?: string;
}

type KeyEventWithEffects = KeyEventLike & { preventDefault(): void; readonly defaultPrevented: boolean };

const SECONDS: Partial<Record<TAction, number>> = { 'seek-forward': 1, 'seek-backward': 1, 'jump-forward': 5, 'jump-backward': 5 };

/** The actions the browser's own copy and paste run when they keep the platform's keys. */
const BROWSER_CLIPBOARD_KEYS: Partial<Record<TAction, string>> = { 'copy-selected': 'ctrl+c', 'paste-copied': 'ctrl+v' };

/**
 * The listener's two halves: `capture` runs first on the document; `bubble` runs last on the window
 * and finishes a key that a focused widget could have handled (it runs only if the widget neither
 * prevented the default nor stopped the key).
 */
export function createKeyboardListener(deps: KeyboardListenerDeps) {
  let deferred: KeyEventWithEffects | null = null;

  const run = (event: KeyEventWithEffects, action: TAction) => {
    if (action === 'paste-copied' && !deps.hasClipboardEntry()) return;
    event.preventDefault();
    const seconds = SECONDS[action];
    deps.invoke(action, seconds === undefined ? undefined : { seconds });
  };

  const capture = (event: KeyEventWithEffects) => {
    deferred = null;
    const typable = isTypableElement(event.target);
    // Checked first, so the keys that come while the next project loads keep the typing going.
    if (!typable && !event.ctrlKey && !event.metaKey && !event.altKey && deps.takesStrayKey?.()) return event.preventDefault();
    const state = deps.getState();
    if (state.overlayDepth > 0 || deps.hasOpenOverlay() || state.isLoadingProject || state.isRecording) return;
    if (event.key === 'Escape' && typable) {
      // The field may handle Escape itself (restore its text, close a suggestion list); it is left
      // only when the key comes back unhandled.
      deferred = event;
      return;
    }
    const shortcut = getKeybindingString(event, deps.platform);
    if (!shortcut || typable) return;
    const action = state.keybindings[shortcut];
    if (!action || BROWSER_CLIPBOARD_KEYS[action] === shortcut) return;
    const owner = focusedKeyOwner(event.target, shortcut);
    if (owner === 'own') return;
    if (owner === 'defer') {
      deferred = event;
      return;
    }
    run(event, action);
  };

  const bubble = (event: KeyEventWithEffects) => {
    if (event !== deferred) return;
    deferred = null;
    if (event.defaultPrevented) return;
    if (event.key === 'Escape' && isTypableElement(event.target)) {
      const field = event.target as HTMLElement;
      if (field.ownerDocument?.activeElement === field) field.blur();
      return;
    }
    const shortcut = getKeybindingString(event, deps.platform);
    const action = shortcut ? deps.getState().keybindings[shortcut] : undefined;
    if (action) run(event, action);
  };

  return { capture, bubble };
}

/** Mounts the listener on a document and its window; the returned function removes it. */
export function bindKeyboardListener(doc: Document, deps: KeyboardListenerDeps): () => void {
  const { capture, bubble } = createKeyboardListener(deps);
  const win = doc.defaultView;
  const onCapture = (event: KeyboardEvent) => capture(event);
  const onBubble = (event: KeyboardEvent) => bubble(event);
  doc.addEventListener('keydown', onCapture, { capture: true });
  win?.addEventListener('keydown', onBubble);
  return () => {
    doc.removeEventListener('keydown', onCapture, { capture: true });
    win?.removeEventListener('keydown', onBubble);
  };
}

/** The deps of the page's listener: the store, the overlay registry, the editor clipboard, the registry. */
export function pageListenerDeps(args: Omit<KeyboardListenerDeps, 'invoke'>): KeyboardListenerDeps {
  return { ...args, invoke: (action, arg) => (invokeAction as (a: TAction, x: unknown, t: 'keypress') => void)(action, arg, 'keypress') };
}
