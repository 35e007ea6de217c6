import type { FrameRate } from '@/base/wasm/media-time';

export interface RulerConfig {
  readonly labelIntervalSeconds: number;
  readonly tickIntervalSeconds: number;
}

export const LABEL_FRAME_INTERVALS = Object.freeze([2, 3, 5, 10, 15]);
export const TICK_FRAME_INTERVALS = Object.freeze([1, 2, 3, 5, 10, 15]);
export const SECOND_MULTIPLIERS = Object.freeze([1, 2, 3, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600]);
export const MIN_LABEL_SPACING_PX = 120;
export const MIN_TICK_SPACING_PX = 18;
const PIXELS_PER_SECOND = 50;
const EPSILON = 0.0001;

function optimalInterval(pixelsPerSecond: number, fps: number, minSpacing: number, frameIntervals: ReadonlyArray<number>): number {
  const pixelsPerFrame = pixelsPerSecond / fps;
  const frames = frameIntervals.find((k) => pixelsPerFrame * k >= minSpacing);
  if (frames !== undefined) return frames / fps;
  const seconds = SECOND_MULTIPLIERS.find((m) => pixelsPerSecond * m >= minSpacing);
  if (seconds !== undefined) return seconds;
  // Zoomed out past the largest step: whole hours wide enough that labels never overlap.
  return Math.max(1, Math.ceil(minSpacing / (pixelsPerSecond * 3600))) * 3600;
}

export function getRulerConfig({ zoomLevel, fps }: { zoomLevel: number; fps: FrameRate }): RulerConfig {
  const f = fps.numerator / fps.denominator;
  const P = PIXELS_PER_SECOND * zoomLevel;
  const F = P / f;
  const label = optimalInterval(P, f, MIN_LABEL_SPACING_PX, LABEL_FRAME_INTERVALS);
  const rawTick = optimalInterval(P, f, MIN_TICK_SPACING_PX, TICK_FRAME_INTERVALS);
  const L = Math.round(label * f);
  const T = Math.round(rawTick * f);
  if (T !== 0 && L % T === 0) return { labelIntervalSeconds: label, tickIntervalSeconds: rawTick };
  const frames = TICK_FRAME_INTERVALS.find((c) => L % c === 0 && F * c >= MIN_TICK_SPACING_PX);
  if (frames !== undefined) return { labelIntervalSeconds: label, tickIntervalSeconds: frames / f };
  const seconds = SECOND_MULTIPLIERS.find((m) => {
    const ratio = label / m;
    return Math.abs(ratio - Math.round(ratio)) < EPSILON && P * m >= MIN_TICK_SPACING_PX;
  });
  return { labelIntervalSeconds: label, tickIntervalSeconds: seconds ?? label };
}

export function shouldShowLabel({ time, labelIntervalSeconds }: { time: number; labelIntervalSeconds: number }): boolean {
  const remainder = time % labelIntervalSeconds;
  return remainder < EPSILON || remainder > labelIntervalSeconds - EPSILON;
}

const pad2 = (value: number) => String(value).padStart(2, '0');

export function formatRulerLabel({ timeInSeconds, fps }: { timeInSeconds: number; fps: FrameRate }): string {
  if (Math.abs(timeInSeconds - Math.round(timeInSeconds)) < EPSILON) {
    const total = Math.round(timeInSeconds);
    const hours = Math.floor(total / 3600);
    const minutes = Math.floor((total % 3600) / 60);
    const seconds = total % 60;
    return hours === 0 ? `${pad2(minutes)}:${pad2(seconds)}` : `${hours}:${pad2(minutes)}:${pad2(seconds)}`;
  }
  const f = fps.numerator / fps.denominator;
  return `${Math.round((timeInSeconds % 1) * f)}f`;
}
