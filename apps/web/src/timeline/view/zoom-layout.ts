/**
 * What the rows draw at a zoom, chosen so that small zoom and scroll steps leave it unchanged: the window
 * of drawn elements and the threshold under which a box is drawn as a plain bar.
 */
import { BASE_TIMELINE_PIXELS_PER_SECOND, TICKS_PER_SECOND } from './geometry';

/** A time range in ticks, start and end included. */
export type TickWindow = readonly [number, number];

/**
 * The elements drawn for a viewport: kept while it still covers the viewport and is at most twice as
 * wide (zoom steps leave it alone for a few frames); otherwise the viewport and a quarter viewport
 * either side. Returns `current` itself when it is kept.
 */
export function nextDrawnWindow(current: TickWindow | null, view: { scrollLeft: number; viewportWidth: number; pixelsPerSecond: number }): TickWindow {
  const { scrollLeft, viewportWidth, pixelsPerSecond } = view;
  const toTicks = (px: number) => (px / pixelsPerSecond) * TICKS_PER_SECOND;
  const from = toTicks(scrollLeft);
  const to = toTicks(scrollLeft + viewportWidth);
  if (current && current[0] <= from && current[1] >= to && current[1] - current[0] <= toTicks(2 * viewportWidth)) return current;
  const margin = viewportWidth / 4;
  return [Math.floor(toTicks(scrollLeft - margin)), Math.ceil(toTicks(scrollLeft + viewportWidth + margin))];
}

/** Steps per doubling of the zoom at which the narrow-box threshold moves. */
const COMPACT_STEPS_PER_OCTAVE = 2;

/**
 * Elements shorter than this (ticks) are drawn as plain bars: those under `minPx` pixels wide, with the
 * zoom rounded down to a half-octave so the threshold (between `minPx` and √2 × `minPx`) changes rarely.
 */
export function compactThresholdTicks(zoom: number, minPx: number): number {
  const pps = BASE_TIMELINE_PIXELS_PER_SECOND * zoom;
  const stepped = Math.pow(2, Math.floor(Math.log2(pps) * COMPACT_STEPS_PER_OCTAVE) / COMPACT_STEPS_PER_OCTAVE);
  return Math.ceil((minPx / stepped) * TICKS_PER_SECOND);
}
