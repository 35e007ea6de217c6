/**
 * Project records are immutable values. In development and test builds they are deep-frozen so
 * that an accidental in-place edit fails loudly; production builds skip the walk.
 */
const shouldFreeze = process.env.NODE_ENV !== 'production';

function isFreezable(value: unknown): value is object {
  if (value === null || typeof value !== 'object') return false;
  // Binary and platform objects (audio buffers, files, typed arrays) are left alone.
  if (ArrayBuffer.isView(value) || value instanceof ArrayBuffer) return false;
  const proto = Object.getPrototypeOf(value);
  return Array.isArray(value) || proto === Object.prototype || proto === null;
}

export function deepFreeze<T>(value: T): T {
  if (!shouldFreeze || !isFreezable(value) || Object.isFrozen(value)) return value;
  Object.freeze(value);
  for (const key of Object.keys(value)) deepFreeze((value as Record<string, unknown>)[key]);
  return value;
}
