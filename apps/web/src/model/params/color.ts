import { converter, parse } from 'culori';

/** Linear-light colour components with alpha, each 0..1. */
export interface LinearColor {
  readonly r: number;
  readonly g: number;
  readonly b: number;
  readonly a: number;
}

const toRgb = converter('rgb');

const clamp01 = (v: number): number => (Number.isNaN(v) ? 0 : Math.min(1, Math.max(0, v)));

export function srgbToLinear(c: number): number {
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

export function linearToSrgb(c: number): number {
  return c <= 0.0031308 ? 12.92 * c : 1.055 * c ** (1 / 2.4) - 0.055;
}

/** Parses any CSS colour text into linear components; undefined when it does not parse. */
export function decomposeColor(text: string): LinearColor | undefined {
  if (typeof text !== 'string') return undefined;
  const parsed = parse(text.trim());
  if (!parsed) return undefined;
  const rgb = toRgb(parsed);
  if (!rgb) return undefined;
  return {
    r: srgbToLinear(rgb.r ?? 0),
    g: srgbToLinear(rgb.g ?? 0),
    b: srgbToLinear(rgb.b ?? 0),
    a: clamp01(rgb.alpha ?? 1),
  };
}

const hex2 = (v: number): string => Math.round(clamp01(v) * 255).toString(16).padStart(2, '0');

/** "#rrggbb" when alpha is 1, "#rrggbbaa" below. Components are clamped to 0..1 first. */
export function composeColor({ r, g, b, a }: LinearColor): string {
  const alpha = clamp01(a);
  const rgb = `#${hex2(linearToSrgb(clamp01(r)))}${hex2(linearToSrgb(clamp01(g)))}${hex2(linearToSrgb(clamp01(b)))}`;
  return alpha >= 1 ? rgb : `${rgb}${hex2(alpha)}`;
}
