/** What the colour picker's hex field and panel make of input, apart from the components. */
import { extractColorFromText, hexToHsv, parseColorInput, parseHexAlpha, appendAlpha } from '@/base/utils/color';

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
 * The hue the panel keeps for a colour: a grey (saturation 0) or black keeps the remembered hue,
 * anything else brings its own.
 */
export function nextRememberedHue(hex: string, rememberedHue: number): number {
  const [h, s, v] = hexToHsv(parseHexAlpha(hex).hex);
  return s > 0 && v > 0 ? h : rememberedHue;
}
