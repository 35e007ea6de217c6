// The quality gate every cut review passes: the reviewer's score and the timeline's measured
// structure become a status, a gated score against the threshold, the agent's next action and the
// reasons. Pure.
import type { AiEditingCutQualityGate, AiEditingCutReviewResult, AiEditingCutReviewSnapshot } from '../jobs/schemas';
import type { AiEditingAssetSummary } from '../jobs/types';
import { summarizeAssetUnderstanding } from '../jobs/understanding';
import { uniqueTexts } from '../plan/text';
import { collectUnverifiedTimelineSubtitleIssues, formatCaptionSourceIssue } from './caption-source';

export const DEFAULT_QUALITY_THRESHOLD = 82;
const BLOCKING_PENALTY = 6;

export type ReviewSnapshot = Partial<AiEditingCutReviewSnapshot> | undefined;

const HUMAN_EXCLUDE = ['常规', '终审', '导出前', '人工抽看预览'];
const HUMAN_INCLUDE = ['隐私信息', '合同', '后台', '车牌', '联系方式', '手机号', '地址', '客户', '订单', '听不清', '需确认', '需要确认', '无法判断', '不可公开', '授权'];

export function isHumanReviewWarning(text: string): boolean {
  return !HUMAN_EXCLUDE.some((w) => text.includes(w)) && HUMAN_INCLUDE.some((w) => text.includes(w));
}

/** The cut length: project length, else the validation's, else 0. */
export function snapshotDuration(snapshot: ReviewSnapshot): number {
  return snapshot?.project?.durationSeconds ?? snapshot?.validation?.durationSeconds ?? 0;
}

const num = (value: number | undefined) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const nonBlank = (value: string | undefined) => (value ?? '').trim() !== '';

function summaryHasTranscript(s: AiEditingAssetSummary): boolean {
  return nonBlank(s.transcript) || nonBlank(s.analysis?.transcript);
}

function hasCaptionSource(s: AiEditingAssetSummary): boolean {
  return summaryHasTranscript(s) || (s.analysis?.transcriptSegments ?? []).some((seg) => nonBlank(seg.text));
}

function hasUsableAnalysis(s: AiEditingAssetSummary): boolean {
  const a = s.analysis;
  if (!a || a.analysisStatus === 'basic') return false;
  return nonBlank(a.transcript) || Boolean(a.audioMetrics) || a.frameInsights.length > 0 || nonBlank(a.ocrText);
}

export function evaluateCutQualityGate({
  review,
  assetSummaries,
  snapshot,
  confirmedScript,
  threshold = DEFAULT_QUALITY_THRESHOLD,
}: {
  review: AiEditingCutReviewResult;
  assetSummaries: ReadonlyArray<AiEditingAssetSummary>;
  snapshot: ReviewSnapshot;
  confirmedScript?: string;
  threshold?: number;
}): AiEditingCutQualityGate {
  const understanding = summarizeAssetUnderstanding({ assetSummaries });
  const R = understanding.coverageRatio;
  const P = snapshot?.previewFrames?.length ?? 0;
  const D = snapshotDuration(snapshot);
  const coverage = snapshot?.coverage;
  const validation = snapshot?.validation;
  const subtitleCoverage = num(coverage?.subtitleCoverageRatio);

  const structural: string[] = [];
  if (D <= 0) structural.push('时间线为空，无法判断成片质量。');
  if ((snapshot?.timeline?.main ?? []).length === 0) structural.push('主轨没有可见素材。');
  if (!assetSummaries.some(hasUsableAnalysis)) structural.push('没有可用素材理解结果，不能进入自动通过。');
  if (assetSummaries.some(summaryHasTranscript) && num(coverage?.audibleAudioCoverageRatio) < 0.45) structural.push('检测到口播素材，但可听音频覆盖不足。');
  if (D >= 8 && subtitleCoverage < 0.35) structural.push('字幕覆盖过低，口播信息不可稳定传达。');
  if (num(coverage?.longestVisualGapSeconds) > 1) structural.push('主画面存在明显空窗。');
  if (num(validation?.brollSourceAudioEnabledCount) > 0) structural.push('B-roll 原声未静音，可能抢主口播。');
  if (num(validation?.loudBgmClipCount) > 0 && num(validation?.possibleBgmVoiceConflictCount) > 0) structural.push('BGM 音量过高且与人声重叠，可能压住口播。');
  for (const issue of collectUnverifiedTimelineSubtitleIssues({ snapshot, assetSummaries, confirmedScript })) {
    structural.push(`字幕缺少可追溯来源：${formatCaptionSourceIssue({ issue })}`);
  }
  for (const item of validation?.missingMedia ?? []) structural.push(`时间线引用缺失素材：${item}`);
  const blockingIssues = uniqueTexts([...review.mustFix, ...structural]);

  const bgmConflict = num(validation?.bgmClipCount) > 0 && num(validation?.possibleBgmVoiceConflictCount) > 0;
  const warnings = uniqueTexts([
    ...review.findings.filter(isHumanReviewWarning),
    ...(snapshot?.warnings ?? []),
    ...(validation?.warnings ?? []),
    ...understanding.warnings,
    R < 0.8 ? '素材理解覆盖未达到 80%，建议补跑素材分析。' : '',
    P === 0 ? '缺少成片预览帧，建议让 ZenTu 重新截图后审片。' : '',
    num(coverage?.longestSubtitleGapSeconds) > 5 ? '字幕存在较长空窗。' : '',
    bgmConflict ? 'BGM 与可听人声重叠，导出前建议确认 ducking 或音量。' : '',
    ...review.manualReview,
  ]);

  const raw = review.score - BLOCKING_PENALTY * blockingIssues.length - 0.35 * Math.max(0, threshold - review.score);
  const score = Number.isFinite(raw) ? Math.min(100, Math.max(0, Math.round(raw))) : 0;

  const revisedPlan = review.revisedPlan;
  const status: AiEditingCutQualityGate['status'] =
    review.decision === 'needs_human_review' || warnings.some(isHumanReviewWarning) ? 'human_review'
    : understanding.status !== 'complete' || review.decision === 'revise' || revisedPlan || blockingIssues.length > 0 || score < threshold ? 'revise'
    : 'pass';

  const subtitlesMissing = num(validation?.subtitleCount) === 0 || subtitleCoverage < 0.35;
  const needsTranscript = assetSummaries.some(
    (s) => (s.hasAudio !== false || s.analysis?.hasAudio === true) && !nonBlank(s.analysis?.transcript) && !nonBlank(s.transcript),
  );
  const moreAnalysis =
    needsTranscript &&
    (blockingIssues.some((b) => b.includes('字幕缺少可追溯来源')) ||
      (blockingIssues.some((b) => b.includes('字幕') || b.includes('口播信息')) && subtitlesMissing && !assetSummaries.some(hasCaptionSource)));
  const nextAction: AiEditingCutQualityGate['nextAction'] =
    status === 'human_review' ? 'request_human_review'
    : understanding.status !== 'complete' ? 'analyze_assets'
    : status === 'pass' ? 'approve_for_export'
    : R === 0 ? 'analyze_assets'
    : revisedPlan ? 'run_revision'
    : moreAnalysis ? 'analyze_assets'
    : 'request_human_review';

  const reasons = uniqueTexts([
    `审片评分 ${review.score}/100，质量门槛 ${threshold}/100。`,
    `素材理解覆盖 ${Math.round(R * 100)}%，状态 ${understanding.status}。`,
    ...understanding.missingSignals.slice(0, 3),
    P > 0 ? `已回看 ${P} 张成片预览帧。` : '缺少成片预览帧，审片可信度降低。',
    status === 'pass' ? '当前结构指标达到自动粗剪通过线。' : status === 'revise' ? '当前版本需要继续重剪或补强时间线。' : '当前版本存在需要人工终审的风险。',
  ]);

  return {
    status,
    score,
    threshold,
    nextAction,
    reasons,
    blockingIssues,
    warnings,
    metrics: {
      durationSeconds: D,
      analyzedAssetRatio: Math.min(1, Math.max(0, Math.round(R * 1000) / 1000)),
      assetUnderstandingStatus: understanding.status,
      previewFrameCount: P,
      mustFixCount: review.mustFix.length,
      ...(revisedPlan ? { revisedPlanSegmentCount: revisedPlan.timeline.length } : {}),
      ...(coverage
        ? {
            subtitleCoverageRatio: coverage.subtitleCoverageRatio,
            brollCoverageRatio: coverage.brollCoverageRatio,
            audibleAudioCoverageRatio: coverage.audibleAudioCoverageRatio,
            longestVisualGapSeconds: coverage.longestVisualGapSeconds,
            longestSubtitleGapSeconds: coverage.longestSubtitleGapSeconds,
          }
        : {}),
    },
  };
}

export function attachCutQualityGate({
  review,
  assetSummaries,
  snapshot,
  confirmedScript,
}: {
  review: AiEditingCutReviewResult;
  assetSummaries: ReadonlyArray<AiEditingAssetSummary>;
  snapshot: ReviewSnapshot;
  confirmedScript?: string;
}): AiEditingCutReviewResult {
  return { ...review, qualityGate: evaluateCutQualityGate({ review, assetSummaries, snapshot, confirmedScript }) };
}
