import type { EditorCore } from '@/editor/core/editor-core';
import { Emitter } from '@/editor/core/emitter';
import type { FrameTick } from './frame-loop';
import { roundFrameTime, TICKS_PER_SECOND, type MediaTime } from '@/base/wasm/media-time';

type TimeListener = (time: MediaTime) => void;

/** The playhead and its clock: while playing, the editor's frame loop moves the time on each frame. */
export class PlaybackManager extends Emitter {
  private playing = false;
  private currentTime: MediaTime = 0;
  private volume = 1;
  private muted = false;
  private previousVolume = 1;
  private scrubbing = false;
  private stopFrames: (() => void) | null = null;
  private startWallClock = 0;
  private startTime: MediaTime = 0;
  private readonly updateListeners = new Set<TimeListener>();
  private readonly seekListeners = new Set<TimeListener>();
  private readonly endListeners = new Set<TimeListener>();
  private bound = false;

  constructor(private readonly editor: EditorCore) {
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
    this.startWallClock = this.editor.frames.now();
    this.startTime = this.currentTime;
    this.stopFrames ??= this.editor.frames.on('frame', (tick) => this.tick(tick), { phase: 'clock' });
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
      this.startWallClock = this.editor.frames.now();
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

  private stopLoop(): void {
    this.playing = false;
    this.stopFrames?.();
    this.stopFrames = null;
  }

  private tick({ now }: FrameTick): void {
    if (!this.playing) return;
    const elapsedSeconds = (now - this.startWallClock) / 1000;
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
    if (time === this.currentTime) return;
    this.currentTime = time;
    this.emit(this.updateListeners, time);
  }
}
