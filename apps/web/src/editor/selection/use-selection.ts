'use client';

import { useCallback, useState } from 'react';
import {
  EMPTY_SELECTION,
  replaceSelection,
  selectRange,
  toggleSelection,
  type SelectionState,
} from './list-selection';

export interface ItemClickModifiers {
  readonly shiftKey: boolean;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
}

/** The selection after a click (or Enter/Space) on an item. */
export function selectionAfterItemClick({
  state,
  orderedIds,
  id,
  modifiers,
}: {
  state: SelectionState;
  orderedIds: ReadonlyArray<string>;
  id: string;
  modifiers: ItemClickModifiers;
}): SelectionState {
  const command = modifiers.ctrlKey || modifiers.metaKey;
  if (modifiers.shiftKey) return selectRange({ state, orderedIds, targetId: id, isAdditive: command });
  if (command) return toggleSelection({ state, id });
  return replaceSelection({ ids: [id], anchorId: id });
}

/** Local selection state for a list or grid panel. */
export function useSelection(initial: SelectionState = EMPTY_SELECTION) {
  const [selection, setSelection] = useState<SelectionState>(initial);
  const isSelected = useCallback((id: string) => selection.selectedIds.includes(id), [selection]);
  return { selection, setSelection, isSelected };
}
