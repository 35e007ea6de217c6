/** Scrubbing the playhead (its handle or the ruler), click-to-seek on the ruler and rows, and box selection of elements from the rows' background. */
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import { getBookmarkSnapPoints, getElementEdgeSnapPoints, getKeyframeSnapPoints, type SnapPoint } from '@/model/timeline/snapping';
import type { ElementRef } from '@/model/timeline/types';
import { beyondThreshold, boxSelectElements, isClickGesture, mergeSelection, rectFromPoints, scrubTime, type Rect } from '@/model/timeline/view/gestures';
import { snapSeekMediaTime } from '@/base/wasm/media-time';
import { EdgeAutoScroller } from './auto-scroll';
import { contentPoint, Disposers, Listeners, SnappingGesture, type GestureContext } from './gesture-context';

export interface PlayheadContext extends GestureContext {
  ruler(): HTMLElement | null;
}

export class PlayheadController extends SnappingGesture {
  private scrubbing: { fromRuler: boolean; moved: boolean; lastX: number; time: number } | null = null;
  private readonly autoScroll: EdgeAutoScroller;

  constructor(private readonly ctx: PlayheadContext) {
    super();
    this.autoScroll = new EdgeAutoScroller(ctx, () => this.scrubbing && this.scrubTo(this.scrubbing.lastX, true));
  }

  isScrubbing(): boolean {
    return this.scrubbing !== null;
  }

  private snapPoints(): SnapPoint[] {
    const tracks = this.ctx.tracks();
    if (!tracks) return [];
    const bookmarks = this.ctx.editor.scenes.getActiveSceneOrNull()?.bookmarks ?? [];
    return [...getElementEdgeSnapPoints({ tracks }), ...getBookmarkSnapPoints({ bookmarks }), ...getKeyframeSnapPoints({ tracks })];
  }

  private scrubTo(clientX: number, snap: boolean): void {
    const ruler = this.ctx.ruler();
    if (!ruler || !this.scrubbing) return;
    const useSnap = snap && this.ctx.snappingEnabled() && !this.shift.held;
    const { editor } = this.ctx;
    const { time } = scrubTime({
      x: clientX - ruler.getBoundingClientRect().left,
      zoom: this.ctx.zoom(),
      duration: editor.timeline.getTotalDuration(),
      fps: this.ctx.fps(),
      snapPoints: useSnap ? this.snapPoints() : undefined,
    });
    this.scrubbing.lastX = clientX;
    this.scrubbing.time = time;
    editor.playback.seek({ time });
  }

  onPlayheadMouseDown(e: React.MouseEvent | MouseEvent): void {
    if (e.button !== 0) return;
    e.stopPropagation();
    e.preventDefault();
    this.start(e.clientX, false);
  }

  onRulerMouseDown(e: React.MouseEvent | MouseEvent): void {
    if (e.button !== 0) return;
    e.preventDefault();
    this.start(e.clientX, true);
  }

  private start(clientX: number, fromRuler: boolean): void {
    this.finish();
    this.scrubbing = { fromRuler, moved: false, lastX: clientX, time: 0 };
    this.ctx.editor.playback.setScrubbing({ isScrubbing: true });
    this.scrubTo(clientX, !fromRuler);
    this.gesture.listen(window, 'mousemove', (m) => {
      if (!this.scrubbing) return;
      this.scrubbing.moved = true;
      this.scrubTo(m.clientX, true);
      this.autoScroll.update(m.clientX);
    });
    this.gesture.listen(window, 'mouseup', (u) => this.release(u.clientX));
    this.listeners.notify();
  }

  private release(clientX: number): void {
    const s = this.scrubbing;
    if (!s) return;
    if (s.fromRuler && !s.moved) this.scrubTo(clientX, false);
    const time = this.scrubbing?.time ?? s.time;
    this.finish();
    this.ctx.editor.playback.seek({ time });
    this.ctx.saveViewState();
  }

  protected finish(): void {
    const was = this.scrubbing !== null;
    this.scrubbing = null;
    this.gesture.run();
    this.autoScroll.stop();
    if (!was) return;
    this.ctx.editor.playback.setScrubbing({ isScrubbing: false });
    this.listeners.notify();
  }
}

type SeekSource = 'ruler' | 'tracks';

/** Click-to-seek and the element box selection that starts from the same press on the rows' background. */
export class SeekController {
  private press: { source: SeekSource; x: number; y: number; at: number } | null = null;
  private box: { startX: number; startY: number; startClientX: number; startClientY: number; held: ReadonlyArray<ElementRef>; additive: boolean; active: boolean } | null = null;
  private boxJustEnded = false;
  /** The rectangle being drawn, in content coordinates, or null. */
  boxRect: Rect | null = null;
  private readonly gesture = new Disposers();
  private readonly listeners = new Listeners();
  subscribe = this.listeners.subscribe;

  constructor(private readonly ctx: PlayheadContext) {}

  onRulerMouseDown(e: React.MouseEvent | MouseEvent): void {
    if (e.button === 0) this.press = { source: 'ruler', x: e.clientX, y: e.clientY, at: performance.now() };
  }

  onTracksMouseDown(e: React.MouseEvent | MouseEvent): void {
    if (e.button !== 0) return;
    this.press = { source: 'tracks', x: e.clientX, y: e.clientY, at: performance.now() };
    const p = contentPoint(this.ctx, e.clientX, e.clientY);
    this.gesture.run();
    this.box = {
      startX: p.x,
      startY: p.y,
      startClientX: e.clientX,
      startClientY: e.clientY,
      held: [...this.ctx.editor.selection.getSelectedElements()],
      additive: e.shiftKey || e.ctrlKey || e.metaKey,
      active: false,
    };
    this.gesture.listen(document, 'mousemove', (m) => this.boxMove(m.clientX, m.clientY));
    this.gesture.listen(document, 'mouseup', () => this.boxEnd());
  }

  private boxMove(clientX: number, clientY: number): void {
    const b = this.box;
    if (!b) return;
    if (!b.active && !beyondThreshold(clientX - b.startClientX, clientY - b.startClientY)) return;
    b.active = true;
    const p = contentPoint(this.ctx, clientX, clientY);
    this.boxRect = rectFromPoints(b.startX, b.startY, p.x, p.y);
    const tracks = this.ctx.tracks();
    const rows = tracks ? getTracksInDisplayOrder(tracks) : [];
    const hits = boxSelectElements({ rows, rect: this.boxRect, zoom: this.ctx.zoom(), rowExtraHeight: (i) => this.ctx.rowExtraHeight(i) });
    const next = mergeSelection(b.held, hits, b.additive, (r) => r.elementId);
    const current = this.ctx.editor.selection.getSelectedElements();
    if (next.length !== current.length || next.some((r, i) => r.elementId !== current[i]?.elementId)) this.ctx.editor.selection.setSelectedElements({ elements: next });
    this.listeners.notify();
  }

  private boxEnd(): void {
    const wasActive = this.box?.active ?? false;
    this.box = null;
    this.boxRect = null;
    this.gesture.run();
    if (!wasActive) return;
    this.boxJustEnded = true;
    requestAnimationFrame(() => (this.boxJustEnded = false));
    this.listeners.notify();
  }

  onRulerClick(e: React.MouseEvent | MouseEvent): void {
    this.click(e, 'ruler');
  }

  onTracksClick(e: React.MouseEvent | MouseEvent): void {
    this.click(e, 'tracks');
  }

  private click(e: React.MouseEvent | MouseEvent, source: SeekSource): void {
    const press = this.press;
    this.press = null;
    if (!press || press.source !== source || this.boxJustEnded || this.box?.active) return;
    if (!isClickGesture(e.clientX - press.x, e.clientY - press.y, performance.now() - press.at)) return;
    if (e.target instanceof Element && e.target.closest('[data-timeline-playhead]')) return;
    const { editor } = this.ctx;
    editor.selection.clearSelection();
    const container = source === 'ruler' ? this.ctx.ruler() : this.ctx.content();
    if (!container) return;
    const duration = editor.timeline.getTotalDuration();
    const x = e.clientX - container.getBoundingClientRect().left;
    const raw = Math.round(Math.max(0, x / (50 * this.ctx.zoom())) * TICKS_PER_SECOND);
    const clamped = Math.min(duration, raw);
    const fps = this.ctx.fps();
    editor.playback.seek({ time: fps ? snapSeekMediaTime({ time: clamped, duration, fps }) : clamped });
    this.ctx.saveViewState();
  }

  destroy(): void {
    this.gesture.run();
    this.listeners.clear();
  }
}
