// Whether the GPU compositor could start, as the editor shell reads it. The compositor's start-up
// reports here; the renderer's degraded flag (set when the page has no GPU) counts as unavailable.
'use client';

import { useSyncExternalStore } from 'react';
import { useEditor } from '@/editor/core/use-editor';

export type CompositorStatus = 'starting' | 'available' | 'unavailable';

let status: CompositorStatus = 'starting';
const listeners = new Set<() => void>();

export function setCompositorStatus(next: CompositorStatus): void {
  if (next === status) return;
  status = next;
  for (const listener of [...listeners]) listener();
}

export function getCompositorStatus(): CompositorStatus {
  return status;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The compositor's status; "unavailable" too while the editor's renderer runs degraded. */
export function useCompositorStatus(): CompositorStatus {
  const reported = useSyncExternalStore(subscribe, getCompositorStatus, getCompositorStatus);
  const degraded = useEditor((editor) => editor.renderer.isDegraded());
  return degraded ? 'unavailable' : reported;
}
