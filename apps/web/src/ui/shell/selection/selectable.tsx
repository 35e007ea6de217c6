'use client';

import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
  type PointerEvent,
  type ReactNode,
} from 'react';
import {
  activateSelectionScope,
  applyBoxSelection,
  EMPTY_SELECTION,
  pruneSelection,
  releaseSelectionScope,
  replaceSelection,
  type SelectionScope,
  type SelectionState,
} from '@/editor/selection/list-selection';
import { selectionAfterItemClick } from '@/editor/selection/use-selection';

export const BOX_SELECTION_THRESHOLD_PX = 5;
export const REVEAL_HIGHLIGHT_MS = 1500;

interface SurfaceContextValue {
  selection: SelectionState;
  boxActive: boolean;
  revealedId: string | null;
  registerItem(id: string, element: HTMLElement | null): void;
  onItemClick(id: string, modifiers: { shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }): void;
  onItemContextPress(id: string): void;
}

const SurfaceContext = createContext<SurfaceContextValue | null>(null);

interface Box {
  startX: number;
  startY: number;
  x: number;
  y: number;
  active: boolean;
  additive: boolean;
  initialSelectedIds: ReadonlyArray<string>;
  initialAnchorId: string | null;
}

const intersects = (a: DOMRect, b: { left: number; top: number; right: number; bottom: number }) =>
  a.left <= b.right && a.right >= b.left && a.top <= b.bottom && a.bottom >= b.top;

export function SelectableSurface({
  ids,
  ariaLabel = 'Selectable items',
  revealId,
  onRevealComplete,
  onSelectionChange,
  selection: controlled,
  className,
  children,
}: {
  ids: ReadonlyArray<string>;
  ariaLabel?: string;
  revealId?: string | null;
  onRevealComplete?: () => void;
  onSelectionChange?: (state: SelectionState) => void;
  selection?: SelectionState;
  className?: string;
  children: ReactNode;
}) {
  const [own, setOwn] = useState<SelectionState>(EMPTY_SELECTION);
  const selection = controlled ?? own;
  const selectionRef = useRef(selection);
  selectionRef.current = selection;
  const items = useRef(new Map<string, HTMLElement>());
  const surfaceRef = useRef<HTMLDivElement>(null);
  const [box, setBox] = useState<Box | null>(null);
  const ignoreClickFrame = useRef<number | null>(null);
  const [revealedId, setRevealedId] = useState<string | null>(null);

  const update = useCallback(
    (next: SelectionState) => {
      if (next === selectionRef.current) return;
      selectionRef.current = next;
      if (!controlled) setOwn(next);
      if (next.selectedIds.length > 0) activateSelectionScope(scope.current);
      onSelectionChange?.(next);
    },
    [controlled, onSelectionChange],
  );

  const scope = useRef<SelectionScope>({
    hasSelection: () => selectionRef.current.selectedIds.length > 0,
    clear: () => update(EMPTY_SELECTION),
  });
  scope.current.clear = () => update(EMPTY_SELECTION);
  useEffect(() => {
    const current = scope.current;
    return () => releaseSelectionScope(current);
  }, []);

  // Ids that left the list leave the selection.
  useEffect(() => {
    update(pruneSelection({ state: selectionRef.current, orderedIds: ids }));
  }, [ids, update]);

  useEffect(() => {
    if (!revealId) return;
    const element = items.current.get(revealId);
    setRevealedId(revealId);
    element?.scrollIntoView?.({ block: 'center', inline: 'center' });
    const timer = setTimeout(() => {
      setRevealedId(null);
      onRevealComplete?.();
    }, REVEAL_HIGHLIGHT_MS);
    return () => clearTimeout(timer);
  }, [revealId, onRevealComplete]);

  const value = useMemo<SurfaceContextValue>(
    () => ({
      selection,
      boxActive: box?.active ?? false,
      revealedId,
      registerItem: (id, element) => {
        if (element) items.current.set(id, element);
        else items.current.delete(id);
      },
      onItemClick: (id, modifiers) => update(selectionAfterItemClick({ state: selectionRef.current, orderedIds: ids, id, modifiers })),
      onItemContextPress: (id) => {
        if (!selectionRef.current.selectedIds.includes(id)) update(replaceSelection({ ids: [id], anchorId: id }));
      },
    }),
    [selection, box?.active, revealedId, ids, update],
  );

  // While a box exists, text selection is off on the whole page.
  const hasBox = box !== null;
  useEffect(() => {
    if (!hasBox || typeof document === 'undefined') return;
    const previous = document.body.style.userSelect;
    document.body.style.userSelect = 'none';
    return () => {
      document.body.style.userSelect = previous;
    };
  }, [hasBox]);

  // A press inside the surface's own page area and on no item. Events from its items' menus and
  // dialogs reach it through React's tree from elsewhere in the page: those are not the background.
  const isBackground = (target: EventTarget | null) =>
    target instanceof Node &&
    !!surfaceRef.current?.contains(target) &&
    !(target instanceof Element && target.closest('[data-selectable-item="true"]'));

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || !isBackground(event.target)) return;
    // The box follows the pointer beyond the surface, and its release ends it wherever it happens.
    event.currentTarget.setPointerCapture?.(event.pointerId);
    const state = selectionRef.current;
    setBox({
      startX: event.clientX,
      startY: event.clientY,
      x: event.clientX,
      y: event.clientY,
      active: false,
      additive: event.ctrlKey || event.metaKey,
      initialSelectedIds: state.selectedIds,
      initialAnchorId: state.anchorId,
    });
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!box) return;
    const moved =
      Math.abs(event.clientX - box.startX) > BOX_SELECTION_THRESHOLD_PX || Math.abs(event.clientY - box.startY) > BOX_SELECTION_THRESHOLD_PX;
    const next = { ...box, x: event.clientX, y: event.clientY, active: box.active || moved };
    setBox(next);
    if (!next.active) return;
    const rect = {
      left: Math.min(next.startX, next.x),
      right: Math.max(next.startX, next.x),
      top: Math.min(next.startY, next.y),
      bottom: Math.max(next.startY, next.y),
    };
    const intersectedIds = ids.filter((id) => {
      const element = items.current.get(id);
      return element ? intersects(element.getBoundingClientRect(), rect) : false;
    });
    update(
      applyBoxSelection({
        intersectedIds,
        initialSelectedIds: next.initialSelectedIds,
        initialAnchorId: next.initialAnchorId,
        isAdditive: next.additive,
      }),
    );
  };

  const onPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    if (event.currentTarget.hasPointerCapture?.(event.pointerId)) event.currentTarget.releasePointerCapture(event.pointerId);
    if (box?.active) {
      const frame = typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => (ignoreClickFrame.current = null)) : 0;
      ignoreClickFrame.current = frame;
    }
    setBox(null);
  };

  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    if (ignoreClickFrame.current !== null) return;
    if (isBackground(event.target)) update(EMPTY_SELECTION);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    if (event.key !== 'Enter' && event.key !== ' ' && event.key !== 'Escape') return;
    // Handled here: editor shortcuts on these keys stand aside.
    event.preventDefault();
    update(EMPTY_SELECTION);
  };

  const boxRect = box?.active
    ? {
        left: Math.min(box.startX, box.x),
        top: Math.min(box.startY, box.y),
        width: Math.abs(box.x - box.startX),
        height: Math.abs(box.y - box.startY),
      }
    : null;

  return (
    <SurfaceContext.Provider value={value}>
      <div
        ref={surfaceRef}
        role="listbox"
        aria-multiselectable="true"
        aria-label={ariaLabel}
        tabIndex={0}
        className={className}
        style={box ? { userSelect: 'none' } : undefined}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={() => setBox(null)}
        onLostPointerCapture={() => setBox(null)}
        onClick={onClick}
        onKeyDown={onKeyDown}
      >
        {children}
        {boxRect && (
          <div
            aria-hidden="true"
            className="pointer-events-none fixed border border-sky-400 bg-sky-400/10"
            style={{ left: boxRect.left, top: boxRect.top, width: boxRect.width, height: boxRect.height }}
          />
        )}
      </div>
    </SurfaceContext.Provider>
  );
}

export function SelectableItem({ id, className, children }: { id: string; className?: string; children: ReactNode }) {
  const surface = useContext(SurfaceContext);
  if (!surface) throw new Error('SelectableItem must be inside a SelectableSurface');
  const selected = surface.selection.selectedIds.includes(id);
  const modifiers = (event: { shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }) => ({
    shiftKey: event.shiftKey,
    ctrlKey: event.ctrlKey,
    metaKey: event.metaKey,
  });
  return (
    <div
      ref={(element) => surface.registerItem(id, element)}
      role="option"
      aria-selected={selected}
      tabIndex={-1}
      data-selectable-item="true"
      data-revealed={surface.revealedId === id ? 'true' : undefined}
      className={className}
      style={surface.boxActive ? { pointerEvents: 'none' } : undefined}
      onClick={(event) => {
        event.stopPropagation();
        surface.onItemClick(id, modifiers(event));
      }}
      onPointerDown={(event) => {
        if (event.button === 2) surface.onItemContextPress(id);
      }}
      onKeyDown={(event) => {
        if (event.key !== 'Enter' && event.key !== ' ') return;
        event.preventDefault();
        surface.onItemClick(id, modifiers(event));
      }}
    >
      {children}
    </div>
  );
}
