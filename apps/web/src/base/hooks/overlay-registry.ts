/**
 * The set of overlays (dialogs, sheets, popovers, menus, selects) open right now. Editor shortcuts
 * pause while it is not empty; the keybinding layer reads `hasOpenOverlay` or subscribes.
 */
import { useSyncExternalStore } from 'react';

const open = new Set<string>();
const listeners = new Set<() => void>();
let snapshot = 0;

function emit(): void {
  snapshot += 1;
  for (const listener of listeners) listener();
}

export function registerOverlay(id: string): void {
  if (open.has(id)) return;
  open.add(id);
  emit();
}

export function unregisterOverlay(id: string): void {
  if (!open.delete(id)) return;
  emit();
}

export function hasOpenOverlay(): boolean {
  return open.size > 0;
}

/** The ids of the open overlays, in the order they opened. */
export function getOpenOverlayIds(): string[] {
  return [...open];
}

export function openOverlayCount(): number {
  return open.size;
}

export function subscribeOverlays(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Whether any overlay is open, as a React value. */
export function useHasOpenOverlay(): boolean {
  useSyncExternalStore(subscribeOverlays, () => snapshot, () => 0);
  return open.size > 0;
}
