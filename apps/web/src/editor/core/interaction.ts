/** Cancellers of an editor's gestures and previews in progress; the Escape action runs them. */
export class InteractionManager {
  private readonly cancellers = new Set<() => void>();

  /** Registers a canceller for the gesture in progress; the answer unregisters it. */
  registerCanceller({ fn }: { fn: () => void }): () => void {
    this.cancellers.add(fn);
    return () => {
      this.cancellers.delete(fn);
    };
  }

  /** Whether a gesture has a canceller registered. */
  isActive(): boolean {
    return this.cancellers.size > 0;
  }

  /** Runs and forgets every registered canceller; answers whether there was any. */
  cancel(): boolean {
    if (this.cancellers.size === 0) return false;
    const pending = [...this.cancellers];
    this.cancellers.clear();
    for (const fn of pending) {
      try {
        fn();
      } catch (error) {
        console.error('Cancelling an interaction failed:', error);
      }
    }
    return true;
  }
}
