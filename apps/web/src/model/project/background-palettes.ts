import { formatHex } from 'culori';

/** Colour texts offered by the background panel; a chosen gradient is stored as a colour background. */
const GREY_STEPS = 11;
const HUES = 21;
const LIGHTNESS = [0.15, 0.22, 0.3, 0.38, 0.46, 0.54, 0.62, 0.7, 0.78, 0.86, 0.93];

function hsl(h: number, s: number, l: number): string {
  return formatHex({ mode: 'hsl', h, s, l }) ?? '#000000';
}

export const BACKGROUND_SOLID_COLORS: ReadonlyArray<string> = Object.freeze([
  ...Array.from({ length: GREY_STEPS }, (_, i) => hsl(0, 0, i / (GREY_STEPS - 1))),
  ...Array.from({ length: HUES }, (_, h) => LIGHTNESS.map((l) => hsl((h * 360) / HUES, 0.75, l))).flat(),
]);

export const BACKGROUND_LINEAR_GRADIENTS: ReadonlyArray<string> = Object.freeze(
  Array.from({ length: 22 }, (_, i) => {
    const hue = (i * 360) / 22;
    return `linear-gradient(135deg, ${hsl(hue, 0.8, 0.6)} 0%, ${hsl((hue + 60) % 360, 0.8, 0.45)} 100%)`;
  }),
);

export const BACKGROUND_RADIAL_GRADIENTS: ReadonlyArray<string> = Object.freeze(
  Array.from({ length: 11 }, (_, i) => {
    const hue = (i * 360) / 11;
    return `radial-gradient(circle at center, ${hsl(hue, 0.7, 0.65)} 0%, ${hsl((hue + 180) % 360, 0.6, 0.2)} 100%)`;
  }),
);
