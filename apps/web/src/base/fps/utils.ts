import type { FrameRate } from '@/base/wasm/media-time';

export type { FrameRate };

export const DEFAULT_FPS: FrameRate = Object.freeze({ numerator: 30, denominator: 1 });

export const FPS_PRESETS: ReadonlyArray<{ readonly value: string; readonly label: string }> = Object.freeze(
  ['24', '25', '30', '60', '120'].map((value) => Object.freeze({ value, label: `${value} fps` })),
);

/** Searched in this order by `floatToFrameRate`. */
export const STANDARD_FRAME_RATES: ReadonlyArray<FrameRate> = Object.freeze(
  (
    [
      [24000, 1001],
      [24, 1],
      [25, 1],
      [30000, 1001],
      [30, 1],
      [48, 1],
      [50, 1],
      [60000, 1001],
      [60, 1],
      [120, 1],
    ] as const
  ).map(([numerator, denominator]) => Object.freeze({ numerator, denominator })),
);

const STANDARD_RATE_TOLERANCE = 0.01;

export function frameRateToFloat(rate: FrameRate): number {
  return rate.numerator / rate.denominator;
}

export function frameRatesEqual({ a, b }: { a: FrameRate; b: FrameRate }): boolean {
  return a.numerator === b.numerator && a.denominator === b.denominator;
}

function gcd(a: number, b: number): number {
  let x = Math.abs(a);
  let y = Math.abs(b);
  while (y !== 0) [x, y] = [y, x % y];
  return x;
}

export function floatToFrameRate(fps: number): FrameRate {
  const standard = STANDARD_FRAME_RATES.find((rate) => Math.abs(frameRateToFloat(rate) - fps) <= STANDARD_RATE_TOLERANCE);
  if (standard) return { numerator: standard.numerator, denominator: standard.denominator };
  if (Number.isInteger(fps)) return { numerator: fps, denominator: 1 };
  const numerator = Math.round(fps * 1_000_000);
  const denominator = 1_000_000;
  const divisor = gcd(numerator, denominator) || 1;
  return { numerator: numerator / divisor, denominator: denominator / divisor };
}

interface AssetWithFps {
  readonly type: string;
  readonly fps?: number | null;
}

export function getHighestImportedVideoFps({ mediaAssets }: { mediaAssets: ReadonlyArray<AssetWithFps> }): number | null {
  let highest: number | null = null;
  for (const asset of mediaAssets) {
    const fps = asset.fps;
    if (asset.type !== 'video' || typeof fps !== 'number' || !Number.isFinite(fps) || fps <= 0) continue;
    if (highest === null || fps > highest) highest = fps;
  }
  return highest;
}

/** The raised project rate when an imported video is faster than the project, else null (never lowers). */
export function getRaisedProjectFpsForImportedMedia({
  currentFps,
  importedAssets,
}: {
  currentFps: FrameRate;
  importedAssets: ReadonlyArray<AssetWithFps>;
}): FrameRate | null {
  const highest = getHighestImportedVideoFps({ mediaAssets: importedAssets });
  if (highest === null || highest <= frameRateToFloat(currentFps)) return null;
  return floatToFrameRate(highest);
}
