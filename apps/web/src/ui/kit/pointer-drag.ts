/**
 * A drag in one of the colour panel's areas (the square, the hue and opacity strips): each position
 * as fractions of the area, and the end; from press to release a gesture in the editor's gate.
 */
import { type MutableRefObject, type PointerEvent as ReactPointerEvent } from 'react';
import { useCommittedRef } from '@/base/hooks/use-committed-ref';
import { useGesture } from '@/editor/core/use-gesture';

/** The area's pointer-down handler; when the gate cancels the drag, `onCancel` is called in place of the end. */
export function usePointerDrag(onMove: (x: number, y: number) => void, onEnd: () => void, dragging: MutableRefObject<boolean>, onCancel: () => void) {
  const move = useCommittedRef(onMove);
  const end = useCommittedRef(onEnd);
  const cancel = useCommittedRef(onCancel);
  const beginGesture = useGesture();
  return (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    const el = event.currentTarget;
    el.setPointerCapture?.(event.pointerId);
    dragging.current = true;
    const stop = () => {
      el.removeEventListener('pointermove', onPointerMove);
      el.removeEventListener('pointerup', onUp);
      el.removeEventListener('pointercancel', onUp);
      // Let the outside-click check of the same release see the drag before it ends.
      setTimeout(() => (dragging.current = false), 0);
    };
    const ended = beginGesture(() => {
      stop();
      cancel.current();
    });
    const report = (e: { clientX: number; clientY: number }) => {
      const rect = el.getBoundingClientRect();
      const x = rect.width > 0 ? Math.min(1, Math.max(0, (e.clientX - rect.left) / rect.width)) : 0;
      const y = rect.height > 0 ? Math.min(1, Math.max(0, (e.clientY - rect.top) / rect.height)) : 0;
      move.current(x, y);
    };
    report(event);
    const onPointerMove = (e: PointerEvent) => {
      if (e.pointerId === event.pointerId) report(e);
    };
    const onUp = (e: PointerEvent) => {
      if (e.pointerId !== event.pointerId) return;
      stop();
      ended();
      end.current();
    };
    el.addEventListener('pointermove', onPointerMove);
    el.addEventListener('pointerup', onUp);
    el.addEventListener('pointercancel', onUp);
  };
}
