// SubRip (.srt) text to cues: malformed blocks are skipped and counted, never fatal.
import { isBlankText } from '@/base/utils/blank-text';
import type { ParseSubtitleResult, SubtitleCue } from './types';

const TIME = /^(\d+):(\d{2}):(\d{2})\.(\d{1,3})$/;
const TIMING = /^(\d+:\d{2}:\d{2}[.,]\d{1,3})\s*-->\s*(.*)$/;

/** "hh:mm:ss,f" (one to three fraction digits, padded on the right to milliseconds) in seconds, or null. */
export function parseSrtTime(text: string): number | null {
  const match = TIME.exec(text.trim().replace(',', '.'));
  if (!match) return null;
  const [, h, m, s, frac] = match;
  return Number(h) * 3600 + Number(m) * 60 + Number(s) + Number(frac.padEnd(3, '0')) / 1000;
}

export function parseSrt({ input }: { input: string }): ParseSubtitleResult {
  const text = input.replace(/\r\n?/g, '\n').trim();
  const captions: SubtitleCue[] = [];
  let skippedCueCount = 0;
  if (!text) return { captions, skippedCueCount, warnings: [] };
  for (const block of text.split(/\n{2,}/)) {
    const lines = block.split('\n').map((l) => l.trim()).filter((l) => l !== '');
    const cue = lines.length < 2 ? null : readBlock(lines);
    if (cue) captions.push(cue);
    else skippedCueCount += 1;
  }
  return { captions, skippedCueCount, warnings: [] };
}

function readBlock(lines: string[]): SubtitleCue | null {
  const timingIndex = /\s*-->\s*/.test(lines[0]) ? 0 : 1;
  const timing = TIMING.exec(lines[timingIndex] ?? '');
  if (!timing) return null;
  const body = lines.slice(timingIndex + 1).join('\n').trim();
  if (isBlankText(body)) return null;
  // Anything after the end time (position hints) makes the end invalid.
  const start = parseSrtTime(timing[1]);
  const end = parseSrtTime(timing[2]);
  if (start === null || end === null || end <= start) return null;
  return { text: body, startTime: start, duration: end - start };
}
