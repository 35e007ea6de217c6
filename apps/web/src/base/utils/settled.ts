/** Running something that may answer a promise, and acting once it has ended either way. */

/**
 * Runs `run` and calls `done` once it has ended: at once when it returns or throws, or when the
 * promise it answers settles. Answers (or throws) what `run` does, its promise untouched.
 */
export function afterSettled<T>(run: () => T, done: () => void): T {
  let result: T;
  try {
    result = run();
  } catch (error) {
    done();
    throw error;
  }
  if (result instanceof Promise) void result.finally(done).catch(() => undefined);
  else done();
  return result;
}
