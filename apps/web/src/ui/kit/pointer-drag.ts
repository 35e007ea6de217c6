/**
 * Drags in the colour panel's areas (the square, the hue and opacity strips): each position as
 * fractions of the area, one drag at a time, and from press to release one gesture session of the
 * panel's (control-session.ts) that the positions' intents are shown in. A drag the session lost
 * (Escape, the gate's bound under an agent's write, a switch, the window losing focus, the panel
 * going away) stops following the pointer and never releases: `onEnd('cancelled')` is all it says.
 */
import { useRef, type MutableRefObject, type PointerEvent as ReactPointerEvent } from 'react';
import { useCommittedRef } from '@/base/hooks/use-committed-ref';
import type { SessionEnd } from '@/editor/core/preview-session';
import { useControlSession, type ControlSession } from './control-session';

export interface PanelDrags {
  /** The session a drag under way shows its intents in and is released through. */
  readonly session: ControlSession;
  /** An area's pointer-down handler; `move` gets each position, the press's first. */
  area(move: (x: number, y: number) => void): (event: ReactPointerEvent<HTMLDivElement>) => void;
}

/**
 * `dragging` is true from a press until just after its end (the popover keeps open meanwhile);
 * `onRelease` runs at the release of a drag still under way, `onEnd` when its session ended.
 */
export function usePointerDrag({
  dragging,
  onRelease,
  onEnd,
}: {
  dragging: MutableRefObject<boolean>;
  onRelease(): void;
  onEnd?(how: SessionEnd): void;
}): PanelDrags {
  const handlers = useCommittedRef({ onRelease, onEnd });
  // Stops following the drag under way (null: none is).
  const stopCurrent = useRef<(() => void) | null>(null);
  const session = useControlSession((how) => {
    if (how === 'cancelled') stopCurrent.current?.();
    handlers.current.onEnd?.(how);
  });
  const area = (move: (x: number, y: number) => void) => (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    stopCurrent.current?.();
    const el = event.currentTarget;
    el.setPointerCapture?.(event.pointerId);
    dragging.current = true;
    const stop = () => {
      el.removeEventListener('pointermove', onPointerMove);
      el.removeEventListener('pointerup', onUp);
      el.removeEventListener('pointercancel', onLost);
      if (stopCurrent.current === stop) stopCurrent.current = null;
      // Let the outside-click check of the same release see the drag before it ends.
      setTimeout(() => (dragging.current = false), 0);
    };
    const report = (e: { clientX: number; clientY: number }) => {
      const rect = el.getBoundingClientRect();
      const x = rect.width > 0 ? Math.min(1, Math.max(0, (e.clientX - rect.left) / rect.width)) : 0;
      const y = rect.height > 0 ? Math.min(1, Math.max(0, (e.clientY - rect.top) / rect.height)) : 0;
      move(x, y);
    };
    const onPointerMove = (e: PointerEvent) => {
      if (e.pointerId === event.pointerId) report(e);
    };
    const onUp = (e: PointerEvent) => {
      if (e.pointerId !== event.pointerId) return;
      stop();
      handlers.current.onRelease();
    };
    // The pointer taken away (the system's own gesture) is no release: the drag writes nothing.
    const onLost = (e: PointerEvent) => {
      if (e.pointerId !== event.pointerId) return;
      stop();
      session.cancel();
    };
    stopCurrent.current = stop;
    session.press();
    el.addEventListener('pointermove', onPointerMove);
    el.addEventListener('pointerup', onUp);
    el.addEventListener('pointercancel', onLost);
    report(event);
  };
  return { session, area };
}
