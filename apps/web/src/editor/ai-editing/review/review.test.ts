import { describe, expect, it } from 'vitest';
import type { AiEditingCutReviewResult, AiEditingCutReviewSnapshot, AiEditingCutReviewTimelineElement, AiEditingPlan } from '../jobs/schemas';
import type { AiEditingAssetSummary } from '../jobs/types';
import type { AiEditingVideoAnalysis } from '../video-analysis/types';
import { collectUnverifiedTimelineSubtitleIssues, formatCaptionSourceIssue, validateCaptionSource } from './caption-source';
import { buildFallbackCutReview } from './local-review';
import { evaluateCutQualityGate, isHumanReviewWarning } from './quality-gate';

function analysis(extra: Partial<AiEditingVideoAnalysis> = {}): AiEditingVideoAnalysis {
  return {
    summary: '', hasAudio: true, analysisStatus: 'complete', analysisWarnings: [], frameInsights: [{ timeSeconds: 1, label: 'x', reasons: [], visualValueScore: 70 }],
    breathPoints: [], visualSuggestions: [], riskFlags: [], missingSignals: [], framePack: [], deleteCandidates: [],
    valueProfile: { openingScore: 50, evidenceScore: 40, speechScore: 40, rhythmScore: 58, overallScore: 50, suggestedUse: 'broll' },
    directorBrief: '', audioMetrics: { peak: 0.5, peakDb: -6, rms: 0.1, rmsDb: -20, silenceRatio: 0.1, suggestedVoiceVolumeDb: 0, dynamicRangeHint: 'balanced' },
    transcript: '大家好 你好世界！今天开箱。', ...extra,
  };
}

const summary = (id: string, extra: Partial<AiEditingAssetSummary> = {}): AiEditingAssetSummary => ({
  id, name: `${id}.mp4`, type: 'video', hasAudio: true, durationSeconds: 30, tags: ['video'], analysis: analysis(), ...extra,
});

const el = (type: string, extra: Partial<AiEditingCutReviewTimelineElement> = {}): AiEditingCutReviewTimelineElement => ({
  trackId: 't', elementId: `${type}-${Math.random()}`, type, name: type, startSeconds: 0, durationSeconds: 10, ...extra,
});

function snapshot(extra: Partial<AiEditingCutReviewSnapshot> = {}): AiEditingCutReviewSnapshot {
  return {
    project: { id: 'p', durationSeconds: 20 },
    timeline: { main: [el('video', { mediaId: 'a', sourceStartSeconds: 0 })], audio: [], overlay: [el('text', { text: '你好，世界' }), el('video', { mediaId: 'b' })] },
    coverage: { visualDurationSeconds: 20, subtitleCoverageRatio: 0.8, brollCoverageRatio: 0.3, audibleAudioCoverageRatio: 0.9, longestVisualGapSeconds: 0, longestSubtitleGapSeconds: 1 },
    validation: { durationSeconds: 20, subtitleCount: 1, videoSourceAudioEnabledCount: 1 },
    previewFrames: [{ timeSeconds: 1 }, { timeSeconds: 5 }],
    ...extra,
  };
}

const review = (extra: Partial<AiEditingCutReviewResult> = {}): AiEditingCutReviewResult => ({
  decision: 'approve', score: 90, findings: [], mustFix: [], suggestedChanges: [], manualReview: [], ...extra,
});

describe('caption-source check', () => {
  const summaries = [summary('a'), summary('b', { analysis: analysis({ transcript: '别的内容' }) })];
  it.each([
    ['punctuation and spaces are ignored', { caption: '你好，世界' }, true, 'a.mp4 完整转写'],
    ['an empty caption is valid', { caption: '  ' }, true, undefined],
    ['a caption of punctuation is never backed, even by the same script', { caption: '！！', confirmedScript: '！！' }, false, undefined],
    ['the confirmed script backs a caption', { caption: '脚本台词', confirmedScript: '这是 脚本台词。' }, true, '确认脚本'],
    ['an explicit source that does not exist', { caption: '你好世界', segment: { captionSourceAssetName: 'ghost.mp4' } }, false, undefined],
    ['an explicit source whose transcript lacks the caption', { caption: '你好世界', segment: { captionSourceAssetId: 'b' } }, false, undefined],
  ])('%s', (_name, args, valid, evidenceLabel) => {
    const result = validateCaptionSource({ assetSummaries: summaries, ...args });
    expect(result.valid).toBe(valid);
    expect(result.evidenceLabel).toBe(evidenceLabel);
  });

  it('names the reason and the asset; the timeline check numbers text elements and caps at the limit', () => {
    expect(validateCaptionSource({ caption: '你好世界', segment: { captionSourceAssetName: 'ghost.mp4' }, assetSummaries: summaries }).issue?.reason).toBe('指定字幕来源素材不存在');
    expect(validateCaptionSource({ caption: '你好世界', segment: { captionSourceAssetId: 'b' }, assetSummaries: summaries }).issue).toEqual({ caption: '你好世界', reason: '字幕不在指定来源素材转写中', sourceAssetName: 'b.mp4' });
    expect(validateCaptionSource({ caption: '编的', confirmedScript: '稿子', assetSummaries: summaries }).issue?.reason).toBe('确认脚本和素材转写均未包含该字幕');
    const overlay = Array.from({ length: 7 }, (_, i) => el('text', { text: `无来源${i}` }));
    const issues = collectUnverifiedTimelineSubtitleIssues({ snapshot: snapshot({ timeline: { main: [], audio: [], overlay } }), assetSummaries: summaries });
    expect(issues.map((i) => i.segmentIndex)).toEqual([0, 1, 2, 3, 4]);
    expect(formatCaptionSourceIssue({ issue: { caption: '长'.repeat(40), reason: 'r', sourceAssetName: 'x' } })).toBe(`"${'长'.repeat(32)}"；素材 x；r`);
  });
});

describe('quality gate', () => {
  const summaries = [summary('a'), summary('b')];
  it('a clean 90 with complete understanding and preview frames passes', () => {
    const gate = evaluateCutQualityGate({ review: review(), assetSummaries: summaries, snapshot: snapshot() });
    expect([gate.status, gate.score, gate.nextAction, gate.blockingIssues]).toEqual(['pass', 90, 'approve_for_export', []]);
    expect(gate.reasons).toEqual(['审片评分 90/100，质量门槛 82/100。', '素材理解覆盖 100%，状态 complete。', '已回看 2 张成片预览帧。', '当前结构指标达到自动粗剪通过线。']);
    expect(gate.metrics).toMatchObject({ durationSeconds: 20, analyzedAssetRatio: 1, previewFrameCount: 2, mustFixCount: 0, subtitleCoverageRatio: 0.8 });
  });

  it('70 with two must-fix items gates to 54 and revises', () => {
    const gate = evaluateCutQualityGate({ review: review({ decision: 'revise', score: 70, mustFix: ['一', '二'] }), assetSummaries: summaries, snapshot: snapshot() });
    expect([gate.status, gate.score]).toEqual(['revise', 54]);
    expect(gate.nextAction).toBe('request_human_review');
  });

  it.each([
    ['涉及车牌，需要打码', true],
    ['导出前检查车牌', false],
    ['常规检查', false],
  ])('"%s" is a human-review warning: %s', (text, expected) => {
    expect(isHumanReviewWarning(text)).toBe(expected);
    const gate = evaluateCutQualityGate({ review: review({ findings: [text] }), assetSummaries: summaries, snapshot: snapshot() });
    expect(gate.status === 'human_review').toBe(expected);
  });

  it('structural blocks: empty cut, missing media, loud music, unmuted cut-aways and unbacked captions', () => {
    const gate = evaluateCutQualityGate({
      review: review(),
      assetSummaries: summaries,
      snapshot: snapshot({
        project: {},
        timeline: { main: [], audio: [], overlay: [el('text', { text: '瞎编的' })] },
        coverage: { visualDurationSeconds: 0, subtitleCoverageRatio: 0, brollCoverageRatio: 0, audibleAudioCoverageRatio: 0, longestVisualGapSeconds: 3, longestSubtitleGapSeconds: 9 },
        validation: { brollSourceAudioEnabledCount: 1, loudBgmClipCount: 1, bgmClipCount: 1, possibleBgmVoiceConflictCount: 1, missingMedia: ['x.mp4'] },
        previewFrames: [],
      }),
    });
    expect(gate.blockingIssues).toEqual([
      '时间线为空，无法判断成片质量。',
      '主轨没有可见素材。',
      '检测到口播素材，但可听音频覆盖不足。',
      '主画面存在明显空窗。',
      'B-roll 原声未静音，可能抢主口播。',
      'BGM 音量过高且与人声重叠，可能压住口播。',
      '字幕缺少可追溯来源："瞎编的"；缺少确认脚本或素材转写来源',
      '时间线引用缺失素材：x.mp4',
    ]);
    expect(gate.warnings).toEqual(expect.arrayContaining(['缺少成片预览帧，建议让 ZenTu 重新截图后审片。', '字幕存在较长空窗。', 'BGM 与可听人声重叠，导出前建议确认 ducking 或音量。']));
    expect(gate.score).toBe(42);
  });

  it('partial understanding analyses the assets first; a 7 s cut without captions is not blocked for coverage', () => {
    const gate = evaluateCutQualityGate({
      review: review(),
      assetSummaries: [summary('a'), { ...summary('pic'), type: 'image', analysis: undefined }],
      snapshot: snapshot({ project: { durationSeconds: 7 }, coverage: { visualDurationSeconds: 7, subtitleCoverageRatio: 0, brollCoverageRatio: 0, audibleAudioCoverageRatio: 1, longestVisualGapSeconds: 0, longestSubtitleGapSeconds: 0 } }),
    });
    expect(gate.nextAction).toBe('analyze_assets');
    expect(gate.status).toBe('revise');
    expect(gate.blockingIssues.some((b) => b.includes('字幕覆盖过低'))).toBe(false);
  });
});

describe('local cut review', () => {
  const plan: AiEditingPlan = {
    summary: 's', missingAssets: [], riskReview: [], manualReview: [],
    timeline: [{ startSeconds: 0, endSeconds: 20, assetId: 'a', trackRole: 'primary_narration', visualIntent: 'v', sourceInSeconds: 0 }, { startSeconds: 2, endSeconds: 4, assetId: 'b', trackRole: 'broll', visualIntent: 'v' }],
  };
  const summaries = [summary('a', { durationSeconds: 30 }), summary('b')];

  it('a sound 20 s cut is approved without a revised plan', () => {
    const r = buildFallbackCutReview({ goal: 'g', currentPlan: plan, assetSummaries: summaries, snapshot: snapshot() });
    expect(r.mustFix).toEqual([]);
    expect([r.decision, r.score, r.revisedPlan]).toEqual(['approve', 94, undefined]);
    expect(r.findings.slice(0, 3)).toEqual(['当前成片约 20.0s。', '当前计划有 2 个时间线段。', '主轨 1 段，叠加/字幕轨 2 段，音频轨 0 段。']);
  });

  it('an empty timeline: the three must-fix items, a low score and a revised plan', () => {
    const r = buildFallbackCutReview({ goal: '开箱', currentPlan: plan, assetSummaries: summaries, snapshot: { project: {}, timeline: { main: [], audio: [], overlay: [] } }, now: 1 });
    expect(r.mustFix.slice(0, 3)).toEqual(['时间线为空，无法审片或导出。', '主轨没有可见视频/图片片段。', '缺少字幕轨，口播内容无法稳定传达。']);
    expect(r.score).toBeLessThan(78);
    expect(r.decision).toBe('revise');
    const revised = r.revisedPlan!;
    expect(revised.summary).toBe('开箱：本地审片发现质量未达标，已生成针对字幕、时长和 B-roll 覆盖的可执行修订计划。');
    expect(revised.timeline[0]).toMatchObject({ assetId: 'a', trackRole: 'primary_narration', startSeconds: 0, endSeconds: 24, sourceAudioEnabled: true });
    expect(revised.timeline.filter((s) => s.trackRole === 'broll').length).toBeGreaterThan(0);
    expect(revised.timeline.filter((s) => s.caption).length).toBeGreaterThan(0);
    expect(revised.riskReview).toContain('审片必修：时间线为空，无法审片或导出。');
  });

  it('length rules: 7 s is neither too short nor under-captioned; 50 s gets the compress suggestion; 80 s is too long', () => {
    const at = (D: number) => buildFallbackCutReview({ goal: 'g', currentPlan: plan, assetSummaries: summaries, snapshot: snapshot({ project: { durationSeconds: D }, coverage: { ...snapshot().coverage!, subtitleCoverageRatio: 0.2 } }) });
    expect(at(7).mustFix).toEqual([]);
    expect(at(50).suggestedChanges).toContain('压缩 B-roll 数量，把成片控制到 18-45 秒。');
    expect(at(80).mustFix).toContain('成片过长，抖音纪实口播粗剪需要压缩节奏。');
  });

  it('a score of 78–81 without must-fix revises without a plan; a plan that adds nothing is dropped', () => {
    // 86 + 4 (captions) − 2 × 5 findings beyond the fourth (four of them snapshot warnings); 50 s earns no length bonus.
    const r = buildFallbackCutReview({ goal: 'g', currentPlan: plan, assetSummaries: summaries, snapshot: snapshot({ project: { durationSeconds: 50 }, warnings: ['w1', 'w2', 'w3', 'w4'] }) });
    expect(r.mustFix).toEqual([]);
    expect(r.score).toBe(80);
    expect([r.decision, r.revisedPlan]).toEqual(['revise', undefined]);
  });

  it('a 5 s primary gives a 5 s main line and says it is too short', () => {
    const short = [summary('a', { durationSeconds: 5, analysis: analysis({ durationSeconds: 5, frameInsights: [] }) })];
    const r = buildFallbackCutReview({ goal: 'g', assetSummaries: short, snapshot: { project: { durationSeconds: 0 }, timeline: { main: [], audio: [], overlay: [] } } });
    expect(r.revisedPlan?.timeline[0]).toMatchObject({ startSeconds: 0, endSeconds: 5, sourceInSeconds: 0, sourceOutSeconds: 5 });
    expect(r.revisedPlan?.missingAssets).toContain('a.mp4：可用素材不足 8s，无法靠自动重剪形成完整叙事。');
  });
});
