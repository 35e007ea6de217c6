import { describe, expect, it } from 'vitest';
import {
  floatToFrameRate,
  frameRatesEqual,
  getHighestImportedVideoFps,
  getRaisedProjectFpsForImportedMedia,
} from '@/base/fps/utils';

describe('frame-rate helpers', () => {
  it.each([
    [29.97, { numerator: 30000, denominator: 1001 }],
    [23.976, { numerator: 24000, denominator: 1001 }],
    [59.94, { numerator: 60000, denominator: 1001 }],
    [30.005, { numerator: 30, denominator: 1 }],
    [29.5, { numerator: 59, denominator: 2 }],
    [12.345, { numerator: 2469, denominator: 200 }],
    [15, { numerator: 15, denominator: 1 }],
    [0, { numerator: 0, denominator: 1 }],
  ])('floatToFrameRate(%s)', (fps, expected) => {
    expect(floatToFrameRate(fps)).toEqual(expected);
  });

  it('compares rates member by member', () => {
    expect(frameRatesEqual({ a: { numerator: 30, denominator: 1 }, b: { numerator: 60, denominator: 2 } })).toBe(false);
    expect(frameRatesEqual({ a: { numerator: 30, denominator: 1 }, b: { numerator: 30, denominator: 1 } })).toBe(true);
  });

  it('raises, never lowers, the project rate for imported video', () => {
    const assets = [
      { type: 'video', fps: 25 },
      { type: 'audio', fps: 120 },
      { type: 'video', fps: Number.NaN },
      { type: 'video', fps: 59.94 },
      { type: 'video', fps: -1 },
    ];
    expect(getHighestImportedVideoFps({ mediaAssets: assets })).toBe(59.94);
    expect(getHighestImportedVideoFps({ mediaAssets: [{ type: 'image' }] })).toBeNull();
    expect(getRaisedProjectFpsForImportedMedia({ currentFps: { numerator: 30, denominator: 1 }, importedAssets: assets })).toEqual({
      numerator: 60000,
      denominator: 1001,
    });
    expect(getRaisedProjectFpsForImportedMedia({ currentFps: { numerator: 60, denominator: 1 }, importedAssets: assets })).toBeNull();
    expect(
      getRaisedProjectFpsForImportedMedia({ currentFps: { numerator: 30, denominator: 1 }, importedAssets: [{ type: 'video', fps: 30 }] }),
    ).toBeNull();
  });
});
