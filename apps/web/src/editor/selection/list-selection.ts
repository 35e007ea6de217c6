/** Selection of list and grid items: click, toggle, range and box selection. */
export interface SelectionState {
  readonly selectedIds: ReadonlyArray<string>;
  readonly anchorId: string | null;
}

export const EMPTY_SELECTION: SelectionState = Object.freeze({ selectedIds: Object.freeze([]) as ReadonlyArray<string>, anchorId: null });

const unique = (ids: ReadonlyArray<string>) => [...new Set(ids)];

export function replaceSelection({ ids, anchorId }: { ids: ReadonlyArray<string>; anchorId?: string | null }): SelectionState {
  const selectedIds = unique(ids);
  return { selectedIds, anchorId: anchorId !== undefined ? anchorId : (selectedIds[selectedIds.length - 1] ?? null) };
}

export function clearSelection(): SelectionState {
  return EMPTY_SELECTION;
}

export function toggleSelection({ state, id }: { state: SelectionState; id: string }): SelectionState {
  if (state.selectedIds.includes(id)) {
    const selectedIds = state.selectedIds.filter((s) => s !== id);
    const anchorId = state.anchorId === id ? (selectedIds[selectedIds.length - 1] ?? null) : state.anchorId;
    return { selectedIds, anchorId };
  }
  return { selectedIds: [...state.selectedIds, id], anchorId: id };
}

export function selectRange({
  state,
  orderedIds,
  targetId,
  isAdditive,
}: {
  state: SelectionState;
  orderedIds: ReadonlyArray<string>;
  targetId: string;
  isAdditive: boolean;
}): SelectionState {
  const anchor = state.anchorId ?? state.selectedIds[state.selectedIds.length - 1] ?? targetId;
  const from = orderedIds.indexOf(anchor);
  const to = orderedIds.indexOf(targetId);
  const range = from < 0 || to < 0 ? [targetId] : orderedIds.slice(Math.min(from, to), Math.max(from, to) + 1);
  const selectedIds = isAdditive ? unique([...state.selectedIds, ...range]) : [...range];
  return { selectedIds, anchorId: state.anchorId ?? anchor };
}

export function applyBoxSelection({
  intersectedIds,
  initialSelectedIds,
  initialAnchorId,
  isAdditive,
}: {
  intersectedIds: ReadonlyArray<string>;
  initialSelectedIds: ReadonlyArray<string>;
  initialAnchorId: string | null;
  isAdditive: boolean;
}): SelectionState {
  if (isAdditive) {
    return {
      selectedIds: unique([...initialSelectedIds, ...intersectedIds]),
      anchorId: initialAnchorId ?? intersectedIds[intersectedIds.length - 1] ?? null,
    };
  }
  return replaceSelection({ ids: intersectedIds });
}

export function pruneSelection({ state, orderedIds }: { state: SelectionState; orderedIds: ReadonlyArray<string> }): SelectionState {
  const present = new Set(orderedIds);
  const selectedIds = state.selectedIds.filter((id) => present.has(id));
  const anchorId =
    state.anchorId !== null && present.has(state.anchorId) ? state.anchorId : (selectedIds[selectedIds.length - 1] ?? null);
  if (selectedIds.length === state.selectedIds.length && anchorId === state.anchorId) return state;
  return { selectedIds, anchorId };
}

/** A surface that can hold a selection; at most one is the active scope of the page. */
export interface SelectionScope {
  hasSelection(): boolean;
  clear(): void;
  /** A narrower clearing (for example the most specific editor selection) used in place of `clear`. */
  clearNarrow?(): boolean;
}

let activeScope: SelectionScope | null = null;

/** Makes a scope active; the previously active one loses its selection. */
export function activateSelectionScope(scope: SelectionScope): void {
  if (activeScope === scope) return;
  const previous = activeScope;
  activeScope = scope;
  if (previous && previous.hasSelection()) previous.clear();
}

export function releaseSelectionScope(scope: SelectionScope): void {
  if (activeScope === scope) activeScope = null;
}

export function getActiveSelectionScope(): SelectionScope | null {
  return activeScope;
}

/** Clears the active scope's selection; answers whether it had one. */
export function clearActiveScope(): boolean {
  const scope = activeScope;
  if (!scope || !scope.hasSelection()) return false;
  if (scope.clearNarrow) return scope.clearNarrow();
  scope.clear();
  return true;
}

/** Forgets the active scope (tests and page teardown). */
export function resetSelectionScopes(): void {
  activeScope = null;
}
