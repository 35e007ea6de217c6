/**
 * The pointer side of scrubbing a number field's handle: pointer lock where the page grants it, the
 * accumulated horizontal movement to each move's handler, and one end call on release or cancel.
 */

export interface ScrubPointerHandlers {
  /** Each move, with the movement accumulated since the press. */
  onMove(movement: number): void;
  onEnd(): void;
}

/** Starts a scrub from a handle's primary-button press; other presses are left alone. */
export function scrubWithPointer(event: React.PointerEvent<HTMLElement>, handlers: ScrubPointerHandlers): void {
  event.preventDefault();
  const target = event.currentTarget;
  let movement = 0;
  const onMove = (move: PointerEvent) => {
    movement += move.movementX;
    handlers.onMove(movement);
  };
  const onUp = () => {
    document.removeEventListener('pointermove', onMove);
    document.removeEventListener('pointerup', onUp);
    document.removeEventListener('pointercancel', onUp);
    if (document.pointerLockElement === target) document.exitPointerLock?.();
    handlers.onEnd();
  };
  document.addEventListener('pointermove', onMove);
  document.addEventListener('pointerup', onUp);
  document.addEventListener('pointercancel', onUp);
  try {
    const request = target.requestPointerLock?.() as Promise<void> | undefined;
    request?.catch?.(() => {});
  } catch {
    // Without pointer lock the pointer's movement still scrubs.
  }
}
