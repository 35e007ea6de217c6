/** Time limits on pending work, for waits on the web view's media framework that may never end. */

/**
 * `work`, or a rejection with `makeError()` once `ms` have passed without it settling. The work
 * itself is not stopped: `onExpire` (run before the rejection) is the place to let go of what it
 * holds. The timer is cleared as soon as either side settles.
 */
export function withTimeLimit<T>(work: Promise<T>, ms: number, makeError: () => Error, onExpire?: () => void): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      try {
        onExpire?.();
      } finally {
        reject(makeError());
      }
    }, ms);
  });
  return Promise.race([work, expired]).finally(() => clearTimeout(timer));
}
