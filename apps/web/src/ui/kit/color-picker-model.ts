/** What the colour picker's hex field and panel make of input, apart from the components. */
import { appendAlpha, hexToHsv, parseColorInput, parseHexAlpha, readColorText, type ColorFormat } from '@/base/utils/color';

export const DEFAULT_COLOR = 'FFFFFF';

/**
 * The colour a typed or pasted text commits, or undefined. The text is read first as 3, 6 or 8 hex
 * digits, then searched for a colour. A colour that gives its own alpha is stored with it (eight
 * digits "FFFFFFFF" are opaque white whatever the current alpha); one without ("00FF00", "F00",
 * "red") keeps the current alpha, the one the opacity strip shows.
 */
export function resolveColorText(text: string, current: string): string | undefined {
  const found = readColorText(text);
  return found && appendAlpha(found.hex, found.alpha ?? parseHexAlpha(current).alpha);
}

/**
 * Whether typed text is a whole colour, to keep when its field is closed from outside (another
 * project opens): one the field takes, and not bare hex digits short of six or eight, a colour still
 * being typed ("F00" on the way to F00080 is no red the person chose).
 */
export function isWholeColorText(text: string, current: string, format: ColorFormat = 'HEX'): boolean {
  const digits = text.trim().replace(/^#/, '');
  if (/^[0-9a-f]+$/i.test(digits) && digits.length !== 6 && digits.length !== 8) return false;
  return (format === 'HEX' ? resolveColorText(text, current) : parseColorInput(text, format)) !== undefined;
}

/**
 * The hue the panel keeps for a colour: a grey (saturation 0) or black keeps the remembered hue,
 * anything else brings its own.
 */
export function nextRememberedHue(hex: string, rememberedHue: number): number {
  const [h, s, v] = hexToHsv(parseHexAlpha(hex).hex);
  return s > 0 && v > 0 ? h : rememberedHue;
}
