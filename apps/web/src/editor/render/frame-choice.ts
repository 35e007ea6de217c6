/**
 * The preview's frame choice: which frame and at what size to draw for the playhead, whether the
 * picture on the shared compositor canvas is that frame, when to start the next render, and when
 * the panel owes the user a loading state.
 */

import type { CompositorStamp } from '@/render/rendering/canvas-renderer';
import { ticksPerFrame } from '@/base/wasm/media-time';

export type { CompositorStamp };

/** A frame of a render tree, drawn at a size (`size`, '' for the project's own). */
export interface FrameKey {
  index: number;
  tree: object;
  size?: string;
}

/** A render of the preview with the compositor serial it started from (attempt) or left behind (shown). */
export type StampedFrame = FrameKey & { serial: number };

export interface PreviewFrameState {
  /** The preview's last finished render; the picture is still its own while the serial is unchanged. */
  shown: StampedFrame | null;
  /** The preview's last started render. */
  attempt: StampedFrame | null;
  inFlight: boolean;
}

/** How long another renderer (export, snapshot, thumbnail) must leave the compositor alone before the preview draws again. */
export const OTHER_RENDERER_QUIET_MS = 250;
/** How long a picture may stay behind before the panel says it is loading. */
export const LOADING_DELAY_MS = 200;

const sameFrame = (a: FrameKey | null, b: FrameKey): boolean => a !== null && a.index === b.index && a.tree === b.tree && (a.size ?? '') === (b.size ?? '');

/** True when the compositor canvas holds the preview's own picture of exactly `wanted`. */
export function isPictureCurrent(state: PreviewFrameState, wanted: FrameKey, compositor: CompositorStamp): boolean {
  return sameFrame(state.shown, wanted) && state.shown!.serial === compositor.serial;
}

/**
 * Whether to start a render of `wanted` now. Never two at once; never the same frame twice on an
 * unchanged compositor (a failed frame is not retried until the frame, the tree or the canvas
 * changes); and not while another renderer is still drawing on the shared canvas.
 */
export function shouldStartRender(state: PreviewFrameState, wanted: FrameKey, compositor: CompositorStamp, self: object, now: number): boolean {
  if (state.inFlight || isPictureCurrent(state, wanted, compositor)) return false;
  if (sameFrame(state.attempt, wanted) && state.attempt!.serial === compositor.serial) return false;
  const foreign = compositor.owner !== null && compositor.owner !== self;
  return !foreign || now - compositor.at >= OTHER_RENDERER_QUIET_MS;
}

/**
 * Whether the canvas shows something other than the frame the user is looking for: another
 * renderer's picture, another tree's, or a frame more than `toleranceFrames` away from the playhead
 * (a few while playing, where frames may be dropped; none when paused). The size a picture was
 * drawn at does not count: the paused picture drawn again at full size was the right one already.
 * A render that has settled on this frame and failed owes no loading state.
 */
export function isPictureStale(state: PreviewFrameState, wanted: FrameKey, compositor: CompositorStamp, toleranceFrames: number): boolean {
  const shown = state.shown;
  if (shown && shown.tree === wanted.tree && shown.serial === compositor.serial && Math.abs(wanted.index - shown.index) <= toleranceFrames) return false;
  const settled = !state.inFlight && sameFrame(state.attempt, wanted) && state.attempt!.serial === compositor.serial;
  return !settled;
}

/** Turns a stale flag into a shown loading state once it has lasted `LOADING_DELAY_MS`. */
export function createLoadingGate(delayMs = LOADING_DELAY_MS): (stale: boolean, now: number) => boolean {
  let since: number | null = null;
  return (stale, now) => {
    if (!stale) {
      since = null;
      return false;
    }
    since ??= now;
    return now - since >= delayMs;
  };
}

/** The most a playing preview renders ahead of the playhead (ms). */
export const MAX_RENDER_LEAD_MS = 300;

/**
 * How long the preview's renders take while playing (a running mean, ms, at most
 * `MAX_RENDER_LEAD_MS`): a playing preview renders the frame the playhead will have reached when
 * the picture appears, so the picture shown is the frame of the time shown beside it.
 */
export function createRenderLatency(weight = 0.25): { record(ms: number): void; get(): number } {
  let mean = 0;
  let seen = false;
  return {
    record(ms) {
      if (!Number.isFinite(ms) || ms < 0) return;
      mean = seen ? mean + weight * (ms - mean) : ms;
      seen = true;
    },
    get: () => Math.min(MAX_RENDER_LEAD_MS, mean),
  };
}

/** The frame the preview shows: the playhead capped at the last frame, as a frame index. */
export function previewFrameIndex({ playhead, lastFrameTime, fps }: { playhead: number; lastFrameTime: number; fps: { numerator: number; denominator: number } }): { time: number; index: number } {
  const time = Math.min(playhead, lastFrameTime);
  return { time, index: Math.floor(time / ticksPerFrame(fps)) };
}

/**
 * The size a playing preview draws at: the scene's displayed size in device pixels, never above
 * the project's canvas; null when that is the canvas size itself (or nothing is displayed yet).
 */
export function playingDrawSize({ canvasWidth, canvasHeight, shownWidth, shownHeight, pixelRatio }: { canvasWidth: number; canvasHeight: number; shownWidth: number; shownHeight: number; pixelRatio: number }): { width: number; height: number } | null {
  if (!(canvasWidth > 0 && canvasHeight > 0 && shownWidth > 0 && shownHeight > 0)) return null;
  const ratio = pixelRatio > 0 ? pixelRatio : 1;
  const scale = Math.max((shownWidth * ratio) / canvasWidth, (shownHeight * ratio) / canvasHeight);
  if (scale >= 1) return null;
  return { width: Math.max(1, Math.ceil(canvasWidth * scale)), height: Math.max(1, Math.ceil(canvasHeight * scale)) };
}
