/** The catalogue of named editor actions: description, category, argument and default keys. */

export type ActionCategory = 'playback' | 'navigation' | 'editing' | 'selection' | 'controls' | 'timeline' | 'history' | 'assets';

export interface ActionDefinition {
  readonly description: string;
  readonly category: ActionCategory;
  readonly args?: string;
}

/** The actions in the order of the default table; the key order below is the default map's order. */
const CATALOGUE = [
  ['toggle-play', 'Play/Pause', 'playback', ['space', 'k']],
  ['stop-playback', 'Stop playback', 'playback', []],
  ['seek-forward', 'Seek forward 1 second', 'playback', ['l'], '{ seconds?: number }'],
  ['seek-backward', 'Seek backward 1 second', 'playback', ['j'], '{ seconds?: number }'],
  ['frame-step-forward', 'Frame step forward', 'navigation', ['right']],
  ['frame-step-backward', 'Frame step backward', 'navigation', ['left']],
  ['jump-forward', 'Jump forward 5 seconds', 'navigation', ['shift+right'], '{ seconds?: number }'],
  ['jump-backward', 'Jump backward 5 seconds', 'navigation', ['shift+left'], '{ seconds?: number }'],
  ['goto-start', 'Go to timeline start', 'navigation', ['home', 'enter']],
  ['goto-end', 'Go to timeline end', 'navigation', ['end']],
  ['split', 'Split elements at playhead', 'editing', ['s']],
  ['split-left', 'Split and remove left', 'editing', ['q']],
  ['split-right', 'Split and remove right', 'editing', ['w']],
  ['delete-selected', 'Delete current selection', 'editing', ['backspace', 'delete']],
  ['copy-selected', 'Copy selected elements', 'editing', ['ctrl+c']],
  ['paste-copied', 'Paste elements at playhead', 'editing', ['ctrl+v']],
  ['toggle-snapping', 'Toggle snapping', 'editing', ['n']],
  ['toggle-ripple-editing', 'Toggle ripple editing', 'editing', []],
  ['toggle-source-audio', 'Extract or recover source audio', 'editing', []],
  ['select-all', 'Select all elements', 'selection', ['ctrl+a']],
  ['cancel-interaction', 'Cancel current interaction', 'controls', ['escape']],
  ['deselect-all', 'Deselect all elements', 'selection', []],
  ['duplicate-selected', 'Duplicate selected element', 'selection', ['ctrl+d']],
  ['toggle-elements-muted-selected', 'Mute/unmute selected elements', 'selection', []],
  ['toggle-elements-visibility-selected', 'Show/hide selected elements', 'selection', []],
  ['toggle-bookmark', 'Toggle bookmark at playhead', 'timeline', []],
  ['undo', 'Undo', 'history', ['ctrl+z']],
  ['redo', 'Redo', 'history', ['ctrl+shift+z', 'ctrl+y']],
  ['remove-media-asset', 'Remove media asset', 'assets', [], '{ projectId: string; assetId: string }'],
  ['remove-media-assets', 'Remove media assets', 'assets', [], '{ projectId: string; assetIds: string[] }'],
] as const satisfies ReadonlyArray<readonly [string, string, ActionCategory, ReadonlyArray<string>, string?]>;

export type TAction = (typeof CATALOGUE)[number][0];

/** What each action takes as its argument; actions not listed take none. */
export interface ActionArgs {
  'seek-forward': { seconds?: number } | undefined;
  'seek-backward': { seconds?: number } | undefined;
  'jump-forward': { seconds?: number } | undefined;
  'jump-backward': { seconds?: number } | undefined;
  'remove-media-asset': { projectId: string; assetId: string };
  'remove-media-assets': { projectId: string; assetIds: ReadonlyArray<string> };
}
export type ActionArg<A extends TAction> = A extends keyof ActionArgs ? ActionArgs[A] : undefined;
export type ActionTrigger = 'keypress' | 'mouseclick';

export const ACTIONS: Readonly<Record<TAction, ActionDefinition>> = Object.freeze(
  Object.fromEntries(
    CATALOGUE.map(([name, description, category, , args]) => [name, args === undefined ? { description, category } : { description, category, args }]),
  ) as Record<TAction, ActionDefinition>,
);

export const ACTION_NAMES: ReadonlyArray<TAction> = CATALOGUE.map(([name]) => name);

/** Default keys per action, in table order. */
export const ACTION_DEFAULT_SHORTCUTS: Readonly<Partial<Record<TAction, ReadonlyArray<string>>>> = Object.freeze(
  Object.fromEntries(CATALOGUE.filter(([, , , keys]) => keys.length > 0).map(([name, , , keys]) => [name, keys])),
);

export function isAction(name: unknown): name is TAction {
  return typeof name === 'string' && Object.prototype.hasOwnProperty.call(ACTIONS, name);
}

export function getActionDefinition(action: TAction): ActionDefinition & { defaultShortcuts: ReadonlyArray<string> } {
  return { ...ACTIONS[action], defaultShortcuts: ACTION_DEFAULT_SHORTCUTS[action] ?? [] };
}

/** Every default key mapped to its action, in table order. */
export function getDefaultShortcuts(): Record<string, TAction> {
  const map: Record<string, TAction> = {};
  for (const action of ACTION_NAMES) for (const key of ACTION_DEFAULT_SHORTCUTS[action] ?? []) map[key] = action;
  return map;
}
