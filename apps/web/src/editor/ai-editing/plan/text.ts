// Text and number rules shared by the planner, the applier and the local review.
import type { AiEditingPlanSegment } from '../jobs/schemas';

/** Whitespace collapsed and trimmed; longer than the limit keeps limit − 1 characters and "…". */
export function cleanCaptionText(text: string, limit: number): string {
  const collapsed = text.replace(/\s+/g, ' ').trim();
  return collapsed.length <= limit ? collapsed : `${collapsed.slice(0, limit - 1)}…`;
}

/** Seconds with one decimal followed by "s". */
export function timeLabel(seconds: number): string {
  return `${seconds.toFixed(1)}s`;
}

/** Non-finite gives 0; else rounded to one decimal and clamped to −12…12. */
export function clampGainDb(value: number | undefined): number {
  if (value === undefined || !Number.isFinite(value)) return 0;
  return Math.min(12, Math.max(-12, Math.round(value * 10) / 10));
}

const ROLE_ORDER: Record<string, number> = { primary_narration: 0, broll: 1, audio: 2 };

/** By start; on equal starts the main line, then cut-aways, then sound; input order otherwise. */
export function sortPlanSegments(segments: ReadonlyArray<AiEditingPlanSegment>): AiEditingPlanSegment[] {
  return segments
    .map((segment, index) => ({ segment, index }))
    .sort(
      (a, b) =>
        a.segment.startSeconds - b.segment.startSeconds ||
        ROLE_ORDER[a.segment.trackRole ?? 'primary_narration'] - ROLE_ORDER[b.segment.trackRole ?? 'primary_narration'] ||
        a.index - b.index,
    )
    .map((entry) => entry.segment);
}

/** Trimmed, empties dropped, repeats dropped (first kept). */
export function uniqueTexts(values: ReadonlyArray<string | undefined | null>): string[] {
  const out: string[] = [];
  for (const value of values) {
    const text = (value ?? '').trim();
    if (text !== '' && !out.includes(text)) out.push(text);
  }
  return out;
}
