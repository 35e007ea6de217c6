/** Edge auto-scroll while a drag or scrub runs: every animation frame, near an edge of the rows' viewport, the view scrolls toward it. */
import { autoScrollSpeed } from '@/model/timeline/view/gestures';
import type { GestureContext } from './gesture-context';

export class EdgeAutoScroller {
  private frame: number | null = null;
  private clientX: number | null = null;

  constructor(
    private readonly ctx: GestureContext,
    /** Called after each scroll step so the gesture can re-run its move with the last pointer. */
    private readonly onScrolled: () => void,
  ) {}

  update(clientX: number): void {
    this.clientX = clientX;
    if (this.frame === null) this.frame = requestAnimationFrame(this.tick);
  }

  private tick = (): void => {
    this.frame = null;
    const el = this.ctx.scroller();
    if (!el || this.clientX === null) return;
    const rect = el.getBoundingClientRect();
    const max = Math.max(0, el.scrollWidth - el.clientWidth);
    const speed = autoScrollSpeed(this.clientX - rect.left, el.clientWidth, el.scrollLeft, max);
    if (speed === 0) return;
    this.ctx.scrollBy(speed);
    this.onScrolled();
    this.frame = requestAnimationFrame(this.tick);
  };

  stop(): void {
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    this.frame = null;
    this.clientX = null;
  }
}
