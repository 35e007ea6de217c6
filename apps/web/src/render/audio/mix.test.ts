import { describe, expect, it } from 'vitest';
import type { ElementAnimations } from '@/model/animation/types';
import type { TimelineElement } from '@/model/timeline/types';
import type { AudioBufferLike } from './context';
import { mixElementInto, type CollectedAudioElement } from './mix';

const S = 120000;
const buffer = (channels: number[][], sampleRate = 10): AudioBufferLike => ({
  numberOfChannels: channels.length,
  length: channels[0]?.length ?? 0,
  sampleRate,
  getChannelData: (c) => Float32Array.from(channels[c]),
});
const element = (animations?: ElementAnimations) => ({ params: {}, animations, duration: 1 * S }) as unknown as TimelineElement;
const clip = (over: Partial<CollectedAudioElement>): CollectedAudioElement => ({
  timelineElement: element(),
  buffer: buffer([[1, 2, 3, 4]]),
  startTime: 0,
  duration: 0.4,
  trimStart: 0,
  trimEnd: 0,
  volume: 1,
  muted: false,
  ...over,
});
const mix = (length: number, rate: number, ...clips: CollectedAudioElement[]) => {
  const out = [new Float32Array(length), new Float32Array(length)];
  for (const c of clips) mixElementInto(out, rate, c);
  return out.map((ch) => Array.from(ch, (v) => Math.round(v * 1000) / 1000));
};

describe('mix loop', () => {
  it.each([
    ['places a mono clip on both sides at its start', clip({ startTime: 0.2 }), 8, 10, [0, 0, 1, 2, 3, 4, 0, 0]],
    ['applies the trim start', clip({ trimStart: 0.1, duration: 0.3 }), 4, 10, [2, 3, 4, 0]],
    ['scales by the volume', clip({ volume: 0.5 }), 4, 10, [0.5, 1, 1.5, 2]],
    ['stops at the end of the output', clip({ startTime: 0.2 }), 3, 10, [0, 0, 1]],
    ['stops at the end of the source', clip({ duration: 1 }), 6, 10, [1, 2, 3, 4, 0, 0]],
    ['interpolates when the output rate is higher', clip({ duration: 0.2 }), 4, 20, [1, 1.5, 2, 2.5]],
    ['reads twice as fast at speed 2', clip({ duration: 0.2, retime: { rate: 2 } }), 3, 10, [1, 3, 0]],
    ['reads half as fast at speed 0.5, interpolating', clip({ duration: 0.6, retime: { rate: 0.5 } }), 6, 10, [1, 1.5, 2, 2.5, 3, 3.5]],
    ['treats an invalid speed as 1', clip({ retime: { rate: -3 } }), 4, 10, [1, 2, 3, 4]],
  ])('%s', (_name, c, length, rate, expected) => {
    const [left, right] = mix(length, rate, c);
    expect(left).toEqual(expected);
    expect(right).toEqual(expected);
  });

  it('maps stereo channels one to one and adds overlapping clips', () => {
    const stereo = clip({ buffer: buffer([[1, 1, 1, 1], [-1, -1, -1, -1]]) });
    const other = clip({ startTime: 0.2, volume: 2 });
    expect(mix(4, 10, stereo, other)).toEqual([
      [1, 1, 3, 5],
      [-1, -1, 1, 3],
    ]);
  });

  it('follows volume keyframes across the clip', () => {
    const ramp: ElementAnimations = {
      volume: {
        keys: [
          { id: 'a', time: 0, value: -60, segmentToNext: 'linear' },
          { id: 'b', time: 1 * S, value: 0, segmentToNext: 'linear' },
        ],
      },
    };
    const ones = buffer([new Array(1000).fill(1)], 1000);
    const [left] = mix(1000, 1000, clip({ timelineElement: element(ramp), buffer: ones, duration: 1, volume: 0.001 }));
    expect(left[0]).toBeCloseTo(0.001, 3);
    expect(left[500]).toBeCloseTo(10 ** (-30 / 20), 3);
    expect(left[999]).toBeCloseTo(10 ** (-0.06 / 20), 3);
  });
});
