// Live playback of the timeline's clips on Web Audio: clips starting within the next 2 s are opened
// on a 500 ms schedule and streamed buffer by buffer ahead of the playback clock, or played from a
// fully rendered buffer when they need a pitch-kept speed change or animated volume.
import { clampRetimeRate, getClipTimeAtSourceTime, getSourceTimeAtClipTime } from '@/model/retime/retime';
import { usesPitchPreservation } from '@/render/audio/render-audio';
import { buildAudioGainAutomation, hasAnimatedVolume } from '@/model/timeline/audio-state';
import type { AudioClipSource } from './candidates';

export const LOOK_AHEAD_SECONDS = 2;
export const SCHEDULE_INTERVAL_MS = 500;
export const QUEUE_AHEAD_SECONDS = 1;
export const QUEUE_POLL_MS = 100;
export const MAX_LATENCY_COMPENSATION = 0.25;
export const DROPS_BEFORE_COMPENSATION = 5;

/** One decoded buffer of a source and its start in source seconds. */
export interface SinkBuffer {
  readonly buffer: AudioBuffer;
  readonly timestamp: number;
}

/** Decoded buffers of one source file from a source time on. */
export interface SampleSink {
  buffers(fromSeconds: number): AsyncIterator<SinkBuffer, unknown>;
}

/** What the engine needs of the page; tests hand in fakes. */
export interface PlaybackPlatform {
  /** The sample sink of a clip's source, shared per source key; null when the file has no audio. */
  getSink(clip: AudioClipSource): Promise<SampleSink | null>;
  /** The clip's rendered buffer at the context's rate, cached per clip configuration; null when undecodable. */
  getPreparedBuffer(context: BaseAudioContext, clip: AudioClipSource): Promise<AudioBuffer | null>;
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  sleep(ms: number): Promise<void>;
}

/** Whether a clip plays from a rendered buffer rather than streamed buffers. */
export function needsPreparedPlayback(clip: AudioClipSource): boolean {
  return hasAnimatedVolume({ element: clip.timelineElement }) || usesPitchPreservation(clip.retime, clip.retime?.maintainPitch === true);
}

export class AudioPlaybackEngine {
  private generation = 0;
  private playing = false;
  private clips: ReadonlyArray<AudioClipSource> = [];
  private startTimeline = 0;
  private startContext = 0;
  private compensation = 0;
  private timer: unknown = null;
  private readonly scheduled = new Set<string>();
  private readonly iterators = new Map<string, AsyncIterator<SinkBuffer, unknown>>();
  private readonly queued = new Set<AudioScheduledSourceNode>();

  constructor(
    private readonly context: BaseAudioContext,
    private readonly output: AudioNode,
    private readonly platform: PlaybackPlatform,
  ) {}

  getGeneration(): number {
    return this.generation;
  }
  isPlaying(): boolean {
    return this.playing;
  }
  getLatencyCompensation(): number {
    return this.compensation;
  }
  getQueuedCount(): number {
    return this.queued.size;
  }

  /** Begins a new generation: everything older stops feeding audio at its next step. */
  beginGeneration(): number {
    this.stop();
    this.generation += 1;
    this.compensation = 0;
    return this.generation;
  }

  /** Starts playing `clips` with timeline second `t` at the context's current time. */
  start(generation: number, t: number, clips: ReadonlyArray<AudioClipSource>): void {
    if (generation !== this.generation) return;
    this.clips = clips;
    this.playing = true;
    this.startTimeline = t;
    this.startContext = this.context.currentTime;
    this.schedule();
    this.timer = this.platform.setInterval(() => this.schedule(), SCHEDULE_INTERVAL_MS);
  }

  /** Playback time in timeline seconds, from the context clock. */
  playbackTime(): number {
    return this.startTimeline + (this.context.currentTime - this.startContext);
  }

  stop(): void {
    this.playing = false;
    if (this.timer !== null) this.platform.clearInterval(this.timer);
    this.timer = null;
    for (const iterator of this.iterators.values()) void iterator.return?.().catch(() => {});
    this.iterators.clear();
    this.scheduled.clear();
    for (const node of this.queued) {
      try {
        node.stop();
      } catch {
        // never started or already stopped
      }
      node.disconnect();
    }
    this.queued.clear();
  }

  private live(generation: number): boolean {
    return this.playing && generation === this.generation;
  }

  /** The context time at which timeline second `t` sounds. */
  private contextTimeAt(t: number): number {
    return this.startContext + this.compensation + (t - this.startTimeline);
  }

  private schedule(): void {
    if (!this.playing) return;
    const now = this.playbackTime();
    const windowEnd = now + LOOK_AHEAD_SECONDS;
    for (const clip of this.clips) {
      if (clip.muted || this.scheduled.has(clip.id)) continue;
      if (clip.startTime + clip.duration <= now || clip.startTime > windowEnd) continue;
      this.scheduled.add(clip.id);
      const run = needsPreparedPlayback(clip) ? this.playPrepared(clip, now) : this.stream(clip, now, this.generation);
      run.catch((error) => console.warn('Audio clip playback failed:', error));
    }
  }

  private connectSource(buffer: AudioBuffer, clip: AudioClipSource, rate: number | null): { node: AudioBufferSourceNode; gain: GainNode } {
    const node = this.context.createBufferSource();
    node.buffer = buffer;
    if (rate !== null) node.playbackRate.value = rate;
    const gain = this.context.createGain();
    gain.gain.value = clip.volume;
    node.connect(gain);
    gain.connect(this.output);
    this.queued.add(node);
    node.onended = () => {
      node.disconnect();
      gain.disconnect();
      this.queued.delete(node);
    };
    return { node, gain };
  }

  private play(buffer: AudioBuffer, clip: AudioClipSource, rate: number | null, when: number, offset: number, endAt: number | null): void {
    const { node } = this.connectSource(buffer, clip, rate);
    node.start(when, offset);
    if (endAt !== null) node.stop(Math.max(when, endAt));
  }

  private async stream(clip: AudioClipSource, scheduledAt: number, generation: number): Promise<void> {
    const sink = await this.platform.getSink(clip);
    if (!sink || !this.live(generation)) return;
    const clipEnd = clip.startTime + clip.duration;
    const s = Math.max(scheduledAt, clip.startTime, this.playbackTime());
    if (s >= clipEnd) return;
    const rate = clip.retime ? clampRetimeRate(clip.retime.rate) : null;
    const iterator = sink.buffers(clip.trimStart + getSourceTimeAtClipTime(s - clip.startTime, clip.retime));
    this.iterators.set(clip.id, iterator);
    let drops = 0;
    try {
      for (;;) {
        const next = await iterator.next();
        if (next.done || !this.live(generation)) return;
        const { buffer, timestamp } = next.value;
        const timelineTime = clip.startTime + getClipTimeAtSourceTime(timestamp - clip.trimStart, clip.retime);
        if (timelineTime >= clipEnd) return;
        const speed = rate ?? 1;
        const length = buffer.duration / speed;
        // Audio decoded before the clip's start (the buffer holding the first sample) is skipped.
        const lead = Math.max(0, clip.startTime - timelineTime);
        const startAt = this.contextTimeAt(timelineTime + lead);
        const now = this.context.currentTime;
        // A buffer running past the clip's end is cut there.
        const endAt = timelineTime + length > clipEnd ? this.contextTimeAt(clipEnd) : null;
        if (startAt >= now) {
          this.play(buffer, clip, rate, startAt, lead * speed, endAt);
          drops = 0;
        } else {
          const offset = now - startAt + lead;
          if (offset < length) {
            this.play(buffer, clip, rate, now, offset * speed, endAt);
            drops = 0;
          } else if (++drops >= DROPS_BEFORE_COMPENSATION) {
            const raised = Math.max(this.compensation, Math.min(MAX_LATENCY_COMPENSATION, offset - lead + 0.01));
            if (raised - this.compensation > 0.001) this.compensation = raised;
            void iterator.return?.().catch(() => {});
            this.iterators.delete(clip.id);
            await this.stream(clip, this.playbackTime(), generation);
            return;
          }
        }
        while (timelineTime - this.playbackTime() >= QUEUE_AHEAD_SECONDS && this.playing) {
          await this.platform.sleep(QUEUE_POLL_MS);
        }
        if (generation !== this.generation) return;
      }
    } finally {
      if (this.iterators.get(clip.id) === iterator) this.iterators.delete(clip.id);
    }
  }

  private async playPrepared(clip: AudioClipSource, scheduledAt: number): Promise<void> {
    const generation = this.generation;
    const buffer = await this.platform.getPreparedBuffer(this.context, clip);
    if (!buffer || !this.live(generation)) return;
    const clipEnd = clip.startTime + clip.duration;
    const e = Math.max(scheduledAt, clip.startTime, this.playbackTime());
    if (e >= clipEnd) return;
    let startAt = this.contextTimeAt(e);
    let offset = e - clip.startTime;
    const now = this.context.currentTime;
    if (startAt < now) {
      offset += now - startAt;
      startAt = now;
    }
    const { node, gain } = this.connectSource(buffer, clip, null);
    gain.gain.setValueAtTime(clip.volume, startAt);
    if (hasAnimatedVolume({ element: clip.timelineElement })) {
      const points = buildAudioGainAutomation({
        element: clip.timelineElement,
        trackMuted: clip.trackMuted,
        fromLocalTime: offset,
        toLocalTime: clip.duration,
      });
      gain.gain.setValueAtTime(points[0].gain, startAt);
      for (const point of points.slice(1)) {
        const at = startAt + (point.localTime - offset);
        if (at < now) continue;
        gain.gain.linearRampToValueAtTime(point.gain, at);
      }
    }
    node.start(startAt, offset);
  }
}
