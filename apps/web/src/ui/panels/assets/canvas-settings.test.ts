import { describe, expect, it } from 'vitest';
import type { TProjectSettings } from '@/model/project/types';
import { aspectLabel, customSizeUpdate, parseDimension, presetUpdate } from './canvas-settings';

const settings = (over: Partial<TProjectSettings> = {}): TProjectSettings =>
  ({
    fps: { numerator: 30, denominator: 1 },
    canvasSize: { width: 1920, height: 1080 },
    canvasSizeMode: 'preset',
    lastCustomCanvasSize: null,
    originalCanvasSize: null,
    background: { type: 'color', color: '#000000' },
    ...over,
  }) as TProjectSettings;

describe('canvas settings', () => {
  it.each([
    [{ width: 1920, height: 1080 }, '16:9'],
    [{ width: 1080, height: 1920 }, '9:16'],
    [{ width: 1080, height: 1080 }, '1:1'],
    [{ width: 1440, height: 1080 }, '4:3'],
  ])('labels %o as %s', (size, label) => expect(aspectLabel(size)).toBe(label));

  it.each([
    ['0', undefined],
    ['-5', undefined],
    ['abc', undefined],
    ['', undefined],
    ['100000', undefined],
    ['1e6', undefined],
    ['1281', undefined],
    ['8194', undefined],
    [' 1280 ', 1280],
    ['719.6', 720],
    ['2', 2],
    ['8192', 8192],
  ])('parses the dimension %j as %s', (text, value) => expect(parseDimension(text)).toBe(value));

  it('writes a custom size with its mode and memory in one update, and nothing when unchanged', () => {
    const s = settings();
    expect(customSizeUpdate(s, { width: 1280, height: 1080 })).toEqual({
      canvasSize: { width: 1280, height: 1080 },
      canvasSizeMode: 'custom',
      lastCustomCanvasSize: { width: 1280, height: 1080 },
    });
    const custom = settings({ canvasSize: { width: 1280, height: 1080 }, canvasSizeMode: 'custom', lastCustomCanvasSize: { width: 1280, height: 1080 } });
    expect(customSizeUpdate(custom, { width: 1280, height: 1080 })).toBeNull();
  });

  it('writes a preset only when size or mode differ', () => {
    expect(presetUpdate(settings(), { width: 1920, height: 1080 })).toBeNull();
    expect(presetUpdate(settings({ canvasSizeMode: 'custom' }), { width: 1920, height: 1080 })).toEqual({ canvasSize: { width: 1920, height: 1080 }, canvasSizeMode: 'preset' });
  });
});
