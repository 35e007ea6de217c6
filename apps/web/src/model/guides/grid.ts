// Grid guide limits and line positions.
export const GRID_MIN = 1;
export const GRID_MAX = 24;
export const GRID_DEFAULT = 3;

/** A scrubbed or stored grid value: rounded and limited to 1…24 (not a number → the default). */
export function clampGridValue(value: number): number {
  if (!Number.isFinite(value)) return GRID_DEFAULT;
  return Math.min(GRID_MAX, Math.max(GRID_MIN, Math.round(value)));
}

/** A typed grid value: an integer, limited to 1…24; anything else is ignored (null). */
export function parseTypedGridValue(value: number): number | null {
  return Number.isInteger(value) ? clampGridValue(value) : null;
}

/** The interior line positions as fractions of the scene: cols − 1 vertical, rows − 1 horizontal. */
export function getGridLines({ rows, cols }: { rows: number; cols: number }): { vertical: number[]; horizontal: number[] } {
  const r = clampGridValue(rows);
  const c = clampGridValue(cols);
  return {
    vertical: Array.from({ length: c - 1 }, (_, i) => (i + 1) / c),
    horizontal: Array.from({ length: r - 1 }, (_, j) => (j + 1) / r),
  };
}
