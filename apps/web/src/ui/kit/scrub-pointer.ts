/**
 * The pointer side of scrubbing a number field's handle: pointer lock where the page grants it, the
 * accumulated horizontal movement to each move's handler, and one end call on release or cancel.
 *
 * A web view that gets moves faster than the page takes them merges them into one that keeps only
 * the last move's `movementX`: without the lock the pointer's own position tells how far the hand
 * went. Under the lock the position stands still, so the movement is all there is, and the first
 * move after locking is left out, since the lock can report the jump to the locked position.
 */

export interface ScrubPointerHandlers {
  /** Each move, with the movement accumulated since the press. */
  onMove(movement: number): void;
  onEnd(): void;
}

/**
 * Starts a scrub from a handle's primary-button press; answers the function that stops it without
 * the end call (the scrub was cancelled).
 */
export function scrubWithPointer(event: React.PointerEvent<HTMLElement>, handlers: ScrubPointerHandlers): () => void {
  event.preventDefault();
  const target = event.currentTarget;
  let movement = 0;
  let lastX = event.screenX;
  let lockedMoves = 0;
  const onMove = (move: PointerEvent) => {
    const locked = document.pointerLockElement === target;
    const moved = locked ? move.movementX : move.screenX - lastX;
    lastX = move.screenX;
    if (locked && ++lockedMoves === 1) return;
    movement += moved;
    handlers.onMove(movement);
  };
  const stop = () => {
    document.removeEventListener('pointermove', onMove);
    document.removeEventListener('pointerup', onUp);
    document.removeEventListener('pointercancel', onUp);
    if (document.pointerLockElement === target) document.exitPointerLock?.();
  };
  const onUp = () => {
    stop();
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
  return stop;
}
