// `runAiEditingWorkflow`: the one-call rough cut for agents — analyse every asset, get a director
// plan (the cloud's or the local one), lay it on a vertical 720x1280 canvas, then review the cut up
// to three times, applying the revised plans the quality gate asks for.
import { timeWork } from '@/base/diagnostics/work-timing';
import { UpdateProjectSettingsCommand } from '@/editor/commands/project/update-project-settings';
import type { EditorCore } from '@/editor/core/editor-core';
import type { MediaAsset } from '@/model/timeline/types';
import { ZentuAiInputError, finiteNumber, isRecord, optionalBoolean, optionalString } from '../automation/input';
import { playerState } from '../automation/player';
import { currentProjectSummary } from '../automation/snapshot';
import type { ZentuAiAsset, ZentuAiPlayerState, ZentuAiProjectSummary, ZentuAiValidationResult } from '../automation/types';
import { validateProject } from '../automation/validation';
import { projectAssets } from '../assets';
import { ensureMorviCloudUpload, publishAnalysisFrames, requestBrowserCloudAdvice } from '../cloud/cloud-requests';
import { recordThroughCall } from '../cloud/cloud-record';
import { buildWorkflowAgentGuidance, type ZentuAiWorkflowAgentGuidance } from '../guidance/workflow-guidance';
import type { AiEditingCutReviewResult, AiEditingPlan } from '../jobs/schemas';
import type { AiEditingAssetSummary, AiEditingAssetUnderstandingReport, AiEditingTranscriptOverride } from '../jobs/types';
import type { ApplyAiEditingPlanResult } from '../plan/apply';
import { requestCloudDirectorPlan } from './cloud-ai';
import { reviewAiEditingCut, startPreview, type CutReviewApplied } from './cut-review';
import type { AiWorkflowDeps } from './deps';
import { compactSummariesForCloud, stripSummaryThumbnails } from './review-snapshot';
import { AgentCall } from '../automation/agent-call';
import { isBlankText } from '@/base/utils/blank-text';
import { checkRoom } from '../automation/room';

export const AI_WORKFLOW_CANVAS = Object.freeze({ width: 720, height: 1280 });

export interface ZentuAiEditingWorkflowInput {
  goal: string;
  script?: string;
  replaceTimeline: boolean;
  autoPlayPreview: boolean;
  reviewIterations: number;
  applyReviewPlan: boolean;
  language: string;
  modelId?: string;
  transcriptionTimeoutMs?: number;
  transcriptOverrides?: AiEditingTranscriptOverride[];
  aiAgentToken?: string;
}

export interface ZentuAiWorkflowHistoryEntry {
  iteration: number;
  review: AiEditingCutReviewResult;
  applied: CutReviewApplied;
}

export interface ZentuAiEditingWorkflowResult extends ZentuAiWorkflowAgentGuidance {
  status: 'completed' | 'needs_media' | 'needs_asset_analysis';
  goal: string;
  project: ZentuAiProjectSummary;
  assetUnderstanding: AiEditingAssetUnderstandingReport;
  analyzedAssetCount: number;
  totalAssetCount: number;
  assetSummaries: AiEditingAssetSummary[];
  plan: AiEditingPlan | null;
  review?: AiEditingCutReviewResult;
  reviewIterations: number;
  reviewHistory: ZentuAiWorkflowHistoryEntry[];
  applyResult: ApplyAiEditingPlanResult | null;
  finalApplyResult: ApplyAiEditingPlanResult | null;
  validation: ZentuAiValidationResult;
  playerState?: ZentuAiPlayerState;
  warnings: string[];
  missingAssets: string[];
}

/** The workflow's input with its defaults; review iterations are rounded and kept within 0..3. */
export function readWorkflowInput(args: unknown): ZentuAiEditingWorkflowInput {
  const input = isRecord(args) ? args : {};
  const iterations = finiteNumber(input.reviewIterations);
  return {
    goal: typeof input.goal === 'string' ? input.goal : '',
    script: optionalString(input.script),
    replaceTimeline: optionalBoolean(input.replaceTimeline) ?? true,
    autoPlayPreview: optionalBoolean(input.autoPlayPreview) ?? true,
    reviewIterations: iterations === undefined ? 1 : Math.min(3, Math.max(0, Math.round(iterations))),
    applyReviewPlan: optionalBoolean(input.applyReviewPlan) ?? true,
    language: optionalString(input.language) || 'auto',
    modelId: optionalString(input.modelId),
    transcriptionTimeoutMs: finiteNumber(input.transcriptionTimeoutMs),
    transcriptOverrides: Array.isArray(input.transcriptOverrides) ? (input.transcriptOverrides as AiEditingTranscriptOverride[]) : undefined,
    aiAgentToken: optionalString(input.aiAgentToken),
  };
}

const unique = (lines: Iterable<string | undefined>): string[] => {
  const out: string[] = [];
  for (const line of lines) if (line && line.trim() !== '' && !out.includes(line)) out.push(line);
  return out;
};

function hasUsableAnalysis(summary: AiEditingAssetSummary): boolean {
  const analysis = summary.analysis;
  if (!analysis || analysis.analysisStatus === 'basic') return false;
  return !!analysis.transcript?.trim() || !!analysis.audioMetrics || analysis.frameInsights.length > 0 || !!analysis.ocrText?.trim();
}

/** The cloud-advice step of the summaries: upload, publish the frames, ask; any failure gives no advice. */
function cloudAdviceStep(editor: EditorCore, call: AgentCall, projectId: string, agentToken?: string) {
  // The upload's record goes on the medium of the call's project through the call's one commit,
  // never into whatever project is open when the upload ends.
  const record = recordThroughCall(editor, call);
  return async ({ asset, analysis }: { asset: MediaAsset; analysis: object }): Promise<string[]> => {
    try {
      const ensured = await ensureMorviCloudUpload(editor, asset as ZentuAiAsset, projectId, record);
      const published = await publishAnalysisFrames(analysis, { account: true, agentToken });
      const advice = await requestBrowserCloudAdvice(
        { assetName: asset.name ?? asset.id, videoUrl: ensured.url, analysis: published },
        agentToken,
      );
      return [...(ensured.url ? [`云端视频：${ensured.url}`] : []), ...advice];
    } catch (error) {
      console.warn(`[zentu-ai] Cloud advice skipped for ${asset.name ?? asset.id}:`, error);
      return [];
    }
  };
}

/** The vertical canvas of the rough cut, as one undo step; nothing when the canvas already is it. */
function setWorkflowCanvas(editor: EditorCore): void {
  const current = editor.project.getActiveOrNull()?.settings.canvasSize;
  if (current && current.width === AI_WORKFLOW_CANVAS.width && current.height === AI_WORKFLOW_CANVAS.height) return;
  const size = { ...AI_WORKFLOW_CANVAS };
  editor.command.execute({ command: new UpdateProjectSettingsCommand({ canvasSize: size, canvasSizeMode: 'custom', lastCustomCanvasSize: size }) });
}

function shouldStop(review: AiEditingCutReviewResult, applied: CutReviewApplied, applyReviewPlan: boolean): boolean {
  const gate = review.qualityGate;
  const action = gate?.nextAction;
  if (action === 'approve_for_export' || action === 'analyze_assets' || action === 'request_human_review') return true;
  if (action === 'run_revision' && !applied.applied) return true;
  if (gate?.status === 'pass' || gate?.status === 'human_review') return true;
  if (!gate?.status && review.decision === 'approve') return true;
  if (!review.revisedPlan) return true;
  return !applyReviewPlan;
}

/** The result fields of a run that stopped before any plan was made or applied. */
function nothingApplied() {
  return { plan: null, reviewIterations: 0, reviewHistory: [], applyResult: null, finalApplyResult: null };
}

/**
 * The whole run is bound to the call's project (the one open as the call arrived): the cut, each
 * review round's revised cut and the canvas are committed only there, each inside a gate turn, and
 * the answer is made only while it is open. When another project is open at any of those points the
 * call is refused (`project_mismatch`) saying which of its steps were stored in its project; none
 * lands in the project open then.
 */
export async function runAiEditingWorkflow(
  editor: EditorCore,
  deps: AiWorkflowDeps,
  args?: unknown,
  call: AgentCall = AgentCall.arriving(editor, 'runAiEditingWorkflow', args),
): Promise<ZentuAiEditingWorkflowResult> {
  const input = readWorkflowInput(args);
  // A goal that shows nothing (white space, zero-width characters, fillers) is no goal.
  if (isBlankText(input.goal)) throw new ZentuAiInputError('runAiEditingWorkflow requires a non-empty goal.');
  const goal = input.goal.trim();
  call.ensureOpen('the rough cut');
  const assets = projectAssets(editor);
  const project = () => currentProjectSummary(editor);

  if (assets.length === 0) {
    return {
      status: 'needs_media',
      agentStatus: 'needs_media',
      agentNextAction: 'import_media',
      agentNextStep: '当前项目没有可剪辑素材，先授权素材文件夹并导入视频、图片或音频。',
      goal,
      project: project(),
      assetUnderstanding: deps.summarizeAssetUnderstanding({ assetSummaries: [] }),
      analyzedAssetCount: 0,
      totalAssetCount: 0,
      assetSummaries: [],
      ...nothingApplied(),
      validation: await validateProject(editor),
      warnings: ['当前项目没有可剪辑素材，请先在墨维AI剪辑中导入素材。'],
      missingAssets: ['需要先导入视频、图片或音频素材。'],
    };
  }

  // The canvas turns vertical only once a plan is applied: a run that stops before (material not
  // understood, a failed analysis) leaves the project as it was.
  const projectId = call.projectId ?? editor.project.getActive().metadata.id;

  const analysed = await timeWork('analysis', () =>
    deps.buildAssetSummariesWithAnalysis({
      assets,
      includeFrameImages: true,
      language: input.language,
      modelId: input.modelId,
      transcriptionTimeoutMs: input.transcriptionTimeoutMs,
      transcriptOverrides: input.transcriptOverrides,
      onCloudAdvice: cloudAdviceStep(editor, call, projectId, input.aiAgentToken),
    }),
  );
  const summaries = analysed.length > 0 ? analysed : deps.buildAssetSummaries({ assets });
  const analyzedAssetCount = summaries.filter(hasUsableAnalysis).length;
  const report = deps.summarizeAssetUnderstanding({ assetSummaries: summaries });
  const counts = { analyzedAssetCount, totalAssetCount: summaries.length, assetSummaries: stripSummaryThumbnails(summaries) };

  if (report.agentNextAction === 'analyze_assets') {
    call.ensureOpen('the answer on the material');
    return {
      status: 'needs_asset_analysis',
      agentStatus: 'needs_asset_analysis',
      agentNextAction: 'analyze_assets',
      agentNextStep: report.agentNextStep,
      goal,
      project: project(),
      assetUnderstanding: report,
      ...counts,
      ...nothingApplied(),
      validation: await validateProject(editor),
      warnings: unique([...report.warnings, '素材理解不足，AI 已停止在生成剪辑计划和改写时间线之前。']),
      missingAssets: unique([...report.missingSignals, '需要先补全素材转写、关键帧、OCR、音频指标或云端视频建议。']),
    };
  }

  const now = new Date(deps.now()).toISOString();
  const job = {
    id: `bridge-${deps.now()}`,
    clientId: projectId,
    title: '墨维云启 AI 粗剪',
    goal,
    script: input.script ?? '',
    skill: null,
    assetHints: [],
    assetSummaries: summaries,
    status: 'planning',
    createdAt: now,
    updatedAt: now,
  };
  const firstPlan = await timeWork('plan', async () => {
    const compacted = compactSummariesForCloud(summaries);
    return (
      (await requestCloudDirectorPlan({ job: { ...job, assetSummaries: compacted }, assetSummaries: compacted }, input.aiAgentToken)) ??
      deps.buildInitialEditingPlan({ job, assetSummaries: summaries })
    );
  });

  const applyResult = await timeWork('rough-cut', async () => {
    // The cut is laid once nothing of the person's is under way in the project it was planned for.
    const applied = await call.commit('the 720x1280 canvas and the first cut', () => {
      const laid = deps.applyAiEditingPlanToTimeline({
        editor,
        plan: firstPlan,
        assets: editor.media.getAssets(),
        assetSummaries: summaries,
        confirmedScript: input.script,
        replaceTimeline: input.replaceTimeline,
        // Stryker disable next-line ArrowFunction: the plan's clips take free room of the tracks as they are now, or tracks of their own, so none lies over an element and the rule never refuses
        checkPlaced: (before, after) => checkRoom(call.groundTracks(), before, after),
        beforeWrite: () => setWorkflowCanvas(editor),
      });
      // The first clip placed on an empty timeline takes the canvas to its own size; the cut stays vertical.
      setWorkflowCanvas(editor);
      return laid;
    });
    return applied;
  });
  let validation = await timeWork('validate', () => validateProject(editor));

  let plan = firstPlan;
  let finalApplyResult: ApplyAiEditingPlanResult = applyResult;
  const history: ZentuAiWorkflowHistoryEntry[] = [];
  for (let iteration = 1; iteration <= input.reviewIterations; iteration += 1) {
    call.ensureOpen(`review round ${iteration}`);
    const reviewed = await timeWork(
      'review',
      () =>
        reviewAiEditingCut(
          editor,
          deps,
          {
            goal,
            script: input.script,
            assetSummaries: summaries,
            currentPlan: plan,
            applyRevisedPlan: input.applyReviewPlan,
            replaceTimeline: true,
            autoPlayPreview: false,
            aiAgentToken: input.aiAgentToken,
          },
          call,
          // The revised cut keeps the canvas vertical, in the same turn.
          { revisedCut: `review round ${iteration}'s revised cut`, afterApply: () => setWorkflowCanvas(editor) },
        ),
      { iteration },
    );
    history.push({ iteration, review: reviewed.review, applied: reviewed.applied });
    if (reviewed.applied.applied && reviewed.review.revisedPlan) {
      plan = reviewed.review.revisedPlan;
      if (reviewed.applied.applyResult) finalApplyResult = reviewed.applied.applyResult;
    }
    if (reviewed.applied.validation) validation = reviewed.applied.validation;
    if (shouldStop(reviewed.review, reviewed.applied, input.applyReviewPlan)) break;
  }

  // The answer describes the call's project: it is made only while that project is open.
  call.ensureOpen('the answer');
  let player: ZentuAiPlayerState | undefined;
  if (input.autoPlayPreview) {
    startPreview(editor, validation.durationSeconds);
    player = playerState(editor);
  }

  const lastReview = history.at(-1)?.review;
  const captionIssues = finalApplyResult.captionSourceIssues.map((issue) => `字幕未通过来源校验：${issue}`);
  const warnings = unique([
    ...report.warnings,
    ...validation.warnings,
    ...firstPlan.riskReview,
    ...firstPlan.manualReview,
    ...(plan !== firstPlan ? [...plan.riskReview, ...plan.manualReview] : []),
    ...captionIssues,
    ...(lastReview
      ? [...lastReview.mustFix, ...(lastReview.qualityGate?.blockingIssues ?? []), ...(lastReview.qualityGate?.warnings ?? []), ...lastReview.manualReview]
      : []),
    finalApplyResult.insertedMediaCount === 0 ? 'AI 粗剪没有插入主视频片段，请检查素材类型或重新导入素材。' : undefined,
  ]);
  const missingAssets = unique([
    ...firstPlan.missingAssets,
    ...(plan !== firstPlan ? plan.missingAssets : []),
    ...captionIssues,
    ...finalApplyResult.missingAssetNames.map((name) => `时间线未匹配素材：${name}`),
  ]);

  return {
    status: 'completed',
    ...buildWorkflowAgentGuidance(lastReview, history),
    goal,
    project: project(),
    assetUnderstanding: report,
    ...counts,
    plan,
    ...(lastReview ? { review: lastReview } : {}),
    reviewIterations: history.length,
    reviewHistory: history,
    applyResult,
    finalApplyResult,
    validation,
    ...(player ? { playerState: player } : {}),
    warnings,
    missingAssets,
  };
}
