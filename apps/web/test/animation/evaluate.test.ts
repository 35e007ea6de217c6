import { describe, expect, it } from 'vitest';
import { normalizeScalarChannel } from '@/model/animation/channels';
import {
  getChannelValueAtTime,
  getDiscreteChannelValueAtTime,
  getElementLocalTime,
  getScalarChannelValueAtTime,
  resolveAnimationPathValueAtTime,
  resolveEffectParamsAtTime,
  resolveGraphicParamsAtTime,
  resolveTransformAtTime,
} from '@/model/animation/evaluate';
import {
  getCurveHandlesForNormalizedCubicBezier,
  getElementKeyframes,
  getKeyframeAtTime,
  getKeyframeById,
  getNormalizedCubicBezierForScalarSegment,
  getAnimationKeyframeSnapPointsForTimeline,
  getEditableScalarChannels,
  getScalarKeyframeContext,
} from '@/model/animation/queries';
import { isAnimationPath, parseEffectParamPath, parseGraphicParamPath } from '@/model/animation/paths';
import type { ElementAnimations, ScalarAnimationKey, ScalarChannel } from '@/model/animation/types';
import { getElementBlendMode, getElementTransform } from '@/model/preview-geometry/transform';
import type { SceneTracks } from '@/model/timeline/types';

const S = 120000;
const key = (id: string, time: number, value: number, extra: Partial<ScalarAnimationKey> = {}): ScalarAnimationKey => ({
  id,
  time,
  value,
  segmentToNext: 'linear',
  ...extra,
});
const linear: ScalarChannel = { keys: [key('a', 0, 0), key('b', S, 10)] };

describe('scalar evaluation', () => {
  it.each([
    ['inside', linear, S / 2, 5],
    ['before (hold)', linear, -S, 0],
    ['after (hold)', linear, 2 * S, 10],
    ['after (linear extrapolation)', { ...linear, extrapolation: { before: 'hold', after: 'linear' } } as ScalarChannel, 2 * S, 20],
    ['before (linear extrapolation)', { ...linear, extrapolation: { before: 'linear', after: 'hold' } } as ScalarChannel, -S, -10],
    ['single key with linear extrapolation', { keys: [key('a', 0, 3)], extrapolation: { before: 'linear', after: 'linear' } } as ScalarChannel, S, 3],
    ['step holds the left value', { keys: [key('a', 0, 0, { segmentToNext: 'step' }), key('b', S, 10)] }, S - 1, 0],
    ['exactly on the right key of a step', { keys: [key('a', 0, 0, { segmentToNext: 'step' }), key('b', S, 10), key('c', 2 * S, 0)] }, S, 10],
    ['unsorted keys', { keys: [key('b', S, 10), key('a', 0, 0)] }, S / 4, 2.5],
    ['bezier without handles is linear', { keys: [key('a', 0, 0, { segmentToNext: 'bezier' }), key('b', S, 10)] }, S / 4, 2.5],
    ['no keys', { keys: [] }, 0, 42],
  ])('%s', (_name, channel, time, expected) => {
    expect(getScalarChannelValueAtTime(channel as ScalarChannel, time, 42)).toBeCloseTo(expected, 4);
  });

  it('eases a bezier segment along its handles', () => {
    const easeIn: ScalarChannel = {
      keys: [key('a', 0, 0, { segmentToNext: 'bezier', rightHandle: { dt: 0.8 * S, dv: 0 } }), key('b', S, 1, { leftHandle: { dt: 0, dv: 0 } })],
    };
    const quarter = getScalarChannelValueAtTime(easeIn, S / 4, 0);
    const half = getScalarChannelValueAtTime(easeIn, S / 2, 0);
    expect(quarter).toBeLessThan(0.1);
    expect(half).toBeGreaterThan(quarter);
    expect(half).toBeLessThan(0.5);
    expect(getScalarChannelValueAtTime(easeIn, S, 0)).toBe(1);
  });

  it('normalizes handles: outer ones dropped, inner ones clamped to the neighbour span', () => {
    const n = normalizeScalarChannel({
      keys: [
        key('b', 100, 1, { leftHandle: { dt: -500, dv: 1 }, rightHandle: { dt: 500, dv: 2 } }),
        key('a', 0, 0, { leftHandle: { dt: -5, dv: 0 }, rightHandle: { dt: 30, dv: 0 } }),
        key('c', 150, 2, { leftHandle: { dt: 3, dv: 4 }, rightHandle: { dt: 9, dv: 0 } }),
      ],
    });
    expect(n.keys.map((k) => k.id)).toEqual(['a', 'b', 'c']);
    expect(n.keys[0]).not.toHaveProperty('leftHandle');
    expect(n.keys[0].rightHandle).toEqual({ dt: 30, dv: 0 });
    expect(n.keys[1].leftHandle).toEqual({ dt: -100, dv: 1 });
    expect(n.keys[1].rightHandle).toEqual({ dt: 50, dv: 2 });
    expect(n.keys[2].leftHandle).toEqual({ dt: 0, dv: 4 });
    expect(n.keys[2]).not.toHaveProperty('rightHandle');
    expect(n.keys[0].tangentMode).toBe('flat');
  });
});

describe('discrete evaluation and fallbacks', () => {
  const discrete = { keys: [{ id: 'x', time: S, value: 'bold' }, { id: 'y', time: 2 * S, value: 'normal' }] };
  it('shows the base value before the first key', () => {
    expect(getDiscreteChannelValueAtTime(discrete, S / 2, 'base')).toBe('base');
    expect(getDiscreteChannelValueAtTime(discrete, S, 'base')).toBe('bold');
    expect(getDiscreteChannelValueAtTime(discrete, 3 * S, 'base')).toBe('normal');
  });
  it('picks the evaluation by the fallback type', () => {
    expect(getChannelValueAtTime(discrete, S, 7)).toBe(7);
    expect(getChannelValueAtTime(linear, S / 2, 'text')).toBe('text');
    expect(getChannelValueAtTime(linear, S / 2, 1)).toBe(5);
    const obj = { x: 1 };
    expect(getChannelValueAtTime(linear, S / 2, obj)).toBe(obj);
  });
});

describe('paths and composed values', () => {
  const color: ElementAnimations = {
    color: {
      r: { keys: [key('k1', 0, 0), key('k2', S, 1)] },
      g: { keys: [key('k1', 0, 0), key('k2', S, 1)] },
      b: { keys: [key('k1', 0, 0), key('k2', S, 1)] },
      a: { keys: [key('k1', 0, 1), key('k2', S, 0.5)] },
    },
    opacity: linear,
    fontSize: { keys: [key('f', 0, 10)] },
    bindings: { keys: [key('z', 0, 1)] },
  };

  it.each([
    ['opacity', true],
    ['background.cornerRadius', true],
    ['params.radius', true],
    ['params.', false],
    ['effects.e1.params.intensity', true],
    ['effects..params.x', false],
    ['effects.e1.params.', false],
    ['fontSize', false],
    ['bindings', false],
  ])('%s is an animation path: %s', (path, expected) => {
    expect(isAnimationPath(path)).toBe(expected);
  });

  it('parses effect paths at the first ".params."', () => {
    expect(parseEffectParamPath('effects.e1.params.a.params.b')).toEqual({ effectId: 'e1', paramKey: 'a.params.b' });
    expect(parseGraphicParamPath('params.fill')).toEqual({ paramKey: 'fill' });
  });

  it('composes colour channels back into colour text', () => {
    expect(resolveAnimationPathValueAtTime(color, 'color', S, '#000000')).toBe('#ffffff80');
    expect(resolveAnimationPathValueAtTime(color, 'color', 0, '#000000')).toBe('#000000');
    expect(resolveAnimationPathValueAtTime(color, 'color', 0, 'nonsense')).toBe('nonsense');
    expect(resolveAnimationPathValueAtTime(color, 'color', 0, 3)).toBe(3);
    // Stored under a non-animation path: kept but not evaluated.
    expect(resolveAnimationPathValueAtTime(color, 'fontSize', 0, 15)).toBe(15);
  });

  it('lists one keyframe per time with composed values', () => {
    const list = getElementKeyframes(color);
    expect(list.map((k) => [k.propertyPath, k.id, k.time, k.value])).toEqual([
      ['color', 'k1', 0, '#000000'],
      ['color', 'k2', S, '#ffffff80'],
      ['opacity', 'a', 0, 0],
      ['opacity', 'b', S, 10],
    ]);
    expect(getKeyframeAtTime(color, 'color', S)?.id).toBe('k2');
    expect(getKeyframeById(color, 'opacity', 'b')).toMatchObject({ time: S, value: 10, interpolation: 'linear' });
    expect(getKeyframeById(color, 'opacity', 'zz')).toBeNull();
    expect(getEditableScalarChannels(color, 'color')?.easingMode).toBe('shared');
    expect(getEditableScalarChannels(color, 'opacity')?.channels.map((c) => c.componentKey)).toEqual(['value']);
    expect(getScalarKeyframeContext(color, 'opacity', 'value', 'b')).toMatchObject({ keyframeIndex: 1, nextKey: null, previousKey: { id: 'a' } });
  });

  it('gives snap points in overlay, main, audio order at timeline times', () => {
    const el = (id: string, startTime: number, animations?: ElementAnimations) => ({ id, startTime, animations });
    const tracks = {
      overlay: [{ id: 'o', elements: [el('t', 100, { opacity: { keys: [key('x', 5, 1)] } })] }],
      main: { id: 'm', elements: [el('v', 0, { opacity: { keys: [key('y', 7, 1)] } }), el('skip', 0, { opacity: linear })] },
      audio: [{ id: 'a', elements: [el('n', 0)] }],
    } as unknown as SceneTracks;
    expect(getAnimationKeyframeSnapPointsForTimeline(tracks, ['skip'])).toEqual([
      { type: 'keyframe', time: 105, elementId: 't', trackId: 'o' },
      { type: 'keyframe', time: 7, elementId: 'v', trackId: 'm' },
    ]);
  });
});

function expectCurve(got: readonly number[] | null, want: number[]) {
  expect(got).not.toBeNull();
  got!.forEach((v, i) => expect(v).toBeCloseTo(want[i], 9));
}

describe('curves and presets of segments', () => {
  it('maps default handles to the linear curve and back', () => {
    const l = key('a', 0, 0, { segmentToNext: 'bezier' });
    const r = key('b', 3000, 30);
    expectCurve(getNormalizedCubicBezierForScalarSegment(l, r), [1 / 3, 1 / 3, 2 / 3, 2 / 3]);
    const handles = getCurveHandlesForNormalizedCubicBezier(l, r, [0.25, 0.1, 0.25, 1]);
    expect(handles).toEqual({ rightHandle: { dt: 750, dv: 3 }, leftHandle: { dt: -2250, dv: 0 } });
    const round = getNormalizedCubicBezierForScalarSegment({ ...l, rightHandle: handles!.rightHandle }, { ...r, leftHandle: handles!.leftHandle });
    expect(round![0]).toBeCloseTo(0.25);
    expect(round![1]).toBeCloseTo(0.1);
    // Handle times are whole ticks (halves away from zero).
    expect(getCurveHandlesForNormalizedCubicBezier(l, key('b', 3, 30), [0.5, 0, 0.5, 1])!.rightHandle.dt).toBe(2);
  });

  it('needs a time span and a value span (or a reference)', () => {
    const flat = [key('a', 0, 5), key('b', 100, 5)] as const;
    expect(getNormalizedCubicBezierForScalarSegment(flat[0], flat[1])).toBeNull();
    expectCurve(getNormalizedCubicBezierForScalarSegment(flat[0], flat[1], 10), [1 / 3, 0, 2 / 3, 1]);
    expect(getNormalizedCubicBezierForScalarSegment(key('a', 0, 0), key('b', 0, 1))).toBeNull();
  });
});

describe('element transforms and parameter resolution', () => {
  it('falls back to identity values and the normal blend mode', () => {
    expect(getElementTransform({ 'transform.scaleX': 'big', 'transform.positionY': 4 })).toEqual({
      scaleX: 1,
      scaleY: 1,
      position: { x: 0, y: 4 },
      rotate: 0,
    });
    expect(getElementBlendMode({ blendMode: 'screen' })).toBe('screen');
    expect(getElementBlendMode({ blendMode: 'glow' })).toBe('normal');
  });

  it('animates transform paths over the base transform, with local time raised to 0', () => {
    const base = { scaleX: 2, scaleY: 2, position: { x: 1, y: 1 }, rotate: 0 };
    const t = resolveTransformAtTime(base, { 'transform.positionX': linear }, -S);
    expect(t).toEqual({ ...base, position: { x: 0, y: 1 } });
    expect(resolveTransformAtTime(base, { 'transform.positionX': linear }, S / 2).position.x).toBe(5);
  });

  it('resolves graphic and effect parameters', () => {
    const defs = [
      { key: 'radius', label: 'r', type: 'number' as const, default: 0, min: 0, step: 1 },
      { key: 'width', label: 'w', type: 'number' as const, default: 9, min: 0, step: 1 },
    ];
    expect(resolveGraphicParamsAtTime({ radius: 3, fill: '#fff' }, defs, { 'params.radius': linear, 'params.width': { keys: [] } }, S / 2)).toEqual({
      radius: 5,
      fill: '#fff',
      width: 9,
    });
    expect(resolveEffectParamsAtTime('e1', { intensity: 2, other: 1 }, { 'effects.e1.params.intensity': linear }, S)).toEqual({
      intensity: 10,
      other: 1,
    });
  });

  it('clamps local time to the element span', () => {
    expect([getElementLocalTime(50, 100, 200), getElementLocalTime(150, 100, 200), getElementLocalTime(400, 100, 200)]).toEqual([0, 50, 200]);
  });
});
