import { describe, expect, it } from 'vitest';
import { resolveEffectParamsAtTime } from '@/model/animation/evaluate';
import type { ElementAnimations } from '@/model/animation/types';
import type { Effect } from '@/model/timeline/types';
import { blurEffectDefinition } from './blur';
import { buildClipEffectParamUpdate, buildStandaloneEffectParamUpdate, dropIndicator, effectFieldValues } from './effect-edits';

const intensity = blurEffectDefinition.params[0];
const S = 120000;
const keyed: ElementAnimations = {
  'effects.e1.params.intensity': { keys: [{ id: 'k1', time: 0, value: 10, segmentToNext: 'linear' }, { id: 'k2', time: 2 * S, value: 30 }] },
};
const effects: Effect[] = [
  { id: 'e1', type: 'blur', params: { intensity: 20 }, enabled: true },
  { id: 'e2', type: 'blur', params: {}, enabled: true },
];

describe('effect tab values and edits', () => {
  it('shows animated values, then stored ones, then defaults', () => {
    expect(effectFieldValues({ definitions: [intensity], effect: effects[0], localTime: S })).toEqual({ intensity: 20 });
    expect(effectFieldValues({ definitions: [intensity], effect: effects[1], localTime: S })).toEqual({ intensity: 15 });
    expect(effectFieldValues({ definitions: [intensity], effect: effects[0], animations: keyed, localTime: S })).toEqual({ intensity: 20 });
    expect(effectFieldValues({ definitions: [intensity], effect: effects[0], animations: keyed, localTime: S / 2 })).toEqual({ intensity: 15 });
  });

  it.each([
    ['no keyframes: the stored value, snapped and clamped', undefined, true, 150.4, { effects: 100 }],
    ['keyframes, playhead inside: the key at the local time', keyed, true, 50, { animations: 50 }],
    ['keyframes, playhead outside: the stored value', keyed, false, 42, { effects: 42 }],
  ])('%s', (_name, animations, inRange, value, expected) => {
    const update = buildClipEffectParamUpdate({ element: { effects, animations }, effectId: 'e1', definition: intensity, value, localTime: S, isPlayheadWithinElement: inRange })!;
    if ('effects' in expected) {
      expect(update.animations).toBeUndefined();
      expect(update.effects?.map((e) => e.params.intensity)).toEqual([expected.effects, undefined]);
    } else {
      expect(update.effects).toBeUndefined();
      expect(resolveEffectParamsAtTime('e1', { intensity: 0 }, update.animations, S).intensity).toBe(expected.animations);
      expect(resolveEffectParamsAtTime('e1', { intensity: 0 }, update.animations, 0).intensity).toBe(10);
    }
  });

  it('ignores values that do not fit and effects that are gone', () => {
    const args = { element: { effects }, definition: intensity, localTime: 0, isPlayheadWithinElement: true };
    expect(buildClipEffectParamUpdate({ ...args, effectId: 'e1', value: 'lots' })).toBeNull();
    expect(buildClipEffectParamUpdate({ ...args, effectId: 'gone', value: 5 })).toBeNull();
    expect(buildStandaloneEffectParamUpdate({ element: { params: { intensity: 3 } }, definition: intensity, value: -4 })).toEqual({ params: { intensity: 0 } });
  });

  it.each([
    [null, 1, null],
    [2, 2, null],
    [2, 0, { index: 0, side: 'above' }],
    [0, 2, { index: 2, side: 'below' }],
  ])('dragging section %s over %s shows %j', (from, over, expected) => {
    expect(dropIndicator(from, over)).toEqual(expected);
  });
});
