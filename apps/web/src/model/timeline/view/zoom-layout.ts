/**
 * What the rows draw at a zoom, chosen so that small zoom and scroll steps leave it unchanged: the window
 * of drawn elements and the threshold under which a box is drawn as a plain bar.
 */
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { BASE_TIMELINE_PIXELS_PER_SECOND } from './geometry';

/** A time range in ticks, start and end included. */
export type TickWindow = readonly [number, number];

/** A fresh window reaches this many viewport widths beyond either side of the viewport. */
const DRAWN_MARGIN_VIEWPORTS = 1 / 8;
/** A window wider than this many viewports (after zooming in) is replaced by a fresh one. */
const DRAWN_MAX_VIEWPORTS = 1.5;

/**
 * The elements drawn for a viewport: kept while it still covers the viewport (up to `endTicks`, the
 * end of the timeline) and is at most 1.5 viewports wide, so zoom and scroll steps leave it alone for
 * a few frames; otherwise the viewport and an eighth of a viewport either side. Fewer boxes drawn is
 * less to lay out on every zoom step. Returns `current` itself when it is kept.
 */
export function nextDrawnWindow(
  current: TickWindow | null,
  view: { scrollLeft: number; viewportWidth: number; pixelsPerSecond: number; endTicks: number },
): TickWindow {
  const { scrollLeft, viewportWidth, pixelsPerSecond, endTicks } = view;
  const toTicks = (px: number) => (px / pixelsPerSecond) * TICKS_PER_SECOND;
  const from = Math.min(toTicks(scrollLeft), endTicks);
  const to = Math.min(toTicks(scrollLeft + viewportWidth), endTicks);
  if (current && current[0] <= from && current[1] >= to && current[1] - current[0] <= toTicks(DRAWN_MAX_VIEWPORTS * viewportWidth)) return current;
  const margin = viewportWidth * DRAWN_MARGIN_VIEWPORTS;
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
