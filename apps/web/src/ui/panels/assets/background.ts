// The background choices of the settings view: blur presets, the solid palette and the outline rules.
import type { TBackground } from '@/model/project/types';

export const BLUR_PRESETS = [
  { label: 'Light', intensity: 100 },
  { label: 'Medium', intensity: 200 },
  { label: 'Heavy', intensity: 500 },
] as const;

const hex = (n: number) => Math.round(n * 255).toString(16).padStart(2, '0');

function hslToHex(h: number, s: number, l: number): string {
  const a = s * Math.min(l, 1 - l);
  const f = (n: number) => {
    const k = (n + h / 30) % 12;
    return l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1));
  };
  return `#${hex(f(0))}${hex(f(8))}${hex(f(4))}`;
}

/** White, black, then 22 hue families of 11 shades each, lightest to darkest, as lower-case hex. */
export const SOLID_COLORS: ReadonlyArray<string> = Object.freeze([
  '#ffffff',
  '#000000',
  ...Array.from({ length: 22 }, (_, family) =>
    Array.from({ length: 11 }, (_, shade) => hslToHex((family * 360) / 22, 0.75, 0.95 - shade * 0.085)),
  ).flat(),
]);

/** The colour the custom swatch and the outlines compare against: "#000000" without a colour background. */
export function currentBackgroundColor(background: TBackground): string {
  return background.type === 'color' ? background.color : '#000000';
}

export function isColorSelected(background: TBackground, color: string): boolean {
  return background.type === 'color' && background.color.toLowerCase() === color.toLowerCase();
}

/** The custom swatch is outlined when the colour background matches no palette entry. */
export function isCustomColorSelected(background: TBackground, palette: ReadonlyArray<string>): boolean {
  return background.type === 'color' && !palette.some((c) => isColorSelected(background, c));
}
