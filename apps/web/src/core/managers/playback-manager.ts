import type { EditorCore } from '@/core/editor-core';
import { Emitter } from '@/core/emitter';
import { roundFrameTime, TICKS_PER_SECOND, type MediaTime } from '@/wasm/media-time';

type TimeListener = (time: MediaTime) => void;

export interface FrameScheduler {
  request(callback: () => void): number;
  cancel(handle: number): void;
  now(): number;
}

/** How long a frame may keep the clock waiting before a timer moves it on. */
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
      const run = () => {
        if (!pending.has(handle)) return;
        clear(handle);
        callback();
      };
      const frame = typeof requestAnimationFrame === 'function' ? requestAnimationFrame(run) : null;
      pending.set(handle, { frame, timer: setTimeout(run, frame === null ? 16 : fallbackMs) });
      return handle;
    },
    cancel: clear,
    now: () => (typeof performance !== 'undefined' ? performance.now() : Date.now()),
  };
}

const defaultScheduler: FrameScheduler = createFrameScheduler();

export class PlaybackManager extends Emitter {
  private playing = false;
  private currentTime: MediaTime = 0;
  private volume = 1;
  private muted = false;
  private previousVolume = 1;
  private scrubbing = false;
  private frameHandle: number | null = null;
  private startWallClock = 0;
  private startTime: MediaTime = 0;
  private readonly updateListeners = new Set<TimeListener>();
  private readonly seekListeners = new Set<TimeListener>();
  private readonly endListeners = new Set<TimeListener>();
  private bound = false;

  constructor(
    private readonly editor: EditorCore,
    private readonly scheduler: FrameScheduler = defaultScheduler,
  ) {
    super();
  }

  /** Keeps the playhead inside the timeline as it changes. */
  bindToTimeline(): void {
    if (this.bound) return;
    this.bound = true;
    const onChange = () => {
      const total = this.editor.timeline.getTotalDuration();
      const clamped = Math.min(Math.max(this.currentTime, 0), total);
      const wasPlaying = this.playing;
      if (this.playing && clamped >= total) this.stopLoop();
      if (clamped !== this.currentTime) {
        this.currentTime = clamped;
        this.notify();
        this.emit(this.seekListeners, clamped);
      } else if (wasPlaying && !this.playing) {
        this.notify();
      }
    };
    this.editor.timeline.subscribe(onChange);
    this.editor.scenes.subscribe(onChange);
  }

  play(): void {
    const total = this.editor.timeline.getTotalDuration();
    if (total <= 0) return;
    if (this.currentTime >= total) this.seek({ time: 0 });
    this.playing = true;
    this.startWallClock = this.scheduler.now();
    this.startTime = this.currentTime;
    this.scheduleFrame();
    this.notify();
  }

  pause(): void {
    if (!this.playing) return;
    this.stopLoop();
    this.notify();
  }

  toggle(): void {
    if (this.playing) this.pause();
    else this.play();
  }

  seek({ time }: { time: MediaTime }): void {
    const total = this.editor.timeline.getTotalDuration();
    this.currentTime = Math.min(Math.max(time, 0), total);
    if (this.playing) {
      this.startWallClock = this.scheduler.now();
      this.startTime = this.currentTime;
    }
    this.notify();
    this.emit(this.seekListeners, this.currentTime);
  }

  setVolume({ volume }: { volume: number }): void {
    this.volume = Math.min(Math.max(volume, 0), 1);
    this.muted = this.volume === 0;
    if (this.volume !== 0) this.previousVolume = this.volume;
    this.notify();
  }

  mute(): void {
    if (this.volume !== 0) this.previousVolume = this.volume;
    this.volume = 0;
    this.muted = true;
    this.notify();
  }

  unmute(): void {
    this.volume = this.previousVolume;
    this.muted = false;
    this.notify();
  }

  toggleMute(): void {
    if (this.muted) this.unmute();
    else this.mute();
  }

  setScrubbing({ isScrubbing }: { isScrubbing: boolean }): void {
    this.scrubbing = isScrubbing;
    this.notify();
  }

  getIsScrubbing(): boolean {
    return this.scrubbing;
  }
  getIsPlaying(): boolean {
    return this.playing;
  }
  getCurrentTime(): MediaTime {
    return this.currentTime;
  }
  getVolume(): number {
    return this.volume;
  }
  isMuted(): boolean {
    return this.muted;
  }

  onUpdate(listener: TimeListener): () => void {
    return this.listen(this.updateListeners, listener);
  }
  onSeek(listener: TimeListener): () => void {
    return this.listen(this.seekListeners, listener);
  }
  onEnded(listener: TimeListener): () => void {
    return this.listen(this.endListeners, listener);
  }

  private listen(set: Set<TimeListener>, listener: TimeListener): () => void {
    set.add(listener);
    return () => {
      set.delete(listener);
    };
  }

  private emit(set: Set<TimeListener>, time: MediaTime): void {
    for (const listener of [...set]) {
      try {
        listener(time);
      } catch (error) {
        console.error('Playback listener failed:', error);
      }
    }
  }

  private scheduleFrame(): void {
    this.frameHandle = this.scheduler.request(() => this.tick());
  }

  private stopLoop(): void {
    this.playing = false;
    if (this.frameHandle !== null) this.scheduler.cancel(this.frameHandle);
    this.frameHandle = null;
  }

  private tick(): void {
    this.frameHandle = null;
    if (!this.playing) return;
    const elapsedSeconds = (this.scheduler.now() - this.startWallClock) / 1000;
    let time = this.startTime + Math.round(elapsedSeconds * TICKS_PER_SECOND);
    const fps = this.editor.project.getActiveOrNull()?.settings.fps;
    if (fps) time = roundFrameTime({ time, fps });
    const total = this.editor.timeline.getTotalDuration();
    if (time >= total) {
      this.stopLoop();
      this.currentTime = total;
      this.notify();
      this.emit(this.seekListeners, total);
      this.emit(this.endListeners, total);
      return;
    }
    this.currentTime = time;
    this.emit(this.updateListeners, time);
    this.scheduleFrame();
  }
}
