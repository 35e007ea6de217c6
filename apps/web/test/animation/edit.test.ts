import { describe, expect, it } from 'vitest';
import {
  clampAnimationsToDuration,
  cloneAnimations,
  removeEffectParamKeyframe,
  removeElementKeyframe,
  retimeElementKeyframe,
  setChannel,
  splitAnimationsAtTime,
  updateScalarKeyframeCurve,
  upsertPathKeyframe,
} from '@/model/animation/edit';
import { getScalarChannelValueAtTime, resolveAnimationPathValueAtTime } from '@/model/animation/evaluate';
import { getElementKeyframes } from '@/model/animation/queries';
import { resolveAnimationTarget } from '@/model/animation/target';
import type { DiscreteChannel, ElementAnimations, ScalarAnimationKey, ScalarChannel } from '@/model/animation/types';
import { COLOR_CHANNEL_LAYOUT, coerceParamValue, getChannelLayout } from '@/model/params/coerce';
import { elementParamRegistry } from '@/model/params/element-params';
import type { TimelineElement } from '@/model/timeline/types';

const S = 120000;
const def = (key: string) => elementParamRegistry.get(key).definition;
const upsert = (a: ElementAnimations | undefined, path: string, time: number, value: unknown, opts: { interpolation?: 'linear' | 'hold' | 'bezier'; id?: string } = {}) =>
  upsertPathKeyframe(a, path, time, value, opts.interpolation, opts.id, getChannelLayout(def(path)), (v) => coerceParamValue(def(path), v));
const scalar = (a: ElementAnimations | undefined, path: string) => a?.[path] as ScalarChannel;
const key = (id: string, time: number, value: number, extra: Partial<ScalarAnimationKey> = {}): ScalarAnimationKey => ({
  id,
  time,
  value,
  segmentToNext: 'linear',
  tangentMode: 'flat',
  ...extra,
});

describe('upsert, remove, retime', () => {
  it('replaces the key at an existing time keeping its id, and moves a key by id', () => {
    let a = upsert(undefined, 'opacity', 0, 0.5, { id: 'k1' });
    a = upsert(a, 'opacity', S, 1);
    const secondId = scalar(a, 'opacity').keys[1].id;
    a = upsert(a, 'opacity', S, 0.2);
    expect(scalar(a, 'opacity').keys.map((k) => [k.id, k.time, k.value])).toEqual([
      ['k1', 0, 0.5],
      [secondId, S, 0.2],
    ]);
    a = upsert(a, 'opacity', 2 * S, 0.3, { id: 'k1' });
    expect(scalar(a, 'opacity').keys.map((k) => [k.id, k.time])).toEqual([
      [secondId, S],
      ['k1', 2 * S],
    ]);
  });

  it('coerces values and ignores unacceptable ones', () => {
    const a = upsert(undefined, 'opacity', 0, 3);
    expect(scalar(a, 'opacity').keys[0].value).toBe(1);
    expect(upsert(a, 'opacity', 0, 'x')).toBe(a);
    expect(upsert(a, 'color', 0, 'not-a-colour')).toBe(a);
  });

  it('keeps the segment type unless an interpolation is given, and maps interpolations', () => {
    let a = upsert(undefined, 'opacity', 0, 0, { interpolation: 'hold' });
    expect(scalar(a, 'opacity').keys[0].segmentToNext).toBe('step');
    a = upsert(a, 'opacity', 0, 0.5);
    expect(scalar(a, 'opacity').keys[0].segmentToNext).toBe('step');
    a = upsert(a, 'opacity', 0, 0.5, { interpolation: 'bezier' });
    expect(scalar(a, 'opacity').keys[0].segmentToNext).toBe('bezier');
  });

  it('splits a colour into four channels that share one key id, and removes them together', () => {
    let a = upsert(undefined, 'color', 0, '#ff000080', { id: 'c1' });
    const data = a!.color as Record<string, ScalarChannel>;
    expect(Object.keys(data)).toEqual(['r', 'g', 'b', 'a']);
    expect(Object.values(data).map((c) => c.keys[0].id)).toEqual(['c1', 'c1', 'c1', 'c1']);
    expect(resolveAnimationPathValueAtTime(a, 'color', 0, '#000000')).toBe('#ff000080');
    a = upsert(a, 'color', S, '#00ff00');
    expect(resolveAnimationPathValueAtTime(a, 'color', S, '#000000')).toBe('#00ff00');
    expect(removeElementKeyframe(removeElementKeyframe(a, 'color', 'c1'), 'color', getElementKeyframes(a)[1].id)).toBeUndefined();
  });

  it('writes discrete keys for discrete layouts', () => {
    const layout = { kind: 'leaf', valueKind: 'discrete', defaultInterpolation: 'hold' } as const;
    const a = upsertPathKeyframe(undefined, 'params.mode', 0, 'on', 'linear', undefined, layout, (v) => v);
    const channel = a!['params.mode'] as DiscreteChannel;
    expect(channel.keys).toEqual([{ id: channel.keys[0].id, time: 0, value: 'on' }]);
  });

  it('removes the property with its only key, and the map with its last property', () => {
    const a = upsert(upsert(undefined, 'opacity', 0, 1, { id: 'o' }), 'volume', 0, -6, { id: 'v' });
    const b = removeElementKeyframe(a, 'opacity', 'o');
    expect(Object.keys(b!)).toEqual(['volume']);
    expect(removeElementKeyframe(b, 'volume', 'v')).toBeUndefined();
    expect(removeElementKeyframe(b, 'volume', 'unknown')).toBe(b);
    expect(removeElementKeyframe(b, 'nothing', 'v')).toBe(b);
  });

  it('removes effect parameter keys on their path', () => {
    const a: ElementAnimations = { 'effects.e1.params.intensity': { keys: [key('k', 0, 1)] }, opacity: { keys: [key('o', 0, 1)] } };
    expect(Object.keys(removeEffectParamKeyframe(a, 'e1', 'intensity', 'k')!)).toEqual(['opacity']);
  });

  it('retimes and re-sorts, leaving unknown ids alone', () => {
    const a: ElementAnimations = { opacity: { keys: [key('a', 0, 0), key('b', 100, 1)] } };
    expect(scalar(retimeElementKeyframe(a, 'opacity', 'a', 200), 'opacity').keys.map((k) => k.id)).toEqual(['b', 'a']);
    expect(retimeElementKeyframe(a, 'opacity', 'zz', 5)).toBe(a);
  });

  it('never changes its input', () => {
    const a = upsert(undefined, 'opacity', 0, 0.5);
    expect(Object.isFrozen(a)).toBe(true);
    const before = JSON.stringify(a);
    upsert(a, 'opacity', 0, 0.9);
    removeElementKeyframe(a, 'opacity', scalar(a, 'opacity').keys[0].id);
    expect(JSON.stringify(a)).toBe(before);
  });
});

describe('curve patches and channels', () => {
  const a: ElementAnimations = { opacity: { keys: [key('a', 0, 0), key('b', 100, 1), key('c', 200, 0)] } };
  it('keeps absent handles, deletes null ones and rounds handle times', () => {
    let b = updateScalarKeyframeCurve(a, 'opacity', 'value', 'b', { leftHandle: { dt: -10.5, dv: 1 }, rightHandle: { dt: 20, dv: 0 }, segmentToNext: 'bezier' });
    expect(scalar(b, 'opacity').keys[1]).toMatchObject({ leftHandle: { dt: -11, dv: 1 }, rightHandle: { dt: 20, dv: 0 }, segmentToNext: 'bezier' });
    b = updateScalarKeyframeCurve(b, 'opacity', 'value', 'b', { leftHandle: null, tangentMode: 'broken' });
    expect(scalar(b, 'opacity').keys[1]).not.toHaveProperty('leftHandle');
    expect(scalar(b, 'opacity').keys[1]).toMatchObject({ rightHandle: { dt: 20, dv: 0 }, tangentMode: 'broken' });
    expect(updateScalarKeyframeCurve(a, 'opacity', 'value', 'zz', { segmentToNext: 'step' })).toBe(a);
    expect(updateScalarKeyframeCurve(a, 'opacity', 'r', 'a', { segmentToNext: 'step' })).toBe(a);
  });
  it('sets a channel and drops it when empty', () => {
    expect(setChannel(a, 'volume', { keys: [key('v', 0, -3)] })).toHaveProperty('volume');
    expect(setChannel(a, 'opacity', { keys: [] })).toBeUndefined();
  });
});

describe('split, clamp, clone', () => {
  const linear: ElementAnimations = { opacity: { keys: [key('a', 0, 0), key('b', 1000, 1)] } };

  it('splits a linear segment with boundary keys carrying the value at the split', () => {
    const { leftAnimations, rightAnimations } = splitAnimationsAtTime(linear, 250);
    const l = scalar(leftAnimations, 'opacity').keys;
    const r = scalar(rightAnimations, 'opacity').keys;
    expect(l.map((k) => [k.time, k.value])).toEqual([
      [0, 0],
      [250, 0.25],
    ]);
    expect(r.map((k) => [k.time, k.value])).toEqual([
      [0, 0.25],
      [750, 1],
    ]);
    expect(l[1].id).not.toBe(r[0].id);
  });

  it('keeps a step segment stepped on the right part', () => {
    const step: ElementAnimations = { opacity: { keys: [key('a', 0, 0, { segmentToNext: 'step' }), key('b', 1000, 1)] } };
    const r = scalar(splitAnimationsAtTime(step, 400).rightAnimations, 'opacity').keys;
    expect(r[0]).toMatchObject({ time: 0, value: 0, segmentToNext: 'step' });
  });

  it('splits a bezier segment keeping the curve shape on both sides', () => {
    const curve: ElementAnimations = {
      opacity: {
        keys: [
          key('a', 0, 0, { segmentToNext: 'bezier', rightHandle: { dt: 600, dv: 0 } }),
          key('b', 1200, 1, { leftHandle: { dt: -100, dv: 0 } }),
        ],
      },
    };
    const whole = curve.opacity as ScalarChannel;
    const { leftAnimations, rightAnimations } = splitAnimationsAtTime(curve, 600);
    const l = scalar(leftAnimations, 'opacity');
    const r = scalar(rightAnimations, 'opacity');
    expect(r.keys[0]).toMatchObject({ time: 0, segmentToNext: 'bezier' });
    expect(r.keys[0].value).toBeCloseTo(getScalarChannelValueAtTime(whole, 600, 0), 9);
    for (const t of [100, 300, 500]) {
      expect(getScalarChannelValueAtTime(l, t, 0)).toBeCloseTo(getScalarChannelValueAtTime(whole, t, 0), 2);
    }
    for (const t of [700, 900, 1100]) {
      expect(getScalarChannelValueAtTime(r, t - 600, 0)).toBeCloseTo(getScalarChannelValueAtTime(whole, t, 0), 2);
    }
    expect(Number.isInteger(l.keys[0].rightHandle!.dt)).toBe(true);
  });

  it('leaves the right part without a channel split after its last key', () => {
    const { leftAnimations, rightAnimations } = splitAnimationsAtTime(linear, 2000);
    expect(scalar(leftAnimations, 'opacity').keys).toHaveLength(2);
    expect(rightAnimations).toBeUndefined();
  });

  it('carries discrete values across the split', () => {
    const d: ElementAnimations = { 'params.mode': { keys: [{ id: 'x', time: 0, value: 'on' }] } };
    const { leftAnimations, rightAnimations } = splitAnimationsAtTime(d, 500);
    expect((leftAnimations!['params.mode'] as DiscreteChannel).keys.map((k) => k.time)).toEqual([0, 500]);
    expect((rightAnimations!['params.mode'] as DiscreteChannel).keys).toEqual([expect.objectContaining({ time: 0, value: 'on' })]);
  });

  it('clamps to a duration with a boundary key, and to nothing at 0', () => {
    expect(scalar(clampAnimationsToDuration(linear, 500), 'opacity').keys.map((k) => [k.time, k.value])).toEqual([
      [0, 0],
      [500, 0.5],
    ]);
    expect(clampAnimationsToDuration(linear, 0)).toBeUndefined();
    expect(clampAnimationsToDuration(undefined, 10)).toBeUndefined();
  });

  it('clones with fresh ids shared across colour components', () => {
    const color = upsert(undefined, 'color', 0, '#336699', { id: 'c' });
    const copy = cloneAnimations({ ...color!, channels: { keys: [] } } as ElementAnimations, true)!;
    expect(Object.keys(copy)).toEqual(['color']);
    const ids = Object.values(copy.color as Record<string, ScalarChannel>).map((c) => c.keys[0].id);
    expect(new Set(ids).size).toBe(1);
    expect(ids[0]).not.toBe('c');
    expect(resolveAnimationPathValueAtTime(copy, 'color', 0, '#000000')).toBe('#336699');
    expect((cloneAnimations(color)!.color as Record<string, ScalarChannel>).r.keys[0].id).toBe('c');
  });
});

describe('animation targets', () => {
  const text = { id: 't', type: 'text', name: 't', startTime: 0, duration: 1, trimStart: 0, trimEnd: 0, params: { fontSize: 20 } } as TimelineElement;
  it.each([
    ['opacity', true],
    ['fontSize', true],
    ['color', true],
    ['fontFamily', false],
    ['blendMode', false],
    ['volume', false],
    ['params.radius', false],
  ])('text element: %s animatable %s', (path, expected) => {
    expect(resolveAnimationTarget(text, path) !== undefined).toBe(expected);
  });

  it('describes layout, range, base value and writes coerced values', () => {
    const t = resolveAnimationTarget(text, 'fontSize')!;
    expect(t.numericRanges).toEqual({ value: { min: 1, max: undefined, step: 1 } });
    expect(t.getBaseValue()).toBe(20);
    expect(t.setBaseValue(0).params.fontSize).toBe(1);
    expect(t.setBaseValue('x')).toBe(text);
    expect(resolveAnimationTarget(text, 'color')!.channelLayout).toBe(COLOR_CHANNEL_LAYOUT);
    expect(resolveAnimationTarget(text, 'strokeWidth')!.getBaseValue()).toBe(0);
  });
});
