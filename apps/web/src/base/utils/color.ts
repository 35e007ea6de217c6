/**
 * Colour helpers of the colour picker. Colours travel as hex digits without "#": six digits, or
 * eight when the last two carry an alpha below 1. Hex text is read in three forms only: three
 * digits (F00 for FF0000), six, and eight (the last two its own alpha); four, five and seven digits
 * are no colour, so "FF00" is never read as a colour with alpha 0. Parsing and conversion are culori's.
 */
import { converter, formatHex, parse } from 'culori';

const toRgb = converter('rgb');
const toHsv = converter('hsv');
const toHsl = converter('hsl');

export type ColorFormat = 'HEX' | 'RGB' | 'HSL' | 'HSV';
export const COLOR_FORMATS: readonly ColorFormat[] = ['HEX', 'RGB', 'HSL', 'HSV'];

const HEX_RE = /^[0-9a-f]{3,8}$/i;
/** Text that is nothing but hex digits, with or without "#": read by the hex rules alone. */
const BARE_HEX_RE = /^#?[0-9a-f]+$/i;

/** A colour of 3, 6 or 8 hex digits (no "#"), or undefined. */
function parseHex(digits: string) {
  if (!HEX_RE.test(digits) || ![3, 6, 8].includes(digits.length)) return undefined;
  return parse(`#${digits}`);
}

/** A colour read from text: its six digits, and its alpha when the text gave one (absent: it gave none). */
export interface ReadColor {
  readonly hex: string;
  readonly alpha?: number;
}

/** Hue in degrees, saturation and value 0..1 of a hex colour; [0, 0, 0] when unreadable. */
export function hexToHsv(hex: string): [number, number, number] {
  const parsed = parseHex(hex.replace(/^#/, ''));
  const hsv = parsed ? toHsv(parsed) : undefined;
  if (!hsv) return [0, 0, 0];
  return [hsv.h ?? 0, hsv.s ?? 0, hsv.v ?? 0];
}

/** Six upper-case hex digits of an HSV colour (hue in degrees, saturation and value 0..1). */
export function hsvToHex(h: number, s: number, v: number): string {
  const hue = ((h % 360) + 360) % 360;
  return formatHex({ mode: 'hsv', h: hue, s: clamp01(s), v: clamp01(v) }).slice(1).toUpperCase();
}

function clamp01(v: number): number {
  return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0;
}

/** Splits six or eight digits into the normalised six colour digits and the alpha (1 when absent). */
export function parseHexAlpha(hex: string): { hex: string; alpha: number } {
  const digits = hex.replace(/^#/, '');
  const color = digits.slice(0, 6).toUpperCase();
  if (digits.length === 8 && HEX_RE.test(digits)) {
    return { hex: color, alpha: Number.parseInt(digits.slice(6, 8), 16) / 255 };
  }
  return { hex: color, alpha: 1 };
}

/** Six digits unchanged when the alpha is 1 or more, else followed by two digits of the alpha. */
export function appendAlpha(hex: string, alpha: number): string {
  if (!(alpha < 1)) return hex;
  const byte = Math.round(clamp01(alpha) * 255);
  return `${hex}${byte.toString(16).padStart(2, '0').toUpperCase()}`;
}

function read(color: ReturnType<typeof parse>): ReadColor | undefined {
  const rgb = color ? toRgb(color) : undefined;
  if (!rgb) return undefined;
  const hex = formatHex({ ...rgb, alpha: undefined }).slice(1).toUpperCase();
  return rgb.alpha === undefined ? { hex } : { hex, alpha: clamp01(rgb.alpha) };
}

/** Six digits, or eight when the alpha read is below 1. */
const written = (color: ReadColor | undefined) => color && appendAlpha(color.hex, color.alpha ?? 1);

/** Hex digits alone ("#" allowed): 3, 6 or 8 of them. */
function readHexText(text: string): ReadColor | undefined {
  return read(parseHex(text.trim().replace(/^#/, '')));
}

/** The colour named somewhere in a text (see `extractColorFromText`). */
function readColorInText(text: string): ReadColor | undefined {
  let cleaned = text.trim().replace(/!important/gi, '').trim();
  cleaned = cleaned.replace(/;+\s*$/, '').trim();
  cleaned = cleaned.replace(/^[a-z-]+\s*:\s*/i, '').trim();
  if (!cleaned) return undefined;
  // Digits alone follow the hex rules only (CSS would take "#F008" as four digits with an alpha).
  if (BARE_HEX_RE.test(cleaned)) return readHexText(cleaned);
  const css = read(parse(cleaned));
  if (css) return css;
  for (const match of text.matchAll(/#([0-9a-f]{3,8})(?![0-9a-f])/gi)) {
    const found = read(parseHex(match[1]));
    if (found) return found;
  }
  return undefined;
}

/**
 * The colour a text names: any CSS colour once "!important", trailing semicolons and a leading
 * "property:" are stripped; else bare hex of 3, 6 or 8 digits; else the first such "#hex" anywhere.
 * Six digits, or eight when the alpha is below 1; undefined when there is none.
 */
export function extractColorFromText(text: string): string | undefined {
  return written(readColorInText(text));
}

/**
 * What a typed or pasted text names, read first as hex digits (3, 6 or 8, "#" allowed), then
 * searched for a colour; with the alpha only when the text gave one ("FFFFFFFF": 1, "FFFFFF": none).
 */
export function readColorText(text: string): ReadColor | undefined {
  return readHexText(text) ?? readColorInText(text);
}

const pct = (v: number | undefined) => `${Math.round((v ?? 0) * 100)}%`;
const deg = (v: number | undefined) => `${Math.round(v ?? 0) % 360}`;

/** A hex colour (alpha ignored) written in one format; HEX gives the six digits. */
export function formatColorValue(hex: string, format: ColorFormat): string {
  const { hex: six } = parseHexAlpha(hex);
  const color = parseHex(six);
  if (format === 'HEX' || !color) return six;
  if (format === 'RGB') {
    const rgb = toRgb(color);
    return [rgb.r, rgb.g, rgb.b].map((c) => Math.round(c * 255)).join(', ');
  }
  if (format === 'HSL') {
    const hsl = toHsl(color);
    return `${deg(hsl.h)}, ${pct(hsl.s)}, ${pct(hsl.l)}`;
  }
  const hsv = toHsv(color);
  return `${deg(hsv.h)}, ${pct(hsv.s)}, ${pct(hsv.v)}`;
}

/**
 * The inverse of `formatColorValue` for one format: six hex digits (eight for HEX with an alpha
 * below 1), or undefined. HEX accepts 3, 6 or 8 digits ("#" removed); RGB, HSL and HSV need at
 * least three comma-separated numbers.
 */
export function parseColorInput(text: string, format: ColorFormat): string | undefined {
  if (format === 'HEX') return written(readHexText(text));
  const parts = text.split(',').map((p) => Number.parseFloat(p.replace('%', '').trim()));
  if (parts.length < 3 || parts.slice(0, 3).some((n) => !Number.isFinite(n))) return undefined;
  const [a, b, c] = parts;
  if (format === 'RGB') {
    const ch = (n: number) => Math.round(Math.min(255, Math.max(0, n)));
    return [a, b, c].map((n) => ch(n).toString(16).padStart(2, '0')).join('').toUpperCase();
  }
  const hue = ((a % 360) + 360) % 360;
  const mode = format === 'HSL' ? 'hsl' : 'hsv';
  const color =
    mode === 'hsl'
      ? { mode, h: hue, s: clamp01(b / 100), l: clamp01(c / 100) }
      : { mode, h: hue, s: clamp01(b / 100), v: clamp01(c / 100) };
  return formatHex(color as Parameters<typeof formatHex>[0])?.slice(1).toUpperCase();
}
