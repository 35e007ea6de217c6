/**
 * The canvas sides a project may hold: even whole pixels from 2 to 8192, what an H.264 encoder in
 * 4:2:0 takes and well inside what the compositor draws. Agents' input and the settings view keep it.
 */
export const MIN_CANVAS_SIDE = 2;
export const MAX_CANVAS_SIDE = 8192;

export function isCanvasSide(value: number): boolean {
  return Number.isInteger(value) && value % 2 === 0 && value >= MIN_CANVAS_SIDE && value <= MAX_CANVAS_SIDE;
}
