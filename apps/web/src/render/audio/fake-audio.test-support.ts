// A fake audio context, clock and sample sink for the playback tests: the context's time only moves
// when a test advances the clock, and every source start and gain event is recorded.
import type { AudioClipSource } from './candidates';
import type { PlaybackPlatform, SampleSink, SinkBuffer } from './playback-engine';

export class FakeParam {
  readonly events: Array<[string, number, number]> = [];
  constructor(public value: number) {}
  setValueAtTime(value: number, at: number) {
    this.events.push(['set', value, at]);
  }
  linearRampToValueAtTime(value: number, at: number) {
    this.events.push(['ramp', value, at]);
  }
}

class FakeNode {
  connect(): void {}
  disconnect(): void {}
}

export interface StartRecord {
  readonly clip: string;
  readonly when: number;
  readonly offset: number;
  readonly rate: number;
  readonly source: FakeSource;
  readonly gain: FakeParam;
}

export class FakeSource extends FakeNode {
  buffer: (AudioBuffer & { clip?: string; timestamp?: number }) | null = null;
  readonly playbackRate = new FakeParam(1);
  onended: (() => void) | null = null;
  stopped = false;
  gain: FakeParam | null = null;
  constructor(private readonly ctx: FakeContext) {
    super();
  }
  override connect(target?: unknown): void {
    if (target && (target as { gain?: FakeParam }).gain) this.gain = (target as { gain: FakeParam }).gain;
  }
  start(when = 0, offset = 0): void {
    this.ctx.starts.push({ clip: this.buffer?.clip ?? '?', when, offset, rate: this.playbackRate.value, source: this, gain: this.gain! });
  }
  stopAt: number | null = null;
  /** stop() now marks the source stopped; stop(when) only records the planned end. */
  stop(when?: number): void {
    if (when === undefined) this.stopped = true;
    else this.stopAt = when;
  }
}

export class FakeContext {
  currentTime = 0;
  state = 'running';
  readonly sampleRate = 48000;
  readonly destination = new FakeNode();
  readonly starts: StartRecord[] = [];
  createGain() {
    return Object.assign(new FakeNode(), { gain: new FakeParam(1) });
  }
  createBufferSource() {
    return new FakeSource(this);
  }
  createDynamicsCompressor() {
    const p = () => new FakeParam(0);
    return Object.assign(new FakeNode(), { threshold: p(), knee: p(), ratio: p(), attack: p(), release: p() });
  }
  close() {
    return Promise.resolve();
  }
}

/** A buffer of `duration` seconds tagged with its clip and source time. */
export function fakeBuffer(clip: string, duration: number, timestamp = 0): AudioBuffer {
  return { duration, length: Math.round(duration * 48000), sampleRate: 48000, numberOfChannels: 1, clip, timestamp } as unknown as AudioBuffer;
}

interface Timer {
  at: number;
  callback: () => void;
  every: number | null;
  id: number;
}

/** Timers and sleeps on the fake context's clock, plus sinks of fixed-length buffers. */
export class FakePlatform implements PlaybackPlatform {
  private timers: Timer[] = [];
  private nextId = 1;
  /** Seconds the clock jumps while each buffer is being decoded (slow decoding). */
  decodeLag = 0;
  readonly sinkRequests: Array<{ clip: string; from: number }> = [];
  cleared = 0;

  constructor(
    readonly ctx: FakeContext,
    private readonly bufferSeconds = 0.5,
    private readonly sourceSeconds = 60,
  ) {}

  async getSink(clip: AudioClipSource): Promise<SampleSink | null> {
    const step = this.bufferSeconds;
    const end = this.sourceSeconds;
    return {
      buffers: (from: number) => {
        this.sinkRequests.push({ clip: clip.id, from });
        let t = Math.floor(from / step + 1e-9) * step;
        const iterator: AsyncIterator<SinkBuffer, unknown> = {
          next: async () => {
            if (t >= end) return { done: true, value: undefined };
            this.ctx.currentTime += this.decodeLag;
            const value = { buffer: fakeBuffer(clip.id, step, t), timestamp: t };
            t += step;
            return { done: false, value };
          },
          return: async () => {
            t = end;
            return { done: true, value: undefined };
          },
        };
        return iterator;
      },
    };
  }

  async getPreparedBuffer(_context: BaseAudioContext, clip: AudioClipSource): Promise<AudioBuffer | null> {
    return fakeBuffer(clip.id, clip.duration);
  }

  setInterval(callback: () => void, ms: number): unknown {
    const timer = { at: this.ctx.currentTime + ms / 1000, callback, every: ms / 1000, id: this.nextId++ };
    this.timers.push(timer);
    return timer.id;
  }
  clearInterval(handle: unknown): void {
    this.timers = this.timers.filter((t) => t.id !== handle);
  }
  sleep(ms: number): Promise<void> {
    return new Promise((resolve) => this.timers.push({ at: this.ctx.currentTime + ms / 1000, callback: resolve, every: null, id: this.nextId++ }));
  }
  clear(): void {
    this.cleared += 1;
  }

  /** Moves the clock forward, running due timers in order and letting promises settle between them. */
  async advance(seconds: number): Promise<void> {
    const end = this.ctx.currentTime + seconds;
    await settle();
    for (;;) {
      const due = this.timers.filter((t) => t.at <= end + 1e-9).sort((a, b) => a.at - b.at)[0];
      if (!due) break;
      this.ctx.currentTime = Math.max(this.ctx.currentTime, due.at);
      if (due.every !== null) due.at += due.every;
      else this.timers = this.timers.filter((t) => t !== due);
      due.callback();
      await settle();
    }
    this.ctx.currentTime = Math.max(this.ctx.currentTime, end);
    await settle();
  }
}

export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setImmediate(resolve));
}
