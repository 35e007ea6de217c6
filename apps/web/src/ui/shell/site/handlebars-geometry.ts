/** The landing title's trim-handle frame: where a dragged handle may go and the text's mask. */

export const MIN_HANDLE_SEPARATION_PX = 60;
export const MASK_GRADIENT_EDGE_PADDING_PX = 10;
export const HANDLEBARS_ROTATE_DEG = 2.76;
export const RIGHT_HANDLE_LEFT_OFFSET_PX = -30;

/** The left handle's position for a drag: start + Δx within [0, max(0, right − 60)]. */
export function dragLeftHandle(start: number, dx: number, right: number): number {
  return Math.min(Math.max(0, start + dx), Math.max(0, right - MIN_HANDLE_SEPARATION_PX));
}

/** The right handle's position for a drag: start + Δx within [min(width, left + 60), width]. */
export function dragRightHandle(start: number, dx: number, left: number, width: number): number {
  return Math.max(Math.min(width, start + dx), Math.min(width, left + MIN_HANDLE_SEPARATION_PX));
}

/**
 * The horizontal mask over the text: transparent to L %, opaque to R %, transparent after, with
 * L = left ÷ (width − 10) × 100 and R = right ÷ (width + 10) × 100. None before the first measurement.
 */
export function handlebarsMask(left: number, right: number, width: number): string | undefined {
  if (!(width > 0)) return undefined;
  const l = (left / (width - MASK_GRADIENT_EDGE_PADDING_PX)) * 100;
  const r = (right / (width + MASK_GRADIENT_EDGE_PADDING_PX)) * 100;
  return `linear-gradient(to right, transparent 0%, transparent ${l}%, black ${l}%, black ${r}%, transparent ${r}%, transparent 100%)`;
}
