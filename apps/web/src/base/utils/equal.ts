/** Structural equality of plain data: the project's records compared by content, not by identity. */

function isPlainObject(value: object): boolean {
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/**
 * Whether two values hold the same data: arrays and plain objects are compared member by member,
 * everything else (files, audio buffers, class instances) only by identity, so two different files
 * never count as the same. A member holding undefined counts as absent, as it does once stored.
 * Shared subtrees are recognised without being walked.
 */
export function equalData(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    return a.every((item, i) => equalData(item, b[i]));
  }
  if (Array.isArray(b) || !isPlainObject(a) || !isPlainObject(b)) return false;
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = new Set([...Object.keys(left), ...Object.keys(right)]);
  for (const key of keys) if (!equalData(left[key], right[key])) return false;
  return true;
}
