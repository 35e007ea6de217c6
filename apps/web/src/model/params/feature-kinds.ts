/**
 * The feature kinds whose definitions the model reads (clip effects and graphics). The model never
 * imports their registries: whoever builds an editor registers them at its start, and a lookup
 * before that fails loudly instead of building elements without their parameters.
 */
import type { ParamDefinition } from './types';

/** A kind's definitions by key; `get` of an unknown key fails with "Unknown {entity}: {key}". */
export interface KindDefinitions {
  has(key: string): boolean;
  get(key: string): { readonly params: ReadonlyArray<ParamDefinition> };
}

export interface FeatureKinds {
  readonly effects: KindDefinitions;
  readonly graphics: KindDefinitions;
}

let registered: FeatureKinds | null = null;

/** Hands the model the kinds' definitions; a later call replaces them. */
export function registerFeatureKinds(kinds: FeatureKinds): void {
  registered = kinds;
}

/** The registered kinds; fails with "Feature kinds are not registered: build an editor first" before any registration. */
export function featureKinds(): FeatureKinds {
  if (!registered) throw new Error('Feature kinds are not registered: build an editor first');
  return registered;
}
