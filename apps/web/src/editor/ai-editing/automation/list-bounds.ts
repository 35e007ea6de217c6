// How large the lists in agents' arguments may be, from the method table's `inputBounds`: how many
// items each list may hold, how many captions or clips may overlap at one moment (each overlapping
// caption or clip is drawn as a layer of its own at that moment), counting those already on the
// tracks they go to, and how many clips one call may lay by looping one source. The checks run
// before the page does any work for the call and throw an error naming the list and its bound.
import { BRIDGE_INPUT_BOUNDS } from './bridge-methods.generated';
import { ZentuAiInputError } from './input';

/** The most captions (given ones and subtitle cues) of one call that may overlap at one moment. */
export const MAX_STACKED_CAPTIONS: number = BRIDGE_INPUT_BOUNDS.stacked.captions;
/** The most clips of one list that may overlap at one moment. */
export const MAX_STACKED_CLIPS: number = BRIDGE_INPUT_BOUNDS.stacked.clips;
/** The most clips one call may lay by repeating one source (music looped to its length), as many as a clip list may hold. */
export const MAX_LOOPED_CLIPS: number = BRIDGE_INPUT_BOUNDS.loopedClips;
/** The most characters of a project name an agent gives. */
export const MAX_PROJECT_NAME: number = BRIDGE_INPUT_BOUNDS.projectName;

const NAMED: Readonly<Record<string, number>> = BRIDGE_INPUT_BOUNDS.lists;

/** The most items a list may hold, by its member name (e.g. "media", "main", "pairs"). */
export function listBound(name: string): number {
  return Object.hasOwn(NAMED, name) ? NAMED[name] : BRIDGE_INPUT_BOUNDS.otherLists;
}

/** Refuses a list of `count` items above `max`; `field` names it as the caller wrote it. */
export function checkListLength(field: string, count: number, max: number, noun = 'items'): void {
  if (count > max) throw new ZentuAiInputError(`${field} must hold at most ${max} ${noun} (got ${count})`);
}

export interface Span {
  start: number;
  length: number;
}

/**
 * The most spans overlapping at one moment and the first moment (seconds) where that many do. A span
 * covers [start, start + length): one ending where another starts does not overlap it; spans of no
 * length (or a length that is no number) cover nothing. With `existing` (what already lies on the
 * track(s) the spans go to), only moments some span covers count, and `existing` at them with it;
 * `before` tells how many of the deepest were existing ones.
 */
export function deepestOverlap(spans: ReadonlyArray<Span>, existing: ReadonlyArray<Span> = []): { depth: number; at: number; before: number } {
  // [time, step, whether the span is an added one]
  const edges: Array<[time: number, step: number, added: boolean]> = [];
  const add = (list: ReadonlyArray<Span>, added: boolean) => {
    for (const { start, length } of list) {
      if (!(length > 0) || !Number.isFinite(start)) continue;
      edges.push([start, 1, added], [start + length, -1, added]);
    }
  };
  add(spans, true);
  add(existing, false);
  // Ends before starts at the same moment.
  edges.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  let depth = 0;
  let added = 0;
  let deepest = { depth: 0, at: 0, before: 0 };
  for (const [time, step, isAdded] of edges) {
    depth += step;
    if (isAdded) added += step;
    if (added > 0 && depth > deepest.depth) deepest = { depth, at: time, before: depth - added };
  }
  return deepest;
}

/**
 * Refuses spans of which more than `max` overlap at one moment, counting `existing` ones (those
 * already on the tracks the spans go to) at the moments the spans cover; the refusal names that
 * moment, and how many of the stack were there before.
 */
export function checkStacking(field: string, spans: ReadonlyArray<Span>, max: number, noun: string, existing: ReadonlyArray<Span> = []): void {
  const { depth, at, before } = deepestOverlap(spans, existing);
  if (depth > max) {
    const there = before > 0 ? `, ${before} of them already on the timeline` : '';
    throw new ZentuAiInputError(`${field} must not stack more than ${max} ${noun} at one moment (got ${depth} at ${Math.round(at * 1000) / 1000} s${there})`);
  }
}

/**
 * Refuses a call whose arguments hold a list longer than its bound, wherever the list stands: a list
 * is bounded by its member name (a list inside a list by its parent's), a list of another name by
 * `otherLists`. The refusal names the method, the list's path and the bound. The walk keeps its own
 * stack, so arguments nested however deep cannot exhaust the page's.
 */
export function checkArgumentLists(method: string, args: unknown): void {
  const pending: Array<{ value: unknown; path: string; name: string }> = [{ value: args, path: '', name: '' }];
  while (pending.length > 0) {
    const { value, path, name } = pending.pop()!;
    if (value === null || typeof value !== 'object') continue;
    if (Array.isArray(value)) {
      checkListLength(`${method} ${path || 'arguments'}`, value.length, listBound(name), 'items');
      value.forEach((item, index) => {
        if (item !== null && typeof item === 'object') pending.push({ value: item, path: `${path}[${index}]`, name });
      });
      continue;
    }
    for (const [key, item] of Object.entries(value)) {
      if (item !== null && typeof item === 'object') pending.push({ value: item, path: path ? `${path}.${key}` : key, name: key });
    }
  }
}
