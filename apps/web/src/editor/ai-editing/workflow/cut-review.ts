// `reviewAiEditingCut`: one review of the cut — images of it (given, from the exported file, or
// rendered from the timeline), the cloud's review or the local one, the quality gate, and the
// revised plan applied when asked and when the gate says so.
import { timeWork } from '@/base/diagnostics/work-timing';
import type { EditorCore } from '@/editor/core/editor-core';
import { mediaTimeFromSeconds } from '@/base/wasm/media-time';
import { ZentuAiInputError, isRecord, optionalBoolean, optionalString } from '../automation/input';
import { buildProjectSnapshot, currentProjectSummary } from '../automation/snapshot';
import type { ZentuAiProjectSummary, ZentuAiValidationResult } from '../automation/types';
import { validateProject } from '../automation/validation';
import { isImageDataUrl, projectAssets } from '../assets';
import { publishFrameForCloudAdvice } from '../cloud/cloud-requests';
import {
  buildCutReviewFramesFromExportValidation,
  buildExportValidationReviewWarnings,
  type CutReviewFrame,
  type ZentuAiExportValidationReviewInput,
} from '../guidance/export-review';
import { aiEditingCutReviewSnapshotSchema, parseAiEditingPlan, type AiEditingCutReviewResult, type AiEditingPlan } from '../jobs/schemas';
import type { AiEditingAssetSummary } from '../jobs/types';
import type { ApplyAiEditingPlanResult } from '../plan/apply';
import { requestCloudCutReview } from './cloud-ai';
import type { AiWorkflowDeps } from './deps';
import { buildCutReviewSnapshot, compactSnapshotForCloud, compactSummariesForCloud, reviewFrameTimes } from './review-snapshot';
import { captureTimelineReviewFrames } from './review-frames';
import { AgentCall } from '../automation/agent-call';
import { isBlankText } from '@/base/utils/blank-text';
import { checkRoom } from '../automation/room';

export type CutReviewSource = 'provided_preview_frames' | 'export_validation_frames' | 'timeline_preview_frames';

export type CutReviewAppliedReason =
  | 'applied_revised_plan'
  | 'apply_disabled'
  | 'no_revised_plan'
  | 'quality_gate_pass'
  | 'quality_gate_human_review'
  | 'quality_gate_requires_analysis'
  | 'quality_gate_no_revision';

export interface CutReviewApplied {
  applied: boolean;
  reason: CutReviewAppliedReason;
  applyResult?: ApplyAiEditingPlanResult;
  validation?: ZentuAiValidationResult;
}

export interface ZentuCutReviewWorkflowResult {
  goal: string;
  project: ZentuAiProjectSummary;
  reviewSource: CutReviewSource;
  reviewedExportValidation?: {
    status?: string;
    agentStatus?: string;
    agentNextAction?: string;
    exportReviewNextAction?: string;
    file?: string;
    frameCount: number;
  };
  review: AiEditingCutReviewResult;
  assetSummaries: AiEditingAssetSummary[];
  applied: CutReviewApplied;
}

export interface ZentuCutReviewInput {
  goal: string;
  script?: string;
  assetSummaries?: AiEditingAssetSummary[];
  currentPlan?: AiEditingPlan;
  previewFrames?: CutReviewFrame[];
  exportValidation?: ZentuAiExportValidationReviewInput;
  applyRevisedPlan?: boolean;
  replaceTimeline?: boolean;
  autoPlayPreview?: boolean;
  aiAgentToken?: string;
}

export function readCutReviewInput(args: unknown): ZentuCutReviewInput {
  const input = isRecord(args) ? args : {};
  return {
    goal: typeof input.goal === 'string' ? input.goal : '',
    script: optionalString(input.script),
    assetSummaries: Array.isArray(input.assetSummaries) ? (input.assetSummaries as AiEditingAssetSummary[]) : undefined,
    currentPlan: input.currentPlan === undefined ? undefined : (parseAiEditingPlan(input.currentPlan) ?? undefined),
    previewFrames: Array.isArray(input.previewFrames) ? (input.previewFrames as CutReviewFrame[]) : undefined,
    exportValidation: isRecord(input.exportValidation) ? (input.exportValidation as ZentuAiExportValidationReviewInput) : undefined,
    applyRevisedPlan: optionalBoolean(input.applyRevisedPlan),
    replaceTimeline: optionalBoolean(input.replaceTimeline),
    autoPlayPreview: optionalBoolean(input.autoPlayPreview),
    aiAgentToken: optionalString(input.aiAgentToken),
  };
}

function notAppliedReason(review: AiEditingCutReviewResult, applyRequested: boolean): CutReviewAppliedReason {
  if (!applyRequested) return 'apply_disabled';
  if (!review.revisedPlan) return 'no_revised_plan';
  switch (review.qualityGate?.nextAction) {
    case 'approve_for_export':
      return 'quality_gate_pass';
    case 'request_human_review':
      return 'quality_gate_human_review';
    case 'analyze_assets':
      return 'quality_gate_requires_analysis';
    default:
      return 'quality_gate_no_revision';
  }
}

/** Publishes the frames that carry an image data URL; a published frame gains its public address. */
async function publishReviewFrames(frames: CutReviewFrame[], agentToken?: string): Promise<CutReviewFrame[]> {
  return Promise.all(
    frames.map(async (frame) => {
      if (!isImageDataUrl(frame.thumbnailDataUrl)) return frame;
      try {
        const url = await publishFrameForCloudAdvice(frame.thumbnailDataUrl, { account: true, agentToken });
        return url ? { ...frame, imageUrl: url } : frame;
      } catch (error) {
        console.warn('[zentu-ai] Failed to publish review frame:', error);
        return frame;
      }
    }),
  );
}

/** Seeks to the start and plays when the timeline has anything on it. */
export function startPreview(editor: EditorCore, durationSeconds: number): void {
  editor.playback.seek({ time: mediaTimeFromSeconds({ seconds: 0 }) });
  if (durationSeconds > 0) editor.playback.play();
}

/** How a review run within another call (the workflow's rounds) names and finishes its revised cut. */
export interface CutReviewRound {
  /** The revised cut's name in the call's record of what it stored. */
  revisedCut: string;
  /** Runs in the revised cut's own turn, right after it is applied. */
  afterApply?: () => void;
}

/**
 * The review is bound to the call's project (the one open as it arrived): the revised cut is
 * committed only there, inside a gate turn, and the answer is made only while it is open; otherwise
 * the call is refused (`project_mismatch`) saying what was stored where.
 */
export async function reviewAiEditingCut(
  editor: EditorCore,
  deps: AiWorkflowDeps,
  args?: unknown,
  call: AgentCall = AgentCall.arriving(editor, 'reviewAiEditingCut', args),
  round: CutReviewRound = { revisedCut: 'the revised cut' },
): Promise<ZentuCutReviewWorkflowResult> {
  const input = readCutReviewInput(args);
  // A goal that shows nothing (white space, zero-width characters, fillers) is no goal.
  if (isBlankText(input.goal)) throw new ZentuAiInputError('reviewAiEditingCut requires a non-empty goal.');
  const goal = input.goal.trim();
  call.ensureOpen('the review');
  const assets = projectAssets(editor);
  const summaries =
    input.assetSummaries ??
    (await timeWork('analysis', () => deps.buildAssetSummariesWithAnalysis({ assets, includeFrameImages: true })));

  const exportFrames = buildCutReviewFramesFromExportValidation(input.exportValidation);
  const exportWarnings = buildExportValidationReviewWarnings(input.exportValidation, exportFrames.length);
  let frames: CutReviewFrame[];
  let frameWarnings: string[];
  let reviewSource: CutReviewSource;
  if (input.previewFrames) {
    frames = input.previewFrames;
    frameWarnings = [];
    reviewSource = 'provided_preview_frames';
  } else if (exportFrames.length > 0) {
    frames = exportFrames;
    frameWarnings = exportWarnings;
    reviewSource = 'export_validation_frames';
  } else {
    const captured = await timeWork('review:frames', () => captureTimelineReviewFrames(editor, deps, summaries));
    frames = captured.frames;
    frameWarnings = [...(input.exportValidation ? exportWarnings : []), ...captured.warnings];
    reviewSource = 'timeline_preview_frames';
  }

  const review = await timeWork('review:judge', async () => {
    const published = await publishReviewFrames(frames, input.aiAgentToken);
    const snapshot = buildCutReviewSnapshot(buildProjectSnapshot(editor), await validateProject(editor), published, frameWarnings);
    let cloudReview: AiEditingCutReviewResult | null = null;
    const compacted = compactSnapshotForCloud(snapshot);
    const checked = aiEditingCutReviewSnapshotSchema.safeParse(compacted);
    if (checked.success) {
      cloudReview = await requestCloudCutReview(
        { goal, script: input.script, currentPlan: input.currentPlan, assetSummaries: compactSummariesForCloud(summaries), snapshot: checked.data },
        input.aiAgentToken,
      );
    } else {
      console.warn('[zentu-ai] Cut review snapshot skipped because payload is invalid:', checked.error.issues);
    }
    const baseReview =
      cloudReview ??
      deps.buildFallbackCutReview({ goal, script: input.script, currentPlan: input.currentPlan, assetSummaries: summaries, snapshot });
    return deps.attachCutQualityGate({ review: baseReview, assetSummaries: summaries, snapshot, confirmedScript: input.script });
  });

  const applyRequested = input.applyRevisedPlan === true;
  let applied: CutReviewApplied = { applied: false, reason: notAppliedReason(review, applyRequested) };
  if (applyRequested && review.revisedPlan && review.qualityGate?.nextAction === 'run_revision') {
    const revisedPlan = review.revisedPlan;
    const applyResult = await timeWork('review:apply', async () => {
      const result = await call.commit(round.revisedCut, () => {
        const laid = deps.applyAiEditingPlanToTimeline({
          editor,
          plan: revisedPlan,
          assets: editor.media.getAssets(),
          assetSummaries: summaries,
          confirmedScript: input.script,
          replaceTimeline: input.replaceTimeline ?? true,
          // Stryker disable next-line ArrowFunction: the plan's clips take free room of the tracks as they are now, or tracks of their own, so none lies over an element and the rule never refuses
          checkPlaced: (before, after) => checkRoom(call.groundTracks(), before, after),
        });
        round.afterApply?.();
        return laid;
      });
      return result;
    });
    const validation = await timeWork('validate', () => validateProject(editor));
    applied = { applied: true, reason: 'applied_revised_plan', applyResult, validation };
    if (input.autoPlayPreview) startPreview(editor, validation.durationSeconds);
  }

  call.ensureOpen('the answer');
  const ev = input.exportValidation;
  return {
    goal,
    project: currentProjectSummary(editor),
    reviewSource,
    ...(ev
      ? {
          reviewedExportValidation: {
            status: ev.status,
            agentStatus: ev.agentStatus,
            agentNextAction: ev.agentNextAction,
            exportReviewNextAction: ev.validation?.exportReviewNextAction,
            file: ev.file,
            frameCount: exportFrames.length,
          },
        }
      : {}),
    review,
    assetSummaries: summaries,
    applied,
  };
}

export { reviewFrameTimes };
