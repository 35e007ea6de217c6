import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import {
  addMediaTime,
  clampMediaTime,
  getMediaTimeModule,
  lastFrameMediaTime,
  mediaTime,
  mediaTimeFromSeconds,
  parseMediaTimecode,
  roundFrameTicks,
  roundFrameTime,
  roundMediaTime,
  snapSeekMediaTime,
  subMediaTime,
  type FrameRate,
  type MediaTimeModule,
  type TimeCodeFormat,
} from '@/base/wasm/media-time';

interface TableCase {
  op: keyof MediaTimeModule;
  expect: unknown;
  nativeOnly?: boolean;
  rate?: [number, number];
  seconds?: number | string;
  format?: TimeCodeFormat;
  [member: string]: unknown;
}

const table: { cases: TableCase[] } = JSON.parse(
  readFileSync(new URL('../../../../vistrel-wasm/tests/media_time_cases.json', import.meta.url), 'utf8'),
);

function argsOf(c: TableCase): Record<string, unknown> {
  const { op: _op, expect: _expect, nativeOnly: _native, rate, seconds, ...rest } = c;
  const args: Record<string, unknown> = { ...rest };
  if (rate) args.rate = { numerator: rate[0], denominator: rate[1] } satisfies FrameRate;
  if (seconds !== undefined) args.seconds = typeof seconds === 'string' ? Number(seconds) : seconds;
  return args;
}

describe('time module through the page layer (shared table)', () => {
  const cases = table.cases.filter((c) => !c.nativeOnly);
  it.each(cases.map((c) => [`${c.op} ${JSON.stringify(argsOf(c))}`, c] as const))('%s', (_name, c) => {
    const fn = getMediaTimeModule()[c.op] as (args: Record<string, unknown>) => unknown;
    const got = fn(argsOf(c));
    expect(got === undefined ? null : got).toEqual(c.expect);
  });
});

describe('glue guards', () => {
  const m = () => getMediaTimeModule();
  it('gives no value for malformed numbers instead of wrapping them', () => {
    expect(m().roundToFrame({ time: 1.5, rate: { numerator: 30, denominator: 1 } })).toBeUndefined();
    expect(m().roundToFrame({ time: 2 ** 64, rate: { numerator: 30, denominator: 1 } })).toBeUndefined();
    expect(m().roundToFrame({ time: 0, rate: { numerator: 29.97, denominator: 1 } })).toBeUndefined();
    expect(m().roundToFrame({ time: 0, rate: { numerator: -30, denominator: 1 } })).toBeUndefined();
    expect(m().formatTimecode({ time: 0, format: 'SS' as TimeCodeFormat })).toBeUndefined();
  });
  it('reads the tick rate from the module', () => {
    expect(m().TICKS_PER_SECOND()).toBe(120000);
  });
});

describe('page helpers', () => {
  const fps30: FrameRate = { numerator: 30, denominator: 1 };
  const odd: FrameRate = { numerator: 2997, denominator: 100 };

  it.each([
    [-0.5, -1],
    [0.5, 1],
    [-0.2, 0],
    [-1.5, -2],
    [1.5, 2],
    [-0.4, 0],
    [2.5, 3],
  ])('roundMediaTime(%s) = %s', (time, expected) => {
    expect(Object.is(roundMediaTime({ time }), expected)).toBe(true);
  });

  it('fails on non-integer ticks with the helper name', () => {
    expect(() => mediaTime({ ticks: 1.5 })).toThrow('mediaTime(): expected an integer tick count, got 1.5');
    expect(() => addMediaTime({ a: 1, b: 0.5 })).toThrow('addMediaTime(): expected an integer tick count, got 1.5');
    expect(() => subMediaTime({ a: 1, b: Number.NaN })).toThrow('subMediaTime(): expected an integer tick count, got NaN');
    expect(() => roundMediaTime({ time: Number.POSITIVE_INFINITY })).toThrow('roundMediaTime()');
    expect(() => mediaTimeFromSeconds({ seconds: Number.NaN })).toThrow(/mediaTimeFromSeconds\(\).*NaN/);
  });

  it('converts seconds and sums', () => {
    expect(mediaTimeFromSeconds({ seconds: 2.5 })).toBe(300000);
    expect(addMediaTime({ a: 4000, b: -6000 })).toBe(-2000);
    expect(clampMediaTime({ time: -1, min: 0, max: 10 })).toBe(0);
    expect(clampMediaTime({ time: 11, min: 0, max: 10 })).toBe(10);
  });

  it('falls back to the input when the rate has no whole frames', () => {
    expect(roundFrameTime({ time: 4003, fps: odd })).toBe(4003);
    expect(roundFrameTime({ time: 4003, fps: fps30 })).toBe(4000);
    expect(roundFrameTicks({ ticks: 6000, fps: fps30 })).toBe(8000);
    expect(snapSeekMediaTime({ time: 5001, duration: 10, fps: odd })).toBe(5001);
    expect(snapSeekMediaTime({ time: 500000, duration: 100001, fps: fps30 })).toBe(100001);
    expect(lastFrameMediaTime({ duration: 12001, fps: odd })).toBe(12001);
    expect(lastFrameMediaTime({ duration: 12001, fps: fps30 })).toBe(12000);
  });

  it('parses timecodes to ticks or null', () => {
    expect(parseMediaTimecode({ timeCode: '00:00:01:15', format: 'HH:MM:SS:FF', fps: fps30 })).toBe(180000);
    expect(parseMediaTimecode({ timeCode: '00:00:01:00', format: 'HH:MM:SS:FF', fps: odd })).toBeNull();
    expect(parseMediaTimecode({ timeCode: '01:60', format: 'MM:SS' })).toBeNull();
  });
});
