/**
 * Cancellers of an editor's gestures and previews in progress; the Escape action runs them, and a
 * project switch waits for the gestures among them to end (`whenNoGesture`).
 */
export class InteractionManager {
  /** Each canceller, and whether it is a gesture under way (a drag, a trim) rather than an open panel's. */
  private readonly cancellers = new Map<() => void, boolean>();
  private readonly idleWaiters = new Set<() => void>();

  /**
   * Registers a canceller; the answer unregisters it. `gesture: false` marks an open panel's (the
   * graph editor's), which nobody waits for.
   */
  registerCanceller({ fn, gesture = true }: { fn: () => void; gesture?: boolean }): () => void {
    this.cancellers.set(fn, gesture);
    return () => {
      this.cancellers.delete(fn);
      this.wakeIfNoGesture();
    };
  }

  /** Whether a gesture has a canceller registered. */
  isActive(): boolean {
    return this.cancellers.size > 0;
  }

  /** Whether a gesture (not only an open panel) has a canceller registered. */
  hasGesture(): boolean {
    for (const gesture of this.cancellers.values()) if (gesture) return true;
    return false;
  }

  private wakeIfNoGesture(): void {
    if (this.hasGesture()) return;
    const waiters = [...this.idleWaiters];
    this.idleWaiters.clear();
    for (const wake of waiters) wake();
  }

  /**
   * Resolves true once no gesture is under way (at once when none is), or false when one still is
   * after `limitMs`. It resolves after the turn that ended the gesture, so what its release
   * writes in that turn is written by then.
   */
  whenNoGesture(limitMs: number): Promise<boolean> {
    if (!this.hasGesture()) return Promise.resolve(true);
    return new Promise((resolve) => {
      const wake = () => {
        clearTimeout(timer);
        resolve(true);
      };
      const timer = setTimeout(() => {
        this.idleWaiters.delete(wake);
        resolve(false);
      }, limitMs);
      this.idleWaiters.add(wake);
    });
  }

  /** Runs and forgets every registered canceller; answers whether there was any. */
  cancel(): boolean {
    if (this.cancellers.size === 0) return false;
    const pending = [...this.cancellers.keys()];
    this.cancellers.clear();
    for (const fn of pending) {
      try {
        fn();
      } catch (error) {
        console.error('Cancelling an interaction failed:', error);
      }
    }
    this.wakeIfNoGesture();
    return true;
  }
}
