/** Cancellers of gestures and previews in progress; the Escape action runs them. */
const cancellers = new Set<() => void>();

export function registerCanceller({ fn }: { fn: () => void }): () => void {
  cancellers.add(fn);
  return () => {
    cancellers.delete(fn);
  };
}

/** Runs and forgets every registered canceller; answers whether there was any. */
export function cancelInteraction(): boolean {
  if (cancellers.size === 0) return false;
  const pending = [...cancellers];
  cancellers.clear();
  for (const fn of pending) {
    try {
      fn();
    } catch (error) {
      console.error('Cancelling an interaction failed:', error);
    }
  }
  return true;
}

export function resetInteractionCancellers(): void {
  cancellers.clear();
}
