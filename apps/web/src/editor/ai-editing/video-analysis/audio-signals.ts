// Loudness figures and pauses (breath points) of a mono sample buffer; pure, no Web Audio.
import type { AiEditingAudioMetrics, AiEditingBreathPoint } from './types';

export const SILENCE_AMPLITUDE = 0.006;
export const BREATH_BUCKET_SECONDS = 0.2;
const DB_FLOOR = -120;
const MIN_PAUSE_SECONDS = 0.45;
const MAX_BREATH_POINTS = 12;

export function amplitudeToDb(amplitude: number): number {
  if (!(amplitude > 0)) return DB_FLOOR;
  return Math.max(DB_FLOOR, 20 * Math.log10(amplitude));
}

export function analyzeAudioMetrics({ samples, sampleRate }: { samples: ArrayLike<number>; sampleRate: number }): AiEditingAudioMetrics {
  const n = samples.length;
  if (n === 0 || !(sampleRate > 0)) {
    return { peak: 0, peakDb: DB_FLOOR, rms: 0, rmsDb: DB_FLOOR, silenceRatio: 1, suggestedVoiceVolumeDb: 0, dynamicRangeHint: 'quiet' };
  }
  let peak = 0;
  let sumSquares = 0;
  let silent = 0;
  for (let i = 0; i < n; i += 1) {
    const a = Math.abs(samples[i]);
    if (a > peak) peak = a;
    sumSquares += a * a;
    if (a < SILENCE_AMPLITUDE) silent += 1;
  }
  const rms = Math.sqrt(sumSquares / n);
  const peakDb = amplitudeToDb(peak);
  const rmsDb = amplitudeToDb(rms);
  let suggested = 0;
  if (rmsDb > DB_FLOOR) {
    const toTarget = Math.min(12, Math.max(-12, -20 - rmsDb));
    suggested = Math.round(Math.min(toTarget, -1 - peakDb) * 10) / 10;
  }
  const dynamicRangeHint = rmsDb < -34 ? 'quiet' : rmsDb > -14 || peakDb > -2 ? 'loud' : 'balanced';
  return { peak, peakDb, rms, rmsDb, silenceRatio: silent / n, suggestedVoiceVolumeDb: suggested, dynamicRangeHint };
}

/** RMS of each 0.2 s bucket; the last bucket may be shorter. */
function bucketLevels(samples: ArrayLike<number>, bucket: number): number[] {
  const levels: number[] = [];
  for (let start = 0; start < samples.length; start += bucket) {
    const end = Math.min(samples.length, start + bucket);
    let sum = 0;
    for (let i = start; i < end; i += 1) sum += samples[i] * samples[i];
    levels.push(Math.sqrt(sum / (end - start)));
  }
  return levels;
}

export function detectAudioBreathPoints({
  samples,
  sampleRate,
  durationSeconds,
}: {
  samples: ArrayLike<number>;
  sampleRate: number;
  durationSeconds?: number;
}): AiEditingBreathPoint[] {
  if (samples.length === 0 || !(sampleRate > 0)) return [];
  const bucket = Math.max(1, Math.floor(sampleRate * BREATH_BUCKET_SECONDS));
  const levels = bucketLevels(samples, bucket);
  const sorted = [...levels].sort((a, b) => a - b);
  const floorValue = sorted[Math.floor(sorted.length * 0.25)];
  const median = sorted[Math.floor(sorted.length * 0.5)];
  const threshold = Math.max(SILENCE_AMPLITUDE, Math.min(0.035, floorValue * 1.8, median * 0.45));
  const length = durationSeconds !== undefined && Number.isFinite(durationSeconds) ? durationSeconds : samples.length / sampleRate;

  const points: AiEditingBreathPoint[] = [];
  let runStart = -1;
  for (let i = 0; i <= levels.length; i += 1) {
    const silent = i < levels.length && levels[i] <= threshold;
    if (silent) {
      if (runStart < 0) runStart = i;
      continue;
    }
    if (runStart < 0) continue;
    const start = runStart * BREATH_BUCKET_SECONDS;
    const end = Math.min(i * BREATH_BUCKET_SECONDS, length);
    runStart = -1;
    const lasting = end - start;
    if (lasting < MIN_PAUSE_SECONDS) continue;
    if (start < BREATH_BUCKET_SECONDS) continue;
    if (lasting >= 1.2) points.push({ startSeconds: start, endSeconds: end, label: '明显停顿，可作为剪点', confidence: 'high' });
    else points.push({ startSeconds: start, endSeconds: end, label: '轻停顿，可检查气口', confidence: lasting >= 0.75 ? 'medium' : 'low' });
  }
  return points.slice(0, MAX_BREATH_POINTS);
}
