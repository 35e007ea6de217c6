import { beforeAll, describe, expect, it } from 'vitest';
import type { ElementAnimations } from '@/model/animation/types';
import { buildGaussianBlurPasses, blurEffectDefinition, intensityToSigma } from './blur';
import { registerDefaultEffects } from './defaults';
import {
  buildDefaultEffectInstance,
  resolveClipEffectPassGroups,
  resolveEffectPasses,
  resolveSceneEffectPasses,
  toEffectPassInputs,
} from './passes';
import { effectsRegistry, getEffectDefinition, getEffectDefinitions } from './registry';

beforeAll(() => registerDefaultEffects());

const blur = (intensity: unknown, width: number, height: number) =>
  resolveEffectPasses({ definition: blurEffectDefinition, effectParams: { intensity: intensity as number }, width, height });

describe('blur passes', () => {
  it.each([
    // intensity, width, height, pairs, sigmaX, stepX, sigmaY, stepY
    [15, 1920, 1080, 1, 3, 1, 3, 1],
    [100, 1920, 1080, 1, 20, 2, 20, 2],
    [100, 3840, 2160, 1, 40, 4, 40, 4],
    [100, 7680, 4320, 4, 40, 4, 40, 4],
    [100, 3840, 1080, 1, 40, 4, 20, 2],
    [100, 30000, 1080, 8, 312.5 / Math.sqrt(8), 312.5 / Math.sqrt(8) / 10, 20 / Math.sqrt(8), 1],
    ['50', 1920, 1080, 1, 10, 1, 10, 1],
  ])('intensity %s at %sx%s: %s pair(s)', (intensity, width, height, pairs, sigmaX, stepX, sigmaY, stepY) => {
    const passes = blur(intensity, width, height);
    expect(passes).toHaveLength(pairs * 2);
    passes.forEach((pass, i) => {
      expect(pass.shader).toBe('gaussian-blur');
      const horizontal = i % 2 === 0;
      expect(pass.uniforms.u_direction).toEqual(horizontal ? [1, 0] : [0, 1]);
      expect(pass.uniforms.u_sigma).toBeCloseTo(horizontal ? sigmaX : sigmaY, 9);
      expect(pass.uniforms.u_step).toBeCloseTo(horizontal ? stepX : stepY, 9);
    });
  });

  it.each([0, 'soft', '', undefined, Number.NaN, -5])('intensity %s gives no passes', (intensity) => {
    expect(blur(intensity, 1920, 1080)).toEqual([]);
  });

  it('a blur that is tiny on both axes gives no passes, while one visible axis keeps the pair', () => {
    expect(buildGaussianBlurPasses({ sigmaX: 0.0009, sigmaY: 0.0005 })).toEqual([]);
    expect(buildGaussianBlurPasses({ sigmaX: 0, sigmaY: 2 })).toHaveLength(2);
    expect(intensityToSigma({ intensity: 15, resolution: 960, reference: 1920 })).toBe(1.5);
  });

  it('the plain two-pass form is used only without a pass builder', () => {
    const plain = { ...blurEffectDefinition, renderer: { passes: blurEffectDefinition.renderer.passes } };
    expect(resolveEffectPasses({ definition: plain, effectParams: { intensity: 15 }, width: 1920, height: 1080 })).toEqual([
      { shader: 'gaussian-blur', uniforms: { u_sigma: 3, u_step: 1, u_direction: [1, 0] } },
      { shader: 'gaussian-blur', uniforms: { u_sigma: 3, u_step: 1, u_direction: [0, 1] } },
    ]);
    expect(resolveEffectPasses({ definition: plain, effectParams: { intensity: 0 }, width: 1920, height: 1080 })[0].uniforms.u_sigma).toBe(0.001);
  });
});

describe('registry and instances', () => {
  it('registers blur once, keeps what was registered first and fails on unknown types', () => {
    const before = effectsRegistry.get('blur');
    registerDefaultEffects();
    expect(effectsRegistry.get('blur')).toBe(before);
    expect(getEffectDefinitions().map((d) => [d.type, d.name, d.keywords])).toEqual([['blur', 'Blur', ['blur', 'soft', 'defocus']]]);
    expect(() => getEffectDefinition('sepia')).toThrow('Unknown effect: sepia');
    expect(() => buildDefaultEffectInstance({ effectType: 'sepia' })).toThrow('Unknown effect: sepia');
  });

  it('a default instance has a fresh id, the default parameters and is enabled', () => {
    const a = buildDefaultEffectInstance({ effectType: 'blur' });
    const b = buildDefaultEffectInstance({ effectType: 'blur' });
    expect(a).toMatchObject({ type: 'blur', params: { intensity: 15 }, enabled: true });
    expect(a.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(a.id).not.toBe(b.id);
  });
});

describe('clip and scene effects', () => {
  const S = 120000;
  const linear = (from: number, to: number) => ({
    keys: [
      { id: 'k1', time: 0, value: from, segmentToNext: 'linear' as const },
      { id: 'k2', time: 2 * S, value: to },
    ],
  });

  it('skips disabled effects, keeps list order and animates by effect id at local time', () => {
    const animations: ElementAnimations = { 'effects.b.params.intensity': linear(0, 100) };
    const element = {
      startTime: 10 * S,
      duration: 4 * S,
      animations,
      effects: [
        { id: 'a', type: 'blur', params: { intensity: 15 }, enabled: true },
        { id: 'off', type: 'blur', params: { intensity: 90 }, enabled: false },
        { id: 'b', type: 'blur', params: { intensity: 5 }, enabled: true },
      ],
    };
    const groups = resolveClipEffectPassGroups({ element, time: 11 * S, width: 1920, height: 1080 });
    expect(groups.map((g) => g[0].uniforms.u_sigma)).toEqual([3, 10]);
    // Before the element starts the local time clamps to 0, where the animated blur is 0: no group.
    expect(resolveClipEffectPassGroups({ element, time: 0, width: 1920, height: 1080 })).toHaveLength(1);
  });

  it('an unknown clip effect type fails the render with the registry error', () => {
    const element = { startTime: 0, duration: S, effects: [{ id: 'x', type: 'glowz', params: {}, enabled: true }] };
    expect(() => resolveClipEffectPassGroups({ element, time: 0, width: 100, height: 100 })).toThrow('Unknown effect: glowz');
  });

  it('a standalone effect uses the output size and falls back to default parameters', () => {
    const passes = resolveSceneEffectPasses({ element: { effectType: 'blur', params: {} }, width: 3840, height: 2160 });
    expect(passes.map((p) => p.uniforms.u_sigma)).toEqual([6, 6]);
  });

  it('stand-alone inputs wrap single numbers in lists', () => {
    expect(toEffectPassInputs(blur(15, 1920, 1080).slice(0, 1))).toEqual([
      { shader: 'gaussian-blur', uniforms: [{ name: 'u_sigma', value: [3] }, { name: 'u_step', value: [1] }, { name: 'u_direction', value: [1, 0] }] },
    ]);
  });
});
