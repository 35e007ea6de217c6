// What the AI editing workflow and the cut review need from the rest of the page: the asset
// summaries and their analysis, the planner, plan application, the local review and its gate, and
// captures of the timeline. The page wires the real ones; tests hand in their own.
import type { EditorCore } from '@/editor/core/editor-core';
import type { MediaAsset } from '@/model/timeline/types';
import type { AiEditingCutReviewResult, AiEditingPlan } from '../jobs/schemas';
import type { AiEditingAssetSummary, AiEditingAssetUnderstandingReport, AiEditingTranscriptOverride } from '../jobs/types';
import type { AiEditingPlanJob } from '../plan/planner';
import type { ReviewSnapshot } from '../review/quality-gate';
import type { ApplyAiEditingPlanArgs, ApplyAiEditingPlanResult } from '../plan/apply';
import type { AiEditingVideoAnalysis } from '../video-analysis';

export interface SummariesWithAnalysisArgs {
  assets: ReadonlyArray<MediaAsset>;
  includeFrameImages?: boolean;
  language?: string;
  modelId?: string;
  transcriptionTimeoutMs?: number;
  transcriptOverrides?: AiEditingTranscriptOverride[];
  onCloudAdvice?: (args: { asset: MediaAsset; analysis: AiEditingVideoAnalysis }) => Promise<string[]>;
}

export interface ReviewArgs {
  goal: string;
  script?: string;
  currentPlan?: AiEditingPlan;
  assetSummaries: AiEditingAssetSummary[];
  snapshot: ReviewSnapshot;
}

export interface RenderedReviewFrame {
  timeSeconds: number;
  dataUrl: string;
}

export interface AiWorkflowDeps {
  buildAssetSummaries(args: { assets: ReadonlyArray<MediaAsset> }): AiEditingAssetSummary[];
  buildAssetSummariesWithAnalysis(args: SummariesWithAnalysisArgs): Promise<AiEditingAssetSummary[]>;
  summarizeAssetUnderstanding(args: { assetSummaries: AiEditingAssetSummary[] }): AiEditingAssetUnderstandingReport;
  buildInitialEditingPlan(args: { job: AiEditingPlanJob; assetSummaries: AiEditingAssetSummary[] }): AiEditingPlan;
  applyAiEditingPlanToTimeline(args: ApplyAiEditingPlanArgs): ApplyAiEditingPlanResult;
  buildFallbackCutReview(args: ReviewArgs): AiEditingCutReviewResult;
  attachCutQualityGate(args: {
    review: AiEditingCutReviewResult;
    assetSummaries: AiEditingAssetSummary[];
    snapshot: ReviewSnapshot;
    confirmedScript?: string;
  }): AiEditingCutReviewResult;
  /** Renders the timeline at each time into a JPEG data URL at most 720 wide; throws when it cannot. */
  renderTimelineFrames(editor: EditorCore, times: number[]): Promise<RenderedReviewFrame[]>;
  /** Whether a document exists to render into. */
  hasDocument(): boolean;
  now(): number;
}
