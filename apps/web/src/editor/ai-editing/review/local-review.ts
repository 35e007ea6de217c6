// The local cut review: judges an applied rough cut by fixed structural rules when the cloud review
// gives nothing usable, scores and decides, and proposes a revised plan when the cut falls short. Pure.
import type { AiEditingCutReviewResult, AiEditingPlan } from '../jobs/schemas';
import type { AiEditingAssetSummary } from '../jobs/types';
import { timeLabel, uniqueTexts } from '../plan/text';
import { buildLocalRevisedPlan } from './revised-plan';
import { snapshotDuration, type ReviewSnapshot } from './quality-gate';

const num = (value: number | undefined) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const pct = (ratio: number) => `${Math.round(ratio * 100)}`;
const nonBlank = (value: string | undefined) => (value ?? '').trim() !== '';

function hasCaptionSource(s: AiEditingAssetSummary): boolean {
  return nonBlank(s.transcript) || nonBlank(s.analysis?.transcript) || (s.analysis?.transcriptSegments ?? []).some((x) => nonBlank(x.text));
}

export interface LocalReviewFacts {
  D: number;
  subtitleCount: number;
  visibleMain: boolean;
  enabledSourceSound: number;
  standaloneSound: boolean;
  transcriptNarration: boolean;
  audibleNarration: boolean;
  audibleCoverage: number;
}

export function localReviewFacts(snapshot: ReviewSnapshot, summaries: ReadonlyArray<AiEditingAssetSummary>): LocalReviewFacts {
  const main = snapshot?.timeline?.main ?? [];
  const overlay = snapshot?.timeline?.overlay ?? [];
  const validation = snapshot?.validation;
  const audibleCoverage = num(snapshot?.coverage?.audibleAudioCoverageRatio);
  const subtitles = overlay.filter((e) => e.type === 'text' && nonBlank(e.text));
  const enabledSourceSound = validation?.videoSourceAudioEnabledCount ?? main.filter((e) => e.type === 'video' && e.sourceAudioEnabled !== false).length;
  const standaloneSound = (validation?.standaloneAudioClipCount ?? (snapshot?.timeline?.audio ?? []).length) > 0;
  return {
    D: snapshotDuration(snapshot),
    subtitleCount: subtitles.length,
    visibleMain: main.some((e) => e.type === 'video' || e.type === 'image'),
    enabledSourceSound,
    standaloneSound,
    transcriptNarration: summaries.some((s) => nonBlank(s.transcript) || nonBlank(s.analysis?.transcript)),
    audibleNarration: audibleCoverage >= 0.45 || standaloneSound || enabledSourceSound > 0,
    audibleCoverage,
  };
}

function riskFlagBlocks(flag: string, summary: AiEditingAssetSummary, facts: LocalReviewFacts): boolean {
  if (flag.includes('外部转写已标记')) return false;
  if (hasCaptionSource(summary) && /转写|字幕|口播剪点/.test(flag)) return false;
  if (flag.includes('缺少可转写音频')) return !facts.visibleMain || !facts.audibleNarration;
  if (flag.includes('当前素材没有明显文本或口播信号')) return !facts.visibleMain && !facts.audibleNarration;
  return true;
}

export function buildFallbackCutReview({
  goal,
  script,
  currentPlan,
  assetSummaries,
  snapshot,
  now = Date.now(),
}: {
  goal: string;
  script?: string;
  currentPlan?: AiEditingPlan;
  assetSummaries: ReadonlyArray<AiEditingAssetSummary>;
  snapshot: ReviewSnapshot;
  /** Epoch milliseconds for the revised plan's job id. */
  now?: number;
}): AiEditingCutReviewResult {
  const facts = localReviewFacts(snapshot, assetSummaries);
  const { D } = facts;
  const timeline = snapshot?.timeline;
  const coverage = snapshot?.coverage;
  const validation = snapshot?.validation;
  const sequence = timeline?.sequence;

  const findings = uniqueTexts([
    `当前成片约 ${timeLabel(Math.max(0, D))}。`,
    currentPlan ? `当前计划有 ${currentPlan.timeline.length} 个时间线段。` : '没有提供当前 AI 剪辑计划。',
    `主轨 ${(timeline?.main ?? []).length} 段，叠加/字幕轨 ${(timeline?.overlay ?? []).length} 段，音频轨 ${(timeline?.audio ?? []).length} 段。`,
    sequence ? `审片段落 ${sequence.length} 段，含 B-roll ${sequence.filter((s) => s.hasBroll).length} 段。` : '',
    coverage
      ? `字幕覆盖 ${pct(coverage.subtitleCoverageRatio)}%，B-roll 覆盖 ${pct(coverage.brollCoverageRatio)}%，可听音频覆盖 ${pct(coverage.audibleAudioCoverageRatio)}%。`
      : '',
    `素材档案 ${assetSummaries.length} 条，已分析 ${assetSummaries.filter((s) => s.analysis).length} 条。`,
    ...(snapshot?.warnings ?? []),
    ...(validation?.warnings ?? []),
  ]);

  const subtitleCoverage = num(coverage?.subtitleCoverageRatio);
  const gap = num(coverage?.longestVisualGapSeconds);
  const mustFix = uniqueTexts([
    D <= 0 ? '时间线为空，无法审片或导出。' : '',
    !facts.visibleMain ? '主轨没有可见视频/图片片段。' : '',
    gap > 1 ? `主画面存在 ${timeLabel(gap)} 空窗。` : '',
    D > 0 && D < 6 ? '成片过短，无法形成完整口播/现场叙事。' : '',
    D > 75 ? '成片过长，抖音纪实口播粗剪需要压缩节奏。' : '',
    facts.subtitleCount === 0 ? '缺少字幕轨，口播内容无法稳定传达。' : '',
    D >= 8 && subtitleCoverage < 0.45 ? '字幕覆盖不足，口播类成片需要让关键表达持续可读。' : '',
    facts.transcriptNarration && !facts.audibleNarration ? '可听口播/音频覆盖不足，成片可能出现大段无声或原声被关闭。' : '',
    !assetSummaries.some((s) => s.analysis) ? '没有素材理解结果，必须先跑全素材分析/口播审计。' : '',
    !currentPlan ? '缺少当前计划，无法判断 AI 剪辑意图是否被正确执行。' : '',
    facts.enabledSourceSound === 0 && !facts.standaloneSound && facts.transcriptNarration ? '检测到口播素材，但时间线没有启用任何视频原声。' : '',
    num(validation?.brollSourceAudioEnabledCount) > 0 ? 'B-roll 原声未静音，容易和主口播互相抢声。' : '',
    num(validation?.loudBgmClipCount) > 0 && num(validation?.possibleBgmVoiceConflictCount) > 0 ? 'BGM 与人声重叠且音量偏高，需要降低音量或开启 ducking。' : '',
    ...(validation?.missingMedia ?? []).map((item) => `时间线引用缺失素材：${item}`),
    ...assetSummaries.flatMap((s) => (s.analysis?.riskFlags ?? []).filter((f) => riskFlagBlocks(f, s, facts)).map((f) => `${s.name}：${f}`)),
  ]);

  const suggestedChanges = uniqueTexts([
    '前 2 秒优先使用高 openingScore 或 hook frame 的素材。',
    '主口播只保留一条最清楚的连续音频，其余现场声默认关闭。',
    '字幕应来自 transcriptSegments 或确认配音稿，避免显示剪辑说明。',
    num(coverage?.longestSubtitleGapSeconds) > 4 ? '缩短字幕空窗，关键句每 1.5-3 秒一个字幕块。' : '',
    D > 45 ? '压缩 B-roll 数量，把成片控制到 18-45 秒。' : '',
    currentPlan?.timeline.some((s) => s.trackRole === 'broll') ? '' : '增加 2-6 个 B-roll 覆盖段，让画面补证据而不是只看主口播。',
    assetSummaries.some((s) => (s.analysis?.deleteCandidates ?? []).length > 0) ? '避开 deleteCandidates 标记的低价值/空白片段。' : '',
  ]);

  const subtitleCountForScore = validation?.subtitleCount ?? (timeline?.overlay ?? []).filter((e) => e.type === 'text').length;
  let score = 86 - 12 * mustFix.length - 2 * Math.max(0, findings.length - 4);
  score -= Math.round(Math.max(0, 0.55 - subtitleCoverage) * 18);
  score -= Math.round(Math.max(0, 0.55 - facts.audibleCoverage) * 18);
  score -= Math.round(Math.max(0, gap - 0.5) * 8);
  if (D >= 18 && D <= 45) score += 6;
  if (subtitleCountForScore > 0) score += 4;
  score = Math.min(100, Math.max(0, Math.round(score)));

  const decision = mustFix.length > 0 ? 'revise' : score >= 82 ? 'approve' : 'revise';
  const revisedPlan =
    mustFix.length > 0 || score < 78
      ? buildLocalRevisedPlan({ goal, script, currentPlan, assetSummaries, snapshot, mustFix, suggestedChanges, facts, now })
      : undefined;

  return {
    decision,
    score,
    findings,
    mustFix,
    suggestedChanges,
    ...(revisedPlan ? { revisedPlan } : {}),
    manualReview: [
      '本地兜底审片只检查结构、字幕、音频和素材风险；Havro 未返回有效审片结果时必须人工抽看预览。',
      '导出前确认隐私信息、合同、后台、车牌和联系方式是否允许出镜。',
    ],
  };
}
