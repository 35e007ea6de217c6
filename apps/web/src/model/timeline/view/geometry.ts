/** Timeline view geometry: row heights, the time↔pixel mapping, zoom range, padding and visible ruler ticks. */
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import type { TimelineTrack, TrackType } from '../types';

export const BASE_TIMELINE_PIXELS_PER_SECOND = 50;
export const TIMELINE_ZOOM_MAX = 100;
export const TIMELINE_ZOOM_MIN = 0.1;
export const TIMELINE_TRACK_HEIGHTS_PX: Readonly<Record<TrackType, number>> = Object.freeze({ video: 65, audio: 50, text: 25, graphic: 25, effect: 25 });
export const KEYFRAME_LANE_HEIGHT_PX = 20;
export const KEYFRAME_DIAMOND_SIZE_PX = 14;
export const TIMELINE_TRACK_GAP_PX = 6;
export const TIMELINE_TRACK_LABELS_COLUMN_WIDTH_PX = 112;
export const TIMELINE_RULER_HEIGHT_PX = 22;
export const TIMELINE_BOOKMARK_ROW_HEIGHT_PX = 16;
export const TIMELINE_SCROLLBAR_SIZE_PX = 12;
export const TIMELINE_CONTENT_TOP_PADDING_PX = 2;
export const TIMELINE_INDICATOR_LINE_WIDTH_PX = 2;
export const TIMELINE_TRACKS_HEIGHT_CAP_PX = 800;
export const TIMELINE_FALLBACK_CONTAINER_WIDTH_PX = 1000;
export const TIMELINE_LAYERS = Object.freeze({ trackContent: 10, dragLine: 20, playhead: 30, snapIndicator: 40 });
export const TIMELINE_DRAG_THRESHOLD_PX = 5;
export const TIMELINE_HORIZONTAL_WHEEL_STEP_PX = 40;
export const TIMELINE_ZOOM_BUTTON_FACTOR = 1.7;
export const TIMELINE_ZOOM_ANCHOR_PLAYHEAD_THRESHOLD = 0.15;
export const TRACK_BODY_COLORS: Readonly<Record<TrackType, string>> = Object.freeze({
  video: 'transparent',
  text: '#5DBAA0',
  audio: '#8F5DBA',
  graphic: '#BA5D7A',
  effect: '#5d93ba',
});

/** The colour of names written on an element body: the one of black and white that reads on its track's colour (a video body shows the dark row). */
export const TRACK_LABEL_COLORS: Readonly<Record<TrackType, string>> = Object.freeze({
  video: '#ffffff',
  text: '#000000',
  audio: '#ffffff',
  graphic: '#000000',
  effect: '#000000',
});

export const getTimelinePixelsPerSecond = (zoom: number): number => BASE_TIMELINE_PIXELS_PER_SECOND * zoom;
export const timelineTimeToPixels = (time: number, zoom: number): number => (time / TICKS_PER_SECOND) * BASE_TIMELINE_PIXELS_PER_SECOND * zoom;

export function snapPixelToDeviceGrid(pixel: number, devicePixelRatio?: number): number {
  const fromWindow = typeof window !== 'undefined' ? window.devicePixelRatio : undefined;
  const candidates = [devicePixelRatio, fromWindow];
  const r = candidates.find((v): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0) ?? 1;
  return Math.round(pixel * r) / r;
}

export const timelineTimeToSnappedPixels = (time: number, zoom: number, ratio?: number): number =>
  snapPixelToDeviceGrid(timelineTimeToPixels(time, zoom), ratio);
export const getCenteredLineLeft = (center: number, width = TIMELINE_INDICATOR_LINE_WIDTH_PX): number => center - width / 2;

/** Pointer x inside the rows (scroll included) → timeline ticks, never negative. */
export function timelinePixelsToTime(x: number, zoom: number): number {
  const seconds = Math.max(0, x / getTimelinePixelsPerSecond(zoom));
  return Math.round(seconds * TICKS_PER_SECOND);
}

export function getTimelineZoomMin(durationTicks: number, containerWidth?: number | null): number {
  const width = containerWidth && containerWidth > 0 ? containerWidth : TIMELINE_FALLBACK_CONTAINER_WIDTH_PX;
  const seconds = Math.max(durationTicks / TICKS_PER_SECOND, 1);
  return Math.min(TIMELINE_ZOOM_MAX, (width * 0.25) / (seconds * BASE_TIMELINE_PIXELS_PER_SECOND));
}

export function getZoomPercent(zoom: number, min: number, max = TIMELINE_ZOOM_MAX): number {
  return max === min ? 0 : (zoom - min) / (max - min);
}

export function getTimelinePaddingPx(containerWidth: number, zoom: number, minZoom: number): number {
  const t = Math.min(Math.max(getZoomPercent(zoom, minZoom), 0) / 0.2, 1);
  return containerWidth * (0.75 - (0.75 - 0.15) * t);
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function sliderToZoom(position: number, min: number, max = TIMELINE_ZOOM_MAX): number {
  return min * Math.pow(max / min, clamp(position, 0, 1));
}

export function zoomToSlider(zoom: number, min: number, max = TIMELINE_ZOOM_MAX): number {
  if (max <= min) return 0;
  return Math.log(clamp(zoom, min, max) / min) / Math.log(max / min);
}

export const getTrackHeight = (type: TrackType): number => TIMELINE_TRACK_HEIGHTS_PX[type];
export const getExpandedTrackHeight = (type: TrackType, lanes: number): number => getTrackHeight(type) + lanes * KEYFRAME_LANE_HEIGHT_PX;

type Row = Pick<TimelineTrack, 'type'>;
type Extra = number | ((index: number) => number) | undefined;
const extraOf = (extra: Extra, i: number) => (typeof extra === 'function' ? extra(i) : (extra ?? 0));

export function getCumulativeHeightBefore(rows: ReadonlyArray<Row>, index: number, extra?: Extra): number {
  let sum = 0;
  for (let i = 0; i < Math.min(index, rows.length); i++) sum += getTrackHeight(rows[i]!.type) + extraOf(extra, i) + TIMELINE_TRACK_GAP_PX;
  return sum;
}

export function getTotalTracksHeight(rows: ReadonlyArray<Row>, extra?: Extra): number {
  let sum = 0;
  rows.forEach((row, i) => (sum += getTrackHeight(row.type) + extraOf(extra, i)));
  return sum + TIMELINE_TRACK_GAP_PX * Math.max(0, rows.length - 1);
}

/** The drawn width of ruler, bookmark row and rows: content plus zoom-dependent padding, at least the container. */
export function getTimelineDrawnWidth(durationTicks: number, zoom: number, minZoom: number, containerWidth: number): number {
  return Math.max(timelineTimeToPixels(durationTicks, zoom) + getTimelinePaddingPx(containerWidth, zoom, minZoom), containerWidth);
}

/**
 * Indices of ruler ticks to make for a viewport: the visible range widened by a buffer that grows with
 * the scroll position but never beyond two viewport widths (far into a long timeline the buffer would
 * otherwise hold tens of thousands of ticks).
 */
export function getVisibleTickRange(args: {
  scrollLeft: number;
  viewportWidth: number;
  pixelsPerSecond: number;
  tickIntervalSeconds: number;
  effectiveDurationSeconds: number;
}): { first: number; last: number } {
  const { scrollLeft, viewportWidth, pixelsPerSecond, tickIntervalSeconds, effectiveDurationSeconds } = args;
  const buffer = Math.min(Math.max(200, (scrollLeft + viewportWidth) * 0.15), Math.max(200, 2 * viewportWidth));
  const tickPx = tickIntervalSeconds * pixelsPerSecond;
  const count = Math.ceil(effectiveDurationSeconds / tickIntervalSeconds) + 1;
  const first = Math.max(0, Math.floor((scrollLeft - buffer) / tickPx));
  const byView = Math.ceil((scrollLeft + viewportWidth + buffer) / tickPx);
  const byDuration = Math.floor(effectiveDurationSeconds / tickIntervalSeconds + 1e-9);
  return { first, last: Math.min(byView, byDuration, count - 1) };
}

/** Scroll position that brings a playhead outside the viewport back to its middle, or null when visible. */
export function followPlayheadScroll(playheadPx: number, scrollLeft: number, viewportWidth: number, scrollWidth: number): number | null {
  if (playheadPx >= scrollLeft && playheadPx <= scrollLeft + viewportWidth) return null;
  return Math.max(0, Math.min(Math.max(0, scrollWidth - viewportWidth), playheadPx - viewportWidth / 2));
}
