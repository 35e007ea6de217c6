// Waveform peaks of a decoded sound (the largest absolute sample per 128-sample bucket) and their
// sampling for the bars the timeline draws at any zoom.
import { getSourceTimeAtClipTime } from '@/model/retime/retime';
import type { RetimeConfig } from '@/model/timeline/types';
import type { AudioBufferLike } from '@/render/audio/context';

export const DEFAULT_WAVEFORM_BUCKET_SIZE = 128;

export interface SourceWaveformSummary {
  readonly sourceKey: string;
  readonly sampleRate: number;
  readonly totalSamples: number;
  readonly bucketSize: number;
  readonly amplitudes: Float32Array;
}

/** A half-open range of source sample indices. */
export interface SampleBucket {
  readonly bucketStart: number;
  readonly bucketEnd: number;
}

/** "media:{media id}" for project media, "library:{url}" for library sounds. */
export function buildWaveformSourceKey({ kind, id }: { kind: 'media' | 'library'; id: string }): string {
  return `${kind}:${id}`;
}

export function buildSourceWaveformSummary({
  sourceKey,
  buffer,
  bucketSize = DEFAULT_WAVEFORM_BUCKET_SIZE,
}: {
  sourceKey: string;
  buffer: AudioBufferLike;
  bucketSize?: number;
}): SourceWaveformSummary {
  const size = Math.max(1, Math.floor(bucketSize));
  const length = buffer.length;
  const count = Math.max(1, Math.ceil(length / size));
  const amplitudes = new Float32Array(count);
  for (let c = 0; c < buffer.numberOfChannels; c += 1) {
    const data = buffer.getChannelData(c);
    for (let i = 0; i < length; i += 1) {
      const v = Math.abs(data[i]);
      const b = (i / size) | 0;
      if (v > amplitudes[b]) amplitudes[b] = v;
    }
  }
  return { sourceKey, sampleRate: buffer.sampleRate, totalSamples: length, bucketSize: size, amplitudes };
}

/** The source sample range under each bar of a clip drawn between two pixel positions. */
export function buildWaveformSampleBuckets({
  clipLeftPx,
  clipRightPx,
  barCount,
  pixelsPerSecond,
  clipDurationSec,
  sourceStartSec,
  retime,
  sampleRate,
  maxSampleExclusive,
  barStepPx,
}: {
  clipLeftPx: number;
  clipRightPx: number;
  barCount: number;
  pixelsPerSecond: number;
  clipDurationSec: number;
  sourceStartSec: number;
  retime?: RetimeConfig;
  sampleRate: number;
  maxSampleExclusive: number;
  barStepPx: number;
}): SampleBucket[] {
  const buckets: SampleBucket[] = [];
  const clipTime = (px: number) => Math.min(clipDurationSec, Math.max(0, px / pixelsPerSecond));
  for (let i = 0; i < barCount; i += 1) {
    const left = clipLeftPx + i * barStepPx;
    const right = Math.min(clipRightPx, left + barStepPx);
    const start = clipTime(left);
    const end = Math.max(start, clipTime(right));
    const sourceStart = sourceStartSec + getSourceTimeAtClipTime(start, retime);
    const sourceEnd = sourceStartSec + getSourceTimeAtClipTime(end, retime);
    const bucketStart = Math.max(0, Math.floor(sourceStart * sampleRate));
    const bucketEnd = Math.min(maxSampleExclusive, Math.max(0, Math.ceil(sourceEnd * sampleRate)));
    buckets.push({ bucketStart, bucketEnd });
  }
  return buckets;
}

/** The peak of each sample range, read from the summary's buckets; an empty range gives 0. */
export function sampleSourceWaveformSummary({
  summary,
  buckets,
}: {
  summary: SourceWaveformSummary;
  buckets: ReadonlyArray<SampleBucket>;
}): number[] {
  const { amplitudes, bucketSize } = summary;
  return buckets.map(({ bucketStart, bucketEnd }) => {
    if (bucketEnd <= bucketStart) return 0;
    const from = Math.floor(bucketStart / bucketSize);
    const to = Math.min(amplitudes.length, Math.max(from + 1, Math.ceil(bucketEnd / bucketSize)));
    let peak = 0;
    for (let b = from; b < to; b += 1) if (amplitudes[b] > peak) peak = amplitudes[b];
    return peak;
  });
}
