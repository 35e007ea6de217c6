// What a cut review looks at: the timeline read as a sequence of main-track shots with what plays
// over them, its coverage figures, the times at which the cut is captured, and the compaction that
// keeps requests to the cloud small.
import { isBlankText } from '@/base/utils/blank-text';
import { coverageRatio, elementEnd, isAudibleElement, isVisualElement, longestGap, mergedDuration } from '../automation/validation';
import type { ZentuAiElementSnapshot, ZentuAiProjectSnapshot, ZentuAiValidationResult } from '../automation/types';
import type { AiEditingAssetSummary } from '../jobs/types';
import type { CutReviewFrame } from '../guidance/export-review';
import { roundToTenth } from '../assets';

export interface ReviewSequenceSegment {
  startSeconds: number;
  endSeconds: number;
  main: ZentuAiElementSnapshot;
  overlays: ZentuAiElementSnapshot[];
  subtitles: ZentuAiElementSnapshot[];
  audio: ZentuAiElementSnapshot[];
  hasAudiblePrimaryAudio: boolean;
  hasBroll: boolean;
  captionText?: string;
}

export interface ReviewCoverage {
  visualDurationSeconds: number;
  subtitleCoverageRatio: number;
  brollCoverageRatio: number;
  audibleAudioCoverageRatio: number;
  longestVisualGapSeconds: number;
  longestSubtitleGapSeconds: number;
}

export interface CutReviewSnapshotDraft {
  project: ZentuAiProjectSnapshot['project'];
  timeline: ZentuAiProjectSnapshot['timeline'] & { sequence: ReviewSequenceSegment[] };
  coverage: ReviewCoverage;
  warnings: string[];
  validation: ZentuAiValidationResult;
  previewFrames: CutReviewFrame[];
}

const overlapping = (a: ZentuAiElementSnapshot, b: ZentuAiElementSnapshot) =>
  a.startSeconds < elementEnd(b) && b.startSeconds < elementEnd(a);
const isSubtitle = (el: ZentuAiElementSnapshot) => el.type === 'text' && !isBlankText(el.text ?? '');
const byStart = (a: ZentuAiElementSnapshot, b: ZentuAiElementSnapshot) => a.startSeconds - b.startSeconds;

export function buildReviewSequence(timeline: ZentuAiProjectSnapshot['timeline']): ReviewSequenceSegment[] {
  return timeline.main
    .filter(isVisualElement)
    .sort(byStart)
    .map((main) => {
      const overlays = timeline.overlay.filter((el) => overlapping(main, el));
      const subtitles = overlays.filter(isSubtitle);
      const captionText = subtitles.map((el) => (el.text ?? '').trim()).join(' / ');
      return {
        startSeconds: main.startSeconds,
        endSeconds: elementEnd(main),
        main,
        overlays,
        subtitles,
        audio: timeline.audio.filter((el) => overlapping(main, el)),
        hasAudiblePrimaryAudio: isAudibleElement(main),
        hasBroll: overlays.some(isVisualElement),
        ...(captionText ? { captionText } : {}),
      };
    });
}

export function buildReviewCoverage(snapshot: ZentuAiProjectSnapshot): ReviewCoverage {
  const { main, overlay, audio } = snapshot.timeline;
  const duration = snapshot.project.durationSeconds;
  const visual = main.filter(isVisualElement);
  const subtitles = overlay.filter(isSubtitle);
  return {
    visualDurationSeconds: mergedDuration(visual),
    subtitleCoverageRatio: coverageRatio(subtitles, duration),
    brollCoverageRatio: coverageRatio(overlay.filter(isVisualElement), duration),
    audibleAudioCoverageRatio: coverageRatio([...audio, ...main.filter(isAudibleElement)], duration),
    longestVisualGapSeconds: longestGap(visual, duration),
    longestSubtitleGapSeconds: longestGap(subtitles, duration),
  };
}

export function buildCutReviewSnapshot(
  snapshot: ZentuAiProjectSnapshot,
  validation: ZentuAiValidationResult,
  previewFrames: CutReviewFrame[],
  warnings: string[],
): CutReviewSnapshotDraft {
  return {
    project: snapshot.project,
    timeline: { ...snapshot.timeline, sequence: buildReviewSequence(snapshot.timeline) },
    coverage: buildReviewCoverage(snapshot),
    warnings,
    validation,
    previewFrames,
  };
}


/** When the cut is captured: three or four times over its length, each at most once. */
export function reviewFrameTimes(durationSeconds: number): number[] {
  const d = durationSeconds;
  const last = Math.max(0, d - 0.15);
  const raw = d < 8 ? [0, d / 2, last] : [0.5, Math.min(2, 0.18 * d), d / 2, last];
  const times: number[] = [];
  for (const t of raw) {
    const value = roundToTenth(Math.min(Math.max(t, 0), last));
    if (!times.includes(value)) times.push(value);
  }
  return times.slice(0, 4);
}

const PURPOSE_BONUS: Record<string, number> = { hook: 30, evidence: 22, story: 10 };

type FramePackItem = NonNullable<AiEditingAssetSummary['analysis']>['framePack'][number];

const framePackKey = (summaryId: string, item: FramePackItem) => `${summaryId}|${item.timeSeconds}|${item.purpose}`;

/** The summaries without frame-insight images, and without the frame-pack images `keepFrame` does not keep. */
function withoutFrameImages(
  summaries: readonly AiEditingAssetSummary[],
  keepFrame: (summaryId: string, item: FramePackItem) => boolean,
): AiEditingAssetSummary[] {
  return summaries.map((summary) => {
    if (!summary.analysis) return summary;
    const { analysis } = summary;
    return {
      ...summary,
      analysis: {
        ...analysis,
        frameInsights: analysis.frameInsights.map(({ thumbnailDataUrl: _drop, ...frame }) => frame),
        framePack: analysis.framePack.map((item) => {
          if (keepFrame(summary.id, item)) return item;
          const { thumbnailDataUrl: _drop, ...rest } = item;
          return rest;
        }),
      },
    };
  });
}

/** At most eight frame-pack thumbnails across all summaries (the best by value and purpose); no frame-insight thumbnails. */
export function compactSummariesForCloud(summaries: readonly AiEditingAssetSummary[]): AiEditingAssetSummary[] {
  const ranked: { key: string; score: number }[] = [];
  for (const summary of summaries) {
    for (const item of summary.analysis?.framePack ?? []) {
      if (!item.thumbnailDataUrl) continue;
      ranked.push({ key: framePackKey(summary.id, item), score: item.visualValueScore + (PURPOSE_BONUS[item.purpose] ?? 0) });
    }
  }
  const keep = new Set(
    ranked
      .sort((a, b) => b.score - a.score)
      .slice(0, 8)
      .map((entry) => entry.key),
  );
  return withoutFrameImages(summaries, (summaryId, item) => keep.has(framePackKey(summaryId, item)));
}

/** Summaries without any frame image (the workflow's own result). */
export function stripSummaryThumbnails(summaries: readonly AiEditingAssetSummary[]): AiEditingAssetSummary[] {
  return withoutFrameImages(summaries, () => false);
}

/** The first four preview frames; a frame with a public address loses its data URL. */
export function compactSnapshotForCloud(snapshot: CutReviewSnapshotDraft): CutReviewSnapshotDraft {
  return {
    ...snapshot,
    previewFrames: snapshot.previewFrames.slice(0, 4).map((frame) => {
      if (!frame.imageUrl) return frame;
      const { thumbnailDataUrl: _drop, ...rest } = frame;
      return rest;
    }),
  };
}
