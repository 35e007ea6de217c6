/**
 * The editor's one display-refresh loop: every part that works per frame (the playback clock, the
 * preview's render) listens to its `frame` event instead of asking the web view for frames itself.
 */

export interface FrameScheduler {
  /** `callback` gets true when the display asked for the frame, false when the fallback timer ran it. */
  request(callback: (fromDisplay: boolean) => void): number;
  cancel(handle: number): void;
  now(): number;
}

/** How long a frame may keep the loop waiting before a timer moves it on. */
export const FRAME_FALLBACK_MS = 100;

/**
 * Animation frames, each backed by a timer: a web view that paints slowly or not at all (a hidden or
 * covered window, a software renderer) still moves the playhead, stops at the end and answers agents
 * with the time that has passed. Whichever comes first runs the callback, once.
 */
export function createFrameScheduler(fallbackMs = FRAME_FALLBACK_MS): FrameScheduler {
  const pending = new Map<number, { frame: number | null; timer: ReturnType<typeof setTimeout> }>();
  let next = 1;
  const clear = (handle: number) => {
    const entry = pending.get(handle);
    if (!entry) return;
    pending.delete(handle);
    if (entry.frame !== null) cancelAnimationFrame(entry.frame);
    clearTimeout(entry.timer);
  };
  return {
    request: (callback) => {
      const handle = next++;
      const run = (fromDisplay: boolean) => {
        if (!pending.has(handle)) return;
        clear(handle);
        callback(fromDisplay);
      };
      const frame = typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => run(true)) : null;
      pending.set(handle, { frame, timer: setTimeout(() => run(false), frame === null ? 16 : fallbackMs) });
      return handle;
    },
    cancel: clear,
    now: () => (typeof performance !== 'undefined' ? performance.now() : Date.now()),
  };
}

/**
 * One frame: `now` is the scheduler's clock (ms) at its start, the same for every listener;
 * `fromDisplay` is false when the display gave no frame in time and the fallback timer ran it
 * (drawing then only takes time from the display's own frames, so renderers wait for the next).
 */
export interface FrameTick {
  now: number;
  fromDisplay: boolean;
}

export type FrameListener = (tick: FrameTick) => void;

/**
 * Listeners of the "clock" phase run before those of the "render" phase in every frame, so what is
 * drawn in a frame is the state of that frame: the playhead has moved before the preview renders.
 */
export type FramePhase = 'clock' | 'render';

export class FrameLoop {
  private readonly phases: Record<FramePhase, Set<FrameListener>> = { clock: new Set(), render: new Set() };
  private handle: number | null = null;
  private disposed = false;

  constructor(private readonly scheduler: FrameScheduler = createFrameScheduler()) {}

  /** The loop's clock (ms). */
  now(): number {
    return this.scheduler.now();
  }

  /**
   * Calls `listener` on every frame from the next one on; returns its disposer. The loop asks for
   * frames only while someone listens.
   */
  on(event: 'frame', listener: FrameListener, { phase = 'render' }: { phase?: FramePhase } = {}): () => void {
    if (this.disposed) return () => undefined;
    const set = this.phases[phase];
    set.add(listener);
    this.schedule();
    return () => {
      set.delete(listener);
      if (this.isIdle()) this.stop();
    };
  }

  /** Ends the loop for good: no frame runs after this. */
  dispose(): void {
    this.disposed = true;
    this.phases.clock.clear();
    this.phases.render.clear();
    this.stop();
  }

  private isIdle(): boolean {
    return this.phases.clock.size === 0 && this.phases.render.size === 0;
  }

  private schedule(): void {
    if (this.handle !== null || this.disposed || this.isIdle()) return;
    this.handle = this.scheduler.request((fromDisplay) => this.tick(fromDisplay));
  }

  private stop(): void {
    if (this.handle !== null) this.scheduler.cancel(this.handle);
    this.handle = null;
  }

  private tick(fromDisplay: boolean): void {
    this.handle = null;
    const tick: FrameTick = { now: this.scheduler.now(), fromDisplay };
    for (const phase of ['clock', 'render'] as const) {
      for (const listener of [...this.phases[phase]]) {
        if (!this.phases[phase].has(listener)) continue;
        try {
          listener(tick);
        } catch (error) {
          console.error('Frame listener failed:', error);
        }
      }
    }
    this.schedule();
  }
}
