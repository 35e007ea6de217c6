export const ANIMATION_PROPERTY_PATHS = Object.freeze([
  'transform.positionX',
  'transform.positionY',
  'transform.scaleX',
  'transform.scaleY',
  'transform.rotate',
  'opacity',
  'volume',
  'color',
  'strokeColor',
  'background.color',
  'background.paddingX',
  'background.paddingY',
  'background.offsetX',
  'background.offsetY',
  'background.cornerRadius',
] as const);
export type AnimationPropertyPath = (typeof ANIMATION_PROPERTY_PATHS)[number];

export const COLOR_ANIMATION_PATHS = Object.freeze(['color', 'strokeColor', 'background.color'] as const);

export const GRAPHIC_PARAM_PATH_PREFIX = 'params.';
export const EFFECT_PARAM_PATH_PREFIX = 'effects.';
export const EFFECT_PARAM_PATH_SUFFIX = '.params.';

/** Names of an older storage layout; never property paths. */
export const LEGACY_ANIMATION_STORAGE_KEYS = Object.freeze(['bindings', 'channels'] as const);

export function isAnimationPropertyPath(path: string): path is AnimationPropertyPath {
  return (ANIMATION_PROPERTY_PATHS as ReadonlyArray<string>).includes(path);
}

export function buildGraphicParamPath(paramKey: string): string {
  return `${GRAPHIC_PARAM_PATH_PREFIX}${paramKey}`;
}

export function parseGraphicParamPath(path: string): { paramKey: string } | null {
  if (!path.startsWith(GRAPHIC_PARAM_PATH_PREFIX)) return null;
  const paramKey = path.slice(GRAPHIC_PARAM_PATH_PREFIX.length);
  return paramKey === '' ? null : { paramKey };
}

export function isGraphicParamPath(path: string): boolean {
  return parseGraphicParamPath(path) !== null;
}

export function buildEffectParamPath(effectId: string, paramKey: string): string {
  return `${EFFECT_PARAM_PATH_PREFIX}${effectId}${EFFECT_PARAM_PATH_SUFFIX}${paramKey}`;
}

/** Splits at the first ".params." after the prefix; an empty effect id or key is not a path. */
export function parseEffectParamPath(path: string): { effectId: string; paramKey: string } | null {
  if (!path.startsWith(EFFECT_PARAM_PATH_PREFIX)) return null;
  const rest = path.slice(EFFECT_PARAM_PATH_PREFIX.length);
  const at = rest.indexOf(EFFECT_PARAM_PATH_SUFFIX);
  if (at < 0) return null;
  const effectId = rest.slice(0, at);
  const paramKey = rest.slice(at + EFFECT_PARAM_PATH_SUFFIX.length);
  return effectId === '' || paramKey === '' ? null : { effectId, paramKey };
}

export function isEffectParamPath(path: string): boolean {
  return parseEffectParamPath(path) !== null;
}

export function isAnimationPath(path: string): boolean {
  return isAnimationPropertyPath(path) || isGraphicParamPath(path) || isEffectParamPath(path);
}
