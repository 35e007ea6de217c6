// Transcript segments cut into short caption chunks that follow one another in time.
import type { TranscriptionSegment } from '@/model/transcription/models';
import type { CaptionChunk } from './types';

export const DEFAULT_WORDS_PER_CAPTION = 3;
export const MIN_CAPTION_DURATION_SECONDS = 0.8;

/**
 * Each segment's words (split at white space) in groups of `wordsPerChunk`, each lasting its share of
 * the segment at the segment's speaking rate but at least `minDuration`, and never starting before
 * the previous chunk ends. Text without spaces (Chinese) is one word, so one chunk per segment.
 */
export function buildCaptionChunks({
  segments,
  wordsPerChunk = DEFAULT_WORDS_PER_CAPTION,
  minDuration = MIN_CAPTION_DURATION_SECONDS,
}: {
  segments: ReadonlyArray<TranscriptionSegment>;
  wordsPerChunk?: number;
  minDuration?: number;
}): CaptionChunk[] {
  const chunks: CaptionChunk[] = [];
  const size = Math.max(1, Math.floor(wordsPerChunk));
  let runningEnd = 0;
  for (const segment of segments) {
    const words = segment.text.trim().split(/\s+/).filter((w) => w !== '');
    if (words.length === 0) continue;
    const wordsPerSecond = words.length / (segment.end - segment.start);
    let chunkStart = segment.start;
    for (let i = 0; i < words.length; i += size) {
      const group = words.slice(i, i + size);
      const duration = Math.max(minDuration, group.length / wordsPerSecond);
      const startTime = Math.max(chunkStart, runningEnd);
      chunks.push({ text: group.join(' '), startTime, duration });
      runningEnd = startTime + duration;
      chunkStart += duration;
    }
  }
  return chunks;
}
