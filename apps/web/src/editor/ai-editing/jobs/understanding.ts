// Whether the material is understood well enough to plan: per-asset evidence, coverage, gaps and
// the next step for the agent. Pure.
import type { AiEditingAssetEvidence, AiEditingAssetSummary, AiEditingAssetUnderstandingReport } from './types';

const blank = (value: string | undefined) => (value ?? '').trim() === '';

function pushUnique(list: string[], value: string): void {
  if (value.trim() !== '' && !list.includes(value)) list.push(value);
}

export function summarizeAssetUnderstanding({
  assetSummaries,
}: {
  assetSummaries: ReadonlyArray<AiEditingAssetSummary>;
}): AiEditingAssetUnderstandingReport {
  const evidence: AiEditingAssetEvidence[] = assetSummaries.map((s) => {
    const a = s.analysis;
    const hasTranscript = !blank(s.transcript) || !blank(a?.transcript);
    const frameCount = a?.frameInsights.length ?? 0;
    const hasFrameEvidence = frameCount > 0;
    const hasAudio = s.hasAudio || (a?.hasAudio ?? false);
    const notes: string[] = [...(a?.analysisWarnings ?? [])];
    if (s.analysisError) notes.push(`分析失败：${s.analysisError}`);
    if (hasAudio && !hasTranscript) notes.push('有音频但缺少可追溯转写，不能直接生成正式字幕。');
    if ((s.type === 'video' || s.type === 'image') && !hasFrameEvidence) notes.push('缺少关键帧画面证据。');
    if (a?.directorBrief) notes.push(a.directorBrief);
    return {
      id: s.id,
      name: s.name,
      type: s.type,
      status: a ? a.analysisStatus : 'missing',
      hasTranscript,
      hasFrameEvidence,
      hasOcr: !blank(a?.ocrText),
      hasAudioMetrics: Boolean(a?.audioMetrics),
      hasCloudAdvice: s.tags.includes('cloud-advice') || (s.notes ?? '').includes('云端视频：'),
      hasAudio,
      frameCount,
      notes,
    };
  });

  const usable = evidence.filter((e) => e.hasTranscript || e.hasFrameEvidence || e.hasOcr || e.hasAudioMetrics || e.hasCloudAdvice);
  const analyzed = evidence.filter((e) => e.status !== 'missing' && e.status !== 'basic');
  const visual = evidence.filter((e) => e.type === 'video' || e.type === 'image');
  const visualUnderstood = visual.filter((e) => e.hasFrameEvidence || e.hasOcr || e.hasCloudAdvice);
  const audio = evidence.filter((e) => e.type === 'audio' || e.hasAudio);
  const total = evidence.length;
  const coverageRatio = total === 0 ? 0 : Math.round((usable.length / total) * 1000) / 1000;

  const missingSignals: string[] = [];
  if (total === 0) pushUnique(missingSignals, '没有素材可供理解。');
  if (visual.length > 0 && visualUnderstood.length === 0) pushUnique(missingSignals, '视频/图片素材缺少关键帧、OCR 或云端画面建议。');
  if (audio.length > 0 && !audio.some((e) => e.hasTranscript)) pushUnique(missingSignals, '音频/含音频素材缺少可追溯转写。');
  if (audio.length > 0 && !audio.some((e) => e.hasAudioMetrics)) pushUnique(missingSignals, '音频/含音频素材缺少音量指标，无法确认人声可听。');
  if (visual.length > 0 && !visual.some((e) => e.hasFrameEvidence)) pushUnique(missingSignals, '缺少关键帧证据，AI 无法可靠判断画面取舍。');
  for (const e of evidence.filter((x) => x.status === 'missing').slice(0, 5)) pushUnique(missingSignals, `${e.name} 尚未完成素材理解。`);

  const warnings: string[] = [];
  if (coverageRatio < 0.8) pushUnique(warnings, `素材理解覆盖 ${Math.round(coverageRatio * 100)}%，低于 80%。`);
  for (const signal of missingSignals) pushUnique(warnings, signal);
  for (const e of evidence) for (const note of e.notes) pushUnique(warnings, `${e.name}：${note}`);

  const status =
    total === 0 || usable.length === 0 || missingSignals.length >= 3 ? 'insufficient'
    : coverageRatio >= 0.8 && missingSignals.length === 0 ? 'complete'
    : 'partial';
  const firstThree = missingSignals.slice(0, 3).join('；');
  const agentNextStep =
    status === 'complete' ? '素材已具备转写、画面、OCR/音频指标等可追溯证据，可让 AI 基于素材档案生成剪辑计划。'
    : status === 'partial' ? `素材理解可支持粗剪，但需带风险继续：${firstThree || '存在部分缺口'}。`
    : `素材理解不足，先补素材分析再剪：${firstThree || '缺少可用素材理解证据'}。`;

  return {
    status,
    agentNextAction: status === 'complete' ? 'plan_with_assets' : status === 'partial' ? 'plan_with_caution' : 'analyze_assets',
    agentNextStep,
    totalAssetCount: total,
    analyzedAssetCount: analyzed.length,
    usableAssetCount: usable.length,
    coverageRatio,
    visualAssetCount: visual.length,
    visualUnderstoodCount: visualUnderstood.length,
    audioAssetCount: audio.length,
    transcribedAssetCount: evidence.filter((e) => e.hasTranscript).length,
    cloudAdvisedAssetCount: evidence.filter((e) => e.hasCloudAdvice).length,
    ocrAssetCount: evidence.filter((e) => e.hasOcr).length,
    keyframeAssetCount: evidence.filter((e) => e.hasFrameEvidence).length,
    audioMetricAssetCount: evidence.filter((e) => e.hasAudioMetrics).length,
    missingSignals,
    warnings: warnings.slice(0, 20),
    assetEvidence: evidence,
  };
}
