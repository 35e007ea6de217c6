import { describe, expect, it } from 'vitest';
import type { ElementAnimations } from '@/model/animation/types';
import { getBarFractionFromOutputAmplitude, getDbFromLinePos, getLinePosFromDb } from './audio-display';
import {
  buildAudioGainAutomation,
  buildWaveformGainSamples,
  clampDb,
  dBToLinear,
  hasAnimatedVolume,
  resolveEffectiveAudioGain,
} from './audio-state';

const S = 120000;
const volumeRamp: ElementAnimations = {
  volume: {
    keys: [
      { id: 'a', time: 0, value: -60, segmentToNext: 'linear' },
      { id: 'b', time: 2 * S, value: 0, segmentToNext: 'linear' },
    ],
  },
};
const element = (params: Record<string, number | boolean | string>, animations?: ElementAnimations) => ({
  params,
  animations,
  duration: 2 * S,
});

describe('gain model', () => {
  it.each([
    ['0 dB is unity', { volume: 0 }, false, 1],
    ['+20 dB is 10', { volume: 20 }, false, 10],
    ['−60 dB is 0.001', { volume: -60 }, false, 0.001],
    ['beyond the range is clamped', { volume: 40 }, false, 10],
    ['a non-number volume counts as 0 dB', { volume: 'loud' }, false, 1],
    ['a muted element is silent', { volume: 0, muted: true }, false, 0],
    ['"muted" must be exactly true', { volume: 0, muted: 'true' }, false, 1],
    ['a muted track is silent', { volume: 6 }, true, 0],
  ])('%s', (_name, params, trackMuted, gain) => {
    expect(resolveEffectiveAudioGain({ element: element(params), trackMuted, localTime: 0 })).toBeCloseTo(gain, 9);
  });

  it('clamps and converts levels', () => {
    expect(clampDb(Number.NaN)).toBe(0);
    expect(clampDb(-Infinity)).toBe(0);
    expect(dBToLinear(-6)).toBeCloseTo(0.501187, 5);
  });

  it('reads volume keyframes at the local time', () => {
    const e = element({ volume: 0 }, volumeRamp);
    expect(hasAnimatedVolume({ element: e })).toBe(true);
    expect(hasAnimatedVolume({ element: element({ volume: 0 }) })).toBe(false);
    expect(resolveEffectiveAudioGain({ element: e, localTime: 0 })).toBeCloseTo(0.001, 9);
    expect(resolveEffectiveAudioGain({ element: e, localTime: 1 })).toBeCloseTo(dBToLinear(-30), 9);
    expect(resolveEffectiveAudioGain({ element: e, localTime: 5 })).toBeCloseTo(1, 9);
  });

  it('samples waveform gains at slice centres', () => {
    const gains = buildWaveformGainSamples({ element: element({ volume: 0 }, volumeRamp), count: 4 });
    expect(gains.map((g) => 20 * Math.log10(g))).toEqual([-52.5, -37.5, -22.5, -7.5].map((v) => expect.closeTo(v, 6)));
  });

  it('builds automation in steps with a final point exactly at the end', () => {
    const e = element({ volume: 0 }, volumeRamp);
    const points = buildAudioGainAutomation({ element: e, fromLocalTime: -1, toLocalTime: 0.05, stepSeconds: 0.02 });
    expect(points.map((p) => p.localTime)).toEqual([0, 0.02, 0.04, 0.05].map((v) => expect.closeTo(v, 9)));
    expect(points[3].gain).toBeCloseTo(dBToLinear(-60 + 60 * (0.05 / 2)), 9);
    expect(buildAudioGainAutomation({ element: e, fromLocalTime: 0, toLocalTime: 1 / 30, stepSeconds: 0 })).toHaveLength(3);
    expect(buildAudioGainAutomation({ element: e, fromLocalTime: 1, toLocalTime: 0.5 })).toEqual([
      { localTime: 1, gain: expect.closeTo(dBToLinear(-30), 9) },
    ]);
    expect(buildAudioGainAutomation({ element: e, trackMuted: true, fromLocalTime: 0, toLocalTime: 0.01 }).every((p) => p.gain === 0)).toBe(true);
  });
});

describe('display mapping', () => {
  it.each([
    [20, 0],
    [0, 68.4],
    [-60, 100],
  ])('a volume of %s dB sits at about %s %%', (db, percent) => {
    expect(getLinePosFromDb({ db })).toBeCloseTo(percent, 1);
  });

  it('inverts line positions back to dB', () => {
    expect(getDbFromLinePos({ percent: 50 })).toBeCloseTo(8, 0);
    for (const db of [-60, -24, -6, 0, 6, 20]) expect(getDbFromLinePos({ percent: getLinePosFromDb({ db }) })).toBeCloseTo(db, 6);
    expect(getDbFromLinePos({ percent: -10 })).toBe(20);
    expect(getDbFromLinePos({ percent: 250 })).toBeCloseTo(-60, 9);
  });

  it.each([
    [1, 1],
    [0.1, 0.354],
    [2, 1],
    [0.01, 0],
    [0, 0],
    [-1, 0],
    [Number.NaN, 0],
  ])('an output amplitude of %s fills %s of the bar', (outputAmplitude, fraction) => {
    expect(getBarFractionFromOutputAmplitude({ outputAmplitude })).toBeCloseTo(fraction, 3);
  });
});
