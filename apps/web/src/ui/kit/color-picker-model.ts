/** What the colour picker's hex field and panel make of input, apart from the components. */
import { extractColorFromText, hexToHsv, parseColorInput, parseHexAlpha, appendAlpha, type ColorFormat } from '@/base/utils/color';

export const DEFAULT_COLOR = 'FFFFFF';

/**
 * The colour a typed or pasted text commits, or undefined. The text is read first as 3 to 8 hex
 * digits, then searched for a colour; a colour without its own alpha keeps the current alpha.
 */
export function resolveColorText(text: string, current: string): string | undefined {
  const found = parseColorInput(text, 'HEX') ?? extractColorFromText(text);
  if (!found) return undefined;
  if (found.length === 8) return found;
  return appendAlpha(found, parseHexAlpha(current).alpha);
}

/**
 * Whether typed text is a whole colour, to keep when its field is closed from outside (another
 * project opens): one the field takes, and not bare hex digits short of six or eight, a colour still
 * being typed ("FF00" on the way to FF0000 would read as a red with alpha 0, an invisible one).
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
