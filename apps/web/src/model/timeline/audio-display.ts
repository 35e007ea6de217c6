// Where the timeline draws a clip's volume line and how tall a waveform bar is for an amplitude.
import { clampDb, dBToLinear, VOLUME_DB_MAX, VOLUME_DB_MIN } from './audio-state';

const GAIN_MIN = 10 ** (VOLUME_DB_MIN / 20);
const GAIN_MAX = 10 ** (VOLUME_DB_MAX / 20);
const BAR_FLOOR_DB = -40;

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

/** The volume line's position in percent of the clip height, from the top (+20 dB at 0 %, −60 dB at 100 %). */
export function getLinePosFromDb({ db }: { db: number }): number {
  const n = clamp01((dBToLinear(db) - GAIN_MIN) / (GAIN_MAX - GAIN_MIN));
  return (1 - Math.sqrt(n)) * 100;
}

/** The inverse of `getLinePosFromDb`. */
export function getDbFromLinePos({ percent }: { percent: number }): number {
  const p = 1 - Math.min(100, Math.max(0, Number.isFinite(percent) ? percent : 100)) / 100;
  const gain = GAIN_MIN + p * p * (GAIN_MAX - GAIN_MIN);
  return clampDb(20 * Math.log10(gain));
}

/** The filled fraction of a waveform bar for an output amplitude (silent at −40 dBFS and below). */
export function getBarFractionFromOutputAmplitude({ outputAmplitude }: { outputAmplitude: number }): number {
  if (!(outputAmplitude > 0)) return 0;
  const level = 20 * Math.log10(outputAmplitude);
  if (level <= BAR_FLOOR_DB) return 0;
  return Math.min(1, ((level - BAR_FLOOR_DB) / -BAR_FLOOR_DB) ** 1.5);
}
