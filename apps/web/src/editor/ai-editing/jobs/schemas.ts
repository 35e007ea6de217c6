// Schemas of every record exchanged with the cloud's AI editing routes: plans, review snapshots and
// review results. Parsing drops members a schema does not name; a failed parse means "no value".
import { z } from 'zod';

const finite = z.number().finite();

export const aiEditingPlanSegmentSchema = z.object({
  startSeconds: finite,
  endSeconds: finite,
  sourceInSeconds: finite.optional(),
  sourceOutSeconds: finite.optional(),
  assetId: z.string().optional(),
  assetName: z.string().optional(),
  caption: z.string().optional(),
  captionSourceAssetId: z.string().optional(),
  captionSourceAssetName: z.string().optional(),
  trackRole: z.enum(['primary_narration', 'broll', 'audio']).optional(),
  sourceAudioEnabled: z.boolean().optional(),
  volumeDb: finite.optional(),
  visualIntent: z.string(),
  audioIntent: z.string().optional(),
  notes: z.string().optional(),
});

export const aiEditingPlanSchema = z.object({
  summary: z.string(),
  timeline: z.array(aiEditingPlanSegmentSchema),
  missingAssets: z.array(z.string()),
  riskReview: z.array(z.string()),
  manualReview: z.array(z.string()),
});

export const aiEditingCutReviewElementSchema = z.object({
  trackId: z.string(),
  trackName: z.string().optional(),
  elementId: z.string(),
  type: z.string(),
  name: z.string(),
  mediaId: z.string().optional(),
  startSeconds: finite,
  durationSeconds: finite,
  sourceStartSeconds: finite.optional(),
  sourceEndSeconds: finite.optional(),
  sourceAudioEnabled: z.boolean().optional(),
  muted: z.boolean().optional(),
  volumeDb: finite.optional(),
  text: z.string().optional(),
});

export const aiEditingCutReviewFrameSchema = z.object({
  timeSeconds: finite,
  label: z.string().optional(),
  imageUrl: z.string().optional(),
  thumbnailDataUrl: z.string().optional(),
  ocrText: z.string().optional(),
});

export const aiEditingCutReviewSequenceSegmentSchema = z.object({
  startSeconds: finite,
  endSeconds: finite,
  main: aiEditingCutReviewElementSchema.optional(),
  overlays: z.array(aiEditingCutReviewElementSchema),
  subtitles: z.array(aiEditingCutReviewElementSchema),
  audio: z.array(aiEditingCutReviewElementSchema),
  hasAudiblePrimaryAudio: z.boolean(),
  hasBroll: z.boolean(),
  captionText: z.string().optional(),
});

export const aiEditingCutReviewCoverageSchema = z.object({
  visualDurationSeconds: finite,
  subtitleCoverageRatio: finite,
  brollCoverageRatio: finite,
  audibleAudioCoverageRatio: finite,
  longestVisualGapSeconds: finite,
  longestSubtitleGapSeconds: finite,
});

const validationSchema = z.object({
  durationSeconds: finite.optional(),
  mainTrackCount: finite.optional(),
  audioTrackCount: finite.optional(),
  subtitleCount: finite.optional(),
  allVideoSourceAudioMuted: z.boolean().optional(),
  videoSourceAudioEnabledCount: finite.optional(),
  audibleVideoSourceAudioEnabledCount: finite.optional(),
  audibleAudioCoverageRatio: finite.optional(),
  subtitleCoverageRatio: finite.optional(),
  visualCoverageRatio: finite.optional(),
  longestVisualGapSeconds: finite.optional(),
  longestSubtitleGapSeconds: finite.optional(),
  brollSourceAudioEnabledCount: finite.optional(),
  standaloneAudioClipCount: finite.optional(),
  bgmClipCount: finite.optional(),
  loudBgmClipCount: finite.optional(),
  possibleBgmVoiceConflictCount: finite.optional(),
  missingMedia: z.array(z.string()).optional(),
  warnings: z.array(z.string()).optional(),
});

export const aiEditingCutReviewSnapshotSchema = z.object({
  project: z.object({
    id: z.string().optional(),
    name: z.string().optional(),
    canvasSize: z.object({ width: finite, height: finite }).optional(),
    durationSeconds: finite.optional(),
  }),
  timeline: z.object({
    main: z.array(aiEditingCutReviewElementSchema),
    audio: z.array(aiEditingCutReviewElementSchema),
    overlay: z.array(aiEditingCutReviewElementSchema),
    sequence: z.array(aiEditingCutReviewSequenceSegmentSchema).optional(),
  }),
  coverage: aiEditingCutReviewCoverageSchema.optional(),
  warnings: z.array(z.string()).optional(),
  validation: validationSchema.optional(),
  previewFrames: z.array(aiEditingCutReviewFrameSchema).optional(),
});

const qualityGateSchema = z.object({
  status: z.enum(['pass', 'revise', 'human_review']),
  score: finite,
  threshold: finite,
  nextAction: z.enum(['approve_for_export', 'run_revision', 'analyze_assets', 'request_human_review']),
  reasons: z.array(z.string()),
  blockingIssues: z.array(z.string()),
  warnings: z.array(z.string()),
  metrics: z.object({
    durationSeconds: finite,
    analyzedAssetRatio: finite,
    assetUnderstandingStatus: z.enum(['complete', 'partial', 'insufficient']).optional(),
    previewFrameCount: finite,
    mustFixCount: finite,
    revisedPlanSegmentCount: finite.optional(),
    subtitleCoverageRatio: finite.optional(),
    brollCoverageRatio: finite.optional(),
    audibleAudioCoverageRatio: finite.optional(),
    longestVisualGapSeconds: finite.optional(),
    longestSubtitleGapSeconds: finite.optional(),
  }),
});

export const aiEditingCutReviewResultSchema = z.object({
  decision: z.enum(['approve', 'revise', 'needs_human_review']),
  score: finite,
  findings: z.array(z.string()),
  mustFix: z.array(z.string()),
  suggestedChanges: z.array(z.string()),
  revisedPlan: aiEditingPlanSchema.optional(),
  manualReview: z.array(z.string()),
  qualityGate: qualityGateSchema.optional(),
});

export type AiEditingPlanSegment = z.infer<typeof aiEditingPlanSegmentSchema>;
export type AiEditingPlan = z.infer<typeof aiEditingPlanSchema>;
export type AiEditingCutReviewTimelineElement = z.infer<typeof aiEditingCutReviewElementSchema>;
export type AiEditingCutReviewFrame = z.infer<typeof aiEditingCutReviewFrameSchema>;
export type AiEditingCutReviewSequenceSegment = z.infer<typeof aiEditingCutReviewSequenceSegmentSchema>;
export type AiEditingCutReviewCoverage = z.infer<typeof aiEditingCutReviewCoverageSchema>;
export type AiEditingCutReviewSnapshot = z.infer<typeof aiEditingCutReviewSnapshotSchema>;
export type AiEditingCutQualityGate = z.infer<typeof qualityGateSchema>;
export type AiEditingCutReviewResult = z.infer<typeof aiEditingCutReviewResultSchema>;

/** The value as a plan, or null when it fails the plan schema. */
export function parseAiEditingPlan(value: unknown): AiEditingPlan | null {
  const parsed = aiEditingPlanSchema.safeParse(value);
  return parsed.success ? parsed.data : null;
}

export function parseAiEditingCutReviewResult(value: unknown): AiEditingCutReviewResult | null {
  const parsed = aiEditingCutReviewResultSchema.safeParse(value);
  return parsed.success ? parsed.data : null;
}
