// The size a sticker is laid out at: its stored intrinsic size, else the loaded picture's, else the fallback.
import { STICKER_INTRINSIC_SIZE_FALLBACK } from './types';

const usable = (n: number | undefined): n is number => typeof n === 'number' && Number.isFinite(n) && n > 0;

/**
 * The size a sticker is laid out with, for its drawing and its handles alike: the stored size, else
 * the image's natural size, else 200 x 200 when the image gives none (not loaded, or an SVG without one).
 */
export function stickerNaturalSize(
  element: { readonly intrinsicWidth?: number; readonly intrinsicHeight?: number },
  natural: { width: number; height: number } | null | undefined,
): { width: number; height: number } {
  if (usable(element.intrinsicWidth) && usable(element.intrinsicHeight)) return { width: element.intrinsicWidth, height: element.intrinsicHeight };
  if (natural && usable(natural.width) && usable(natural.height)) return { width: natural.width, height: natural.height };
  return { ...STICKER_INTRINSIC_SIZE_FALLBACK };
}
