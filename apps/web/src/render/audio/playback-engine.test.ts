import { beforeEach, describe, expect, it } from 'vitest';
import type { ElementAnimations } from '@/model/animation/types';
import type { TimelineElement } from '@/model/timeline/types';
import type { AudioClipSource } from './candidates';
import { FakeContext, FakePlatform } from './fake-audio.test-support';
import { AudioPlaybackEngine } from './playback-engine';

const S = 120000;
function clip(id: string, startTime: number, duration: number, extra: Partial<AudioClipSource> = {}, animations?: ElementAnimations): AudioClipSource {
  const timelineElement = { id, params: {}, animations, duration: duration * S } as unknown as TimelineElement;
  return { timelineElement, id, sourceKey: `src-${id}`, file: new Blob(), startTime, duration, trimStart: 0, trimEnd: 0, volume: 1, muted: false, trackMuted: false, ...extra };
}
const round = (v: number) => Math.round(v * 1000) / 1000;

describe('audio playback engine', () => {
  let ctx: FakeContext;
  let platform: FakePlatform;
  let engine: AudioPlaybackEngine;
  const play = (t: number, clips: AudioClipSource[]) => engine.start(engine.beginGeneration(), t, clips);
  const starts = (id?: string) => ctx.starts.filter((s) => !id || s.clip === id).map((s) => [round(s.when), round(s.offset)]);

  beforeEach(() => {
    ctx = new FakeContext();
    ctx.currentTime = 10;
    platform = new FakePlatform(ctx);
    engine = new AudioPlaybackEngine(ctx as unknown as BaseAudioContext, ctx.createGain() as unknown as AudioNode, platform);
  });

  it('streams buffers ahead of the clock, keeping about a second queued', async () => {
    play(0, [clip('a', 0, 30, { trimStart: 1, volume: 0.5 })]);
    await platform.advance(0);
    expect(platform.sinkRequests).toEqual([{ clip: 'a', from: 1 }]);
    expect(starts('a')).toEqual([[10, 0], [10.5, 0], [11, 0]]);
    expect(ctx.starts[0].gain.value).toBe(0.5);
    await platform.advance(0.5);
    expect(starts('a').at(-1)).toEqual([11.5, 0]);
    expect(starts('a').length).toBeLessThanOrEqual(5);
  });

  it('starts a clip that begins 3 s after the playhead on time, from a later pass', async () => {
    play(4, [clip('late', 7, 2)]);
    await platform.advance(0.4);
    expect(starts('late')).toEqual([]);
    await platform.advance(0.7);
    expect(starts('late')[0]).toEqual([13, 0]);
  });

  it('plays a slightly late buffer from its offset and skips audio before the clip start', async () => {
    platform.decodeLag = 0.2;
    play(0, [clip('a', 0, 5)]);
    await platform.advance(0);
    expect(starts('a')[0]).toEqual([10.2, 0.2]);
    engine.stop();
    ctx.starts.length = 0;
    platform.decodeLag = 0;
    // The buffer holding source second 0.25 starts at 0; its first quarter second lies before the clip.
    const t0 = ctx.currentTime;
    play(0, [clip('b', 2, 5, { trimStart: 0.25 })]);
    await platform.advance(0);
    expect(starts('b')[0]).toEqual([round(t0 + 2), 0.25]);
    // A clip ending inside a buffer cuts that buffer at its end.
    play(0, [clip('c', 0, 0.75)]);
    const t1 = ctx.currentTime;
    await platform.advance(0);
    const cut = ctx.starts.filter((s) => s.clip === 'c');
    expect(cut.map((s) => s.source.stopAt)).toEqual([null, t1 + 0.75]);
  });

  it('raises the latency compensation after 5 dropped buffers and restarts the clip', async () => {
    platform.decodeLag = 0.6;
    play(0, [clip('a', 0, 20)]);
    await platform.advance(0);
    expect(engine.getLatencyCompensation()).toBe(0.25);
    expect(platform.sinkRequests.length).toBeGreaterThanOrEqual(2);
    expect(platform.sinkRequests[1].from).toBeGreaterThan(2.5);
    expect(engine.getGeneration()).toBe(1);
  });

  it('plays prepared clips with gain ramps for volume keyframes and a plain playback rate for retime', async () => {
    const ramp: ElementAnimations = {
      volume: { keys: [{ id: 'k', time: 0, value: -60, segmentToNext: 'linear' }, { id: 'l', time: 1 * S, value: 0, segmentToNext: 'linear' }] },
    };
    play(0.5, [clip('keyed', 0, 1, { volume: 0.001 }, ramp), clip('fast', 0, 2, { retime: { rate: 2 } })]);
    await platform.advance(0);
    const keyed = ctx.starts.find((s) => s.clip === 'keyed')!;
    expect([keyed.when, keyed.offset]).toEqual([10, 0.5]);
    const ramps = keyed.gain.events.filter((e) => e[0] === 'ramp');
    expect(ramps).toHaveLength(30);
    expect(ramps[0][2]).toBeCloseTo(10 + 1 / 60, 9);
    expect(ramps.at(-1)![1]).toBeCloseTo(1, 6);
    expect(ramps.at(-1)![2]).toBeCloseTo(10.5, 9);
    const fast = ctx.starts.filter((s) => s.clip === 'fast');
    expect(fast[0].rate).toBe(2);
    expect(platform.sinkRequests.find((r) => r.clip === 'fast')!.from).toBeCloseTo(1, 9);
    // Source buffers of 0.5 s last 0.25 s on the timeline at speed 2.
    expect(fast.slice(0, 3).map((s) => round(s.when))).toEqual([10, 10.25, 10.5]);
  });

  it('skips muted and finished clips and stops every source on stop', async () => {
    play(5, [clip('muted', 4, 5, { muted: true }), clip('done', 0, 5), clip('on', 4, 5)]);
    await platform.advance(0);
    expect(new Set(ctx.starts.map((s) => s.clip))).toEqual(new Set(['on']));
    const sources = ctx.starts.map((s) => s.source);
    engine.stop();
    expect(sources.every((s) => s.stopped)).toBe(true);
    expect(engine.getQueuedCount()).toBe(0);
    await platform.advance(2);
    expect(ctx.starts).toHaveLength(sources.length);
  });
});
