import { describe, expect, it } from 'vitest';
import { resampleRetimed, stretchKeepingPitch, usesPitchPreservation } from './render-audio';

const source = (data: number[], sampleRate = 10) => ({
  numberOfChannels: 1,
  length: data.length,
  sampleRate,
  getChannelData: () => Float32Array.from(data),
});

/** Frequency from upward zero crossings, in cycles per sample × rate. */
function dominantFrequency(samples: Float32Array, rate: number): number {
  const crossings: number[] = [];
  for (let i = 1; i < samples.length; i += 1) if (samples[i - 1] < 0 && samples[i] >= 0) crossings.push(i);
  return ((crossings.length - 1) * rate) / (crossings[crossings.length - 1] - crossings[0]);
}

describe('retimed audio', () => {
  it.each([
    [{ rate: 2, maintainPitch: true }, true, true],
    [{ rate: 1, maintainPitch: true }, true, false],
    [{ rate: 2 }, false, false],
    [null, true, false],
  ])('pitch preservation for %j (asked %s) is %s', (retime, asked, expected) => {
    expect(usesPitchPreservation(retime, asked)).toBe(expected);
  });

  it('resamples with the speed, reading the first sample before the start and silence past the end', () => {
    const data = [0, 1, 2, 3, 4];
    expect(Array.from(resampleRetimed(source(data), 0.1, 0.3, 2, 10)[0])).toEqual([1, 3, 0]);
    expect(Array.from(resampleRetimed(source(data), 0, 0.4, 0.5, 10)[0])).toEqual([0, 0.5, 1, 1.5]);
    expect(Array.from(resampleRetimed(source(data), -1, 0.1, 1, 10)[0])).toEqual([0]);
    expect(resampleRetimed(source(data), 0, 0, 1, 10)[0]).toHaveLength(1);
  });

  it('stretches to exactly the asked length and keeps the pitch', () => {
    const rate = 8000;
    const tone = Float32Array.from({ length: rate * 2 }, (_, i) => Math.sin((2 * Math.PI * 440 * i) / rate));
    for (const tempo of [0.5, 2]) {
      const frames = Math.round((tone.length / tempo));
      const [out] = stretchKeepingPitch([tone], tempo, frames);
      expect(out).toHaveLength(frames);
      const body = out.subarray(Math.floor(frames * 0.1), Math.floor(frames * 0.8));
      expect(Math.abs(dominantFrequency(body, rate) - 440) / 440).toBeLessThan(0.02);
    }
  });
});
