// The gradient galleries of the background settings, composed from the solid palette's hue
// families: "图案工艺" layers soft radial glows over a linear wash; "Syntax UI" is one gradient each.

const FAMILIES = 22;
const SHADES = 11;

/** Red, green and blue of a hue family's shade (0 lightest .. 10 darkest), read from the palette rule. */
function shade(family: number, step: number): [number, number, number] {
  const h = ((family % FAMILIES) * 360) / FAMILIES;
  const s = 0.75;
  const l = 0.95 - (Math.min(SHADES - 1, Math.max(0, step)) * 0.085);
  const a = s * Math.min(l, 1 - l);
  const f = (n: number) => {
    const k = (n + h / 30) % 12;
    return Math.round((l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))) * 255);
  };
  return [f(0), f(8), f(4)];
}

const hex = ([r, g, b]: [number, number, number]) => `#${[r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('')}`;
const rgba = ([r, g, b]: [number, number, number], alpha: number) => `rgba(${r}, ${g}, ${b}, ${alpha})`;

/** 22 layered backgrounds: two radial glows of neighbouring hues over a dark linear wash. */
export const PATTERN_CRAFT_GRADIENTS: ReadonlyArray<string> = Object.freeze(
  Array.from({ length: FAMILIES }, (_, i) => {
    const glowA = shade(i, 3);
    const glowB = shade(i + 7, 4);
    const x = 20 + ((i * 37) % 60);
    const y = 15 + ((i * 53) % 70);
    const angle = (i * 45) % 360;
    return [
      `radial-gradient(circle at ${x}% ${y}%, ${rgba(glowA, 0.45)}, transparent 60%)`,
      `radial-gradient(ellipse at ${100 - x}% ${100 - y}%, ${rgba(glowB, 0.35)}, transparent 55%)`,
      `linear-gradient(${angle}deg, ${hex(shade(i, 9))}, ${hex(shade(i + 11, 10))})`,
    ].join(', ');
  }),
);

/** 11 single gradients, alternating linear and radial, each across two or three hue families. */
export const SYNTAX_UI_GRADIENTS: ReadonlyArray<string> = Object.freeze(
  Array.from({ length: 11 }, (_, i) => {
    const family = i * 2;
    const from = hex(shade(family, 4));
    const via = hex(shade(family + 3, 5));
    const to = hex(shade(family + 6, 7));
    return i % 2 === 0
      ? `linear-gradient(${(135 + i * 20) % 360}deg, ${from} 0%, ${via} 50%, ${to} 100%)`
      : `radial-gradient(circle at ${30 + i * 4}% 30%, ${from}, ${to})`;
  }),
);

export interface BackgroundGallery {
  id: 'colors' | 'pattern-craft' | 'syntax-ui';
  title: string;
  entries: ReadonlyArray<string>;
}
