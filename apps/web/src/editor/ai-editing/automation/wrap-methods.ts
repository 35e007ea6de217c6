/** Wrapping chosen methods of a bridge object, the rest of its members kept as they are. */

export type BridgeMethod = (...args: unknown[]) => unknown;

/** A copy of `bridge` whose function members named in `names` are replaced by `wrap` of each. */
export function wrapMethods<T extends object>(bridge: T, names: ReadonlySet<string>, wrap: (method: BridgeMethod, name: string) => BridgeMethod): T {
  const wrapped = { ...bridge } as Record<string, unknown>;
  for (const [name, member] of Object.entries(bridge)) {
    if (names.has(name) && typeof member === 'function') wrapped[name] = wrap(member as BridgeMethod, name);
  }
  return wrapped as T;
}
