/** Owns the timeline zoom of one panel: limits, buttons, ctrl+wheel accumulation and scroll anchoring. */
import {
  TIMELINE_ZOOM_ANCHOR_PLAYHEAD_THRESHOLD,
  TIMELINE_ZOOM_BUTTON_FACTOR,
  TIMELINE_ZOOM_MAX,
  timelineTimeToPixels,
  zoomToSlider,
} from './geometry';

export const WHEEL_LINE_PX = 16;
export const WHEEL_ZOOM_DELTA_CAP = 30;
export const WHEEL_ZOOM_DIVISOR = 300;

/** Zoom after one frame of accumulated ctrl+wheel delta. */
export function zoomFromWheelDelta(zoom: number, delta: number): number {
  const capped = Math.max(-WHEEL_ZOOM_DELTA_CAP, Math.min(WHEEL_ZOOM_DELTA_CAP, delta));
  return zoom * Math.exp(-capped / WHEEL_ZOOM_DIVISOR);
}

export interface AnchorState {
  /** Scroll position remembered when the zoom crossed above the threshold, or null. */
  readonly rememberedScroll: number | null;
}

/**
 * Scroll position after a zoom change: above the threshold the playhead keeps its distance to the
 * viewport's left edge; dropping back below restores the scroll held before the anchored stretch.
 */
export function anchorScrollAfterZoom(args: {
  previousZoom: number;
  nextZoom: number;
  minZoom: number;
  scrollLeft: number;
  maxScroll: number;
  playheadTicks: number;
  state: AnchorState;
}): { scrollLeft: number | null; state: AnchorState } {
  const { previousZoom, nextZoom, minZoom, scrollLeft, maxScroll, playheadTicks, state } = args;
  const s = zoomToSlider(nextZoom, minZoom);
  const sPrev = zoomToSlider(previousZoom, minZoom);
  const t = TIMELINE_ZOOM_ANCHOR_PLAYHEAD_THRESHOLD;
  if (s >= t) {
    const remembered = sPrev < t ? scrollLeft : state.rememberedScroll;
    const offset = timelineTimeToPixels(playheadTicks, previousZoom) - scrollLeft;
    const next = timelineTimeToPixels(playheadTicks, nextZoom) - offset;
    return { scrollLeft: Math.max(0, Math.min(Math.max(0, maxScroll), next)), state: { rememberedScroll: remembered } };
  }
  if (state.rememberedScroll !== null) return { scrollLeft: state.rememberedScroll, state: { rememberedScroll: null } };
  return { scrollLeft: null, state };
}

export interface ZoomControllerConfig {
  getScrollContainer(): HTMLElement | null;
  getPlayheadTime(): number;
  seek(time: number): void;
  writeViewState(view: { zoomLevel: number; scrollLeft: number; playheadTime: number }): void;
  requestFrame?: (cb: () => void) => number;
  cancelFrame?: (id: number) => void;
}

export class ZoomController {
  zoomLevel: number;
  private minZoom: number;
  private anchor: AnchorState = { rememberedScroll: null };
  private pendingWheel = 0;
  private frame: number | null = null;
  private listeners = new Set<() => void>();
  private initialScroll: number | null;
  private initialPlayhead: number | null;
  private unbind: Array<() => void> = [];

  constructor(
    private readonly config: ZoomControllerConfig,
    initial: { minZoom: number; view?: { zoomLevel: number; scrollLeft: number; playheadTime: number } | null },
  ) {
    this.minZoom = initial.minZoom;
    this.zoomLevel = initial.view ? this.clamp(initial.view.zoomLevel) : initial.minZoom;
    this.initialScroll = initial.view?.scrollLeft ?? null;
    this.initialPlayhead = initial.view?.playheadTime ?? null;
  }

  getMinZoom(): number {
    return this.minZoom;
  }

  private clamp(z: number): number {
    return Math.min(TIMELINE_ZOOM_MAX, Math.max(this.minZoom, Number.isFinite(z) ? z : this.minZoom));
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  setZoomLevel(value: number | ((z: number) => number)): void {
    const next = this.clamp(typeof value === 'function' ? value(this.zoomLevel) : value);
    if (next === this.zoomLevel) return;
    const previous = this.zoomLevel;
    this.zoomLevel = next;
    this.listeners.forEach((l) => l());
    this.applyZoomLayout(previous);
  }

  zoomIn(): void {
    this.setZoomLevel((z) => Math.min(TIMELINE_ZOOM_MAX, z * TIMELINE_ZOOM_BUTTON_FACTOR));
  }

  zoomOut(): void {
    this.setZoomLevel((z) => Math.max(this.minZoom, z / TIMELINE_ZOOM_BUTTON_FACTOR));
  }

  /** The minimum follows duration and measured width; the zoom is raised to it when it falls below. */
  reconcileInitialAndMinZoom(minZoom: number): void {
    this.minZoom = Math.min(TIMELINE_ZOOM_MAX, minZoom);
    if (this.zoomLevel < this.minZoom) this.setZoomLevel(this.minZoom);
  }

  /** Applies anchoring for a zoom change; the panel's new width must already be laid out (called before paint). */
  applyZoomLayout(previousZoom: number): void {
    const el = this.config.getScrollContainer();
    if (!el) return;
    const apply = () => {
      const result = anchorScrollAfterZoom({
        previousZoom,
        nextZoom: this.zoomLevel,
        minZoom: this.minZoom,
        scrollLeft: el.scrollLeft,
        maxScroll: el.scrollWidth - el.clientWidth,
        playheadTicks: this.config.getPlayheadTime(),
        state: this.anchor,
      });
      this.anchor = result.state;
      if (result.scrollLeft !== null) el.scrollLeft = result.scrollLeft;
      this.saveScrollPosition();
    };
    this.pendingLayout = apply;
  }

  /** Set by a zoom change and run by the panel once the new width is in the DOM. */
  pendingLayout: (() => void) | null = null;

  flushLayout(): void {
    const run = this.pendingLayout;
    this.pendingLayout = null;
    run?.();
  }

  saveScrollPosition(): void {
    const el = this.config.getScrollContainer();
    this.config.writeViewState({ zoomLevel: this.zoomLevel, scrollLeft: el?.scrollLeft ?? 0, playheadTime: this.config.getPlayheadTime() });
  }

  /** Ctrl/Cmd+wheel: accumulate the vertical delta and apply it once per animation frame. */
  handleWheel(event: Pick<WheelEvent, 'deltaY' | 'deltaMode'>): void {
    this.pendingWheel += event.deltaMode === 1 ? event.deltaY * WHEEL_LINE_PX : event.deltaY;
    if (this.frame !== null) return;
    const request = this.config.requestFrame ?? ((cb) => requestAnimationFrame(cb));
    this.frame = request(() => {
      this.frame = null;
      const delta = this.pendingWheel;
      this.pendingWheel = 0;
      this.setZoomLevel((z) => zoomFromWheelDelta(z, delta));
    });
  }

  restoreInitialScrollIfNeeded(): void {
    const el = this.config.getScrollContainer();
    if (this.initialScroll === null || !el || el.scrollWidth <= el.clientWidth) return;
    el.scrollLeft = this.initialScroll;
    this.initialScroll = null;
  }

  restoreInitialPlayheadIfNeeded(): void {
    if (this.initialPlayhead === null) return;
    const time = this.initialPlayhead;
    this.initialPlayhead = null;
    this.config.seek(time);
  }

  /** Keeps the browser's page zoom off for ctrl+wheel inside the timeline. */
  bindPreventBrowserZoom(root: HTMLElement): void {
    const onWheel = (e: WheelEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.target instanceof Node && root.contains(e.target)) e.preventDefault();
    };
    document.addEventListener('wheel', onWheel, { passive: false });
    this.unbind.push(() => document.removeEventListener('wheel', onWheel));
  }

  destroy(): void {
    if (this.frame !== null) (this.config.cancelFrame ?? cancelAnimationFrame)(this.frame);
    this.frame = null;
    this.unbind.forEach((u) => u());
    this.unbind = [];
    this.listeners.clear();
  }
}
