import { describe, expect, it } from 'vitest';
import {
  applyRetimeToElement,
  clampRetimeRate,
  getClipTimeAtSourceTime,
  getSourceTimeAtClipTime,
  getTimelineDurationForSourceSpan,
  shouldMaintainPitch,
  splitRetimeAtClipTime,
} from '@/model/retime/retime';
import {
  buildSpeedRetime,
  formatSpeed,
  getChangePitchSwitch,
  parseSpeedInput,
  parseSpeedOnCommit,
  scrubSpeed,
} from '@/model/speed/speed-settings';
import { buildElementFromMedia } from '@/model/timeline/builders';
import type { VideoElement } from '@/model/timeline/types';
import { evaluateMathExpression, snapToStep } from '@/base/utils/math';

const S = 120000;

describe('retime conversions', () => {
  it.each([
    [Number.NaN, 1],
    [0, 1],
    [-2, 1],
    [Number.POSITIVE_INFINITY, 1],
    [0.001, 0.01],
    [7, 5],
    [2.5, 2.5],
  ])('clampRetimeRate(%s) = %s', (rate, expected) => {
    expect(clampRetimeRate(rate)).toBe(expected);
  });

  it.each([0.25, 0.5, 1, 1.5, 2, 5])('round-trips clip and source time at speed %s', (rate) => {
    const retime = { rate };
    for (const clip of [0, 1, 3 * S, 7.5 * S]) {
      expect(getClipTimeAtSourceTime(getSourceTimeAtClipTime(clip, retime), retime)).toBeCloseTo(clip, 6);
    }
    expect(getSourceTimeAtClipTime(S, retime)).toBeCloseTo(S * rate);
    expect(getTimelineDurationForSourceSpan(10 * S, retime)).toBeCloseTo((10 * S) / rate);
  });

  it('treats a missing retime as speed 1 and a non-positive span as no duration', () => {
    expect(getSourceTimeAtClipTime(5, undefined)).toBe(5);
    expect(getTimelineDurationForSourceSpan(-5, { rate: 2 })).toBe(0);
    expect(shouldMaintainPitch(2, true)).toBe(true);
    expect(shouldMaintainPitch(2, undefined)).toBe(false);
    expect(splitRetimeAtClipTime({ rate: 2 }, 10)).toEqual({ left: { rate: 2 }, right: { rate: 2 } });
  });
});

describe('element duration follows the rate', () => {
  const clip = buildElementFromMedia({ mediaId: 'm', mediaType: 'video', name: 'v', duration: 10 * S, startTime: 0 }) as VideoElement;

  it('a 10 s clip at speed 2 lasts 5 s, and 10 s again without retime', () => {
    const fast = applyRetimeToElement(clip, { rate: 2 });
    expect(fast.duration).toBe(5 * S);
    expect(fast.retime).toEqual({ rate: 2 });
    const back = applyRetimeToElement(fast, undefined);
    expect(back.duration).toBe(10 * S);
    expect(back).not.toHaveProperty('retime');
  });

  it('uses the visible span between trims, rebuilding the source length when unknown', () => {
    const trimmed = { ...clip, trimStart: S, trimEnd: 2 * S, duration: 7 * S };
    expect(applyRetimeToElement(trimmed, { rate: 0.5 }).duration).toBe(14 * S);
    const { sourceDuration: _s, ...noSource } = trimmed;
    const slow = applyRetimeToElement({ ...noSource, retime: { rate: 0.5 }, duration: 14 * S } as VideoElement, { rate: 3 });
    expect(slow.duration).toBe(roundTicks((7 * S) / 3));
  });

  it('clamps keyframes beyond the new duration', () => {
    const animated = {
      ...clip,
      animations: { opacity: { keys: [{ id: 'a', time: 0, value: 0, segmentToNext: 'linear' as const }, { id: 'b', time: 10 * S, value: 1 }] } },
    } as VideoElement;
    const fast = applyRetimeToElement(animated, { rate: 2 });
    const keys = (fast.animations!.opacity as unknown as { keys: Array<{ time: number; value: number }> }).keys;
    expect(keys.map((k) => [k.time, k.value])).toEqual([
      [0, 0],
      [5 * S, 0.5],
    ]);
    expect(animated.duration).toBe(10 * S);
  });
});

function roundTicks(v: number) {
  return Math.sign(v) * Math.round(Math.abs(v));
}

describe('speed settings', () => {
  it.each([
    ['0', 1],
    ['7', 5],
    ['0.333', 0.33],
    ['1.006', 1.01],
    ['abc', undefined],
    ['', undefined],
  ])('typing %s gives %s', (text, expected) => {
    expect(parseSpeedInput(text)).toBe(expected);
  });

  it('evaluates expressions when the field is left', () => {
    expect(parseSpeedOnCommit('2*1.5')).toBe(3);
    expect(parseSpeedOnCommit('10-9.5')).toBe(0.5);
    expect(parseSpeedOnCommit('-1')).toBe(1);
    expect(parseSpeedOnCommit('2*')).toBeUndefined();
  });

  it('scrubs at 160 px per unit below 1 and 48 px per unit above', () => {
    expect(scrubSpeed(1, -80)).toBe(0.5);
    expect(scrubSpeed(1, 48)).toBe(2);
    expect(scrubSpeed(0.5, 80 + 96)).toBe(3);
    expect(scrubSpeed(1, 10000)).toBe(5);
    expect(scrubSpeed(1, -10000)).toBe(0.01);
  });

  it('writes no retime at speed 1 unless pitch is kept', () => {
    expect(buildSpeedRetime(1, false)).toBeUndefined();
    expect(buildSpeedRetime(1, true)).toEqual({ rate: 1, maintainPitch: true });
    expect(buildSpeedRetime(9, false)).toEqual({ rate: 5, maintainPitch: false });
    expect(getChangePitchSwitch({ rate: 1, maintainPitch: true })).toEqual({ checked: false, disabled: false });
    expect(getChangePitchSwitch(undefined)).toEqual({ checked: true, disabled: false });
    expect([formatSpeed(1), formatSpeed(1.5), formatSpeed(0.33)]).toEqual(['1', '1.5', '0.33']);
  });
});

describe('number utilities', () => {
  it.each([
    ['(1+2)*3', 9],
    ['4/0', undefined],
    ['2+', undefined],
    ['5)', undefined],
    ['-(2)', -2],
    ['.5', undefined],
    ['1.2.3', undefined],
    ['2 * (3 + 4) / 7', 2],
    ['2^3', undefined],
    ['', undefined],
  ])('evaluateMathExpression(%s) = %s', (text, expected) => {
    expect(evaluateMathExpression(text)).toBe(expected);
  });

  it('snaps to steps', () => {
    expect(snapToStep(0.123, 0.05)).toBe(0.1);
    expect(snapToStep(7, 0)).toBe(7);
    expect(snapToStep(1.23456, 1e-7)).toBe(1.23456);
  });
});
