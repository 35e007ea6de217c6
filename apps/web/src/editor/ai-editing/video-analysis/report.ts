// Turns the signals an analysis obtained (frames with their text, sound figures, pauses, transcript,
// warnings) into the understanding report: scores, frame pack, cut hints and the Chinese texts. Pure.
import { formatAnalysisTime } from './types';
import type {
  AiEditingAssetValueProfile,
  AiEditingAudioMetrics,
  AiEditingBreathPoint,
  AiEditingDeleteCandidate,
  AiEditingTranscriptSegment,
  AiEditingVideoAnalysis,
  AiEditingVideoFrameInsight,
  AiEditingVideoFramePackItem,
} from './types';

const FRAME_PACK_LIMIT = 12;
const DELETE_CANDIDATE_LIMIT = 8;
const TRANSCRIPT_SUMMARY_LIMIT = 72;

export interface ObtainedSignals {
  assetName: string;
  isVideo: boolean;
  hasAudio: boolean;
  durationSeconds?: number;
  width?: number;
  height?: number;
  warnings: string[];
  /** Sampled frames in sampling order with their OCR text ("" when none). */
  frames: Array<{ timeSeconds: number; text: string; thumbnailDataUrl?: string; extraReasons?: string[] }>;
  audioMetrics?: AiEditingAudioMetrics;
  breathPoints: AiEditingBreathPoint[];
  /** Whole transcript as the recogniser gave it (trimmed here). */
  transcript?: string;
  transcriptSegments?: AiEditingTranscriptSegment[];
}

const clampScore = (value: number) => Math.min(100, Math.max(0, Math.round(value)));

export function frameLabel(t: number): string {
  if (t < 2) return '前2秒钩子帧';
  if (t < 5) return '开头关键帧';
  if (t < 12) return '节奏建立帧';
  return '主体信息帧';
}

export function buildFrameInsight(t: number, text: string, thumbnailDataUrl?: string, extraReasons: string[] = []): AiEditingVideoFrameInsight {
  const hasText = text.trim() !== '';
  const reasons: string[] = [];
  if (t < 2) reasons.push('front-loaded hook candidate');
  else if (t < 5) reasons.push('opening context');
  if (hasText) reasons.push('visible text evidence');
  if (reasons.length === 0) reasons.push('timeline coverage');
  reasons.push(...extraReasons);
  const score = clampScore(42 + (t < 2 ? 28 : t < 5 ? 18 : 0) + (hasText ? 22 : 0));
  return {
    timeSeconds: t,
    label: frameLabel(t),
    ...(thumbnailDataUrl ? { thumbnailDataUrl } : {}),
    ...(text !== '' ? { text } : {}),
    reasons,
    visualValueScore: score,
  };
}

/** Whitespace collapsed, cut to 72 characters (71 and "…" when longer). */
export function summarizeTranscript(transcript: string): string {
  const collapsed = transcript.replace(/\s+/g, ' ').trim();
  return collapsed.length > TRANSCRIPT_SUMMARY_LIMIT ? `${collapsed.slice(0, TRANSCRIPT_SUMMARY_LIMIT - 1)}…` : collapsed;
}

const cut = (text: string, limit: number) => (text.length > limit ? text.slice(0, limit) : text);

export function buildFramePack(frames: AiEditingVideoFrameInsight[]): AiEditingVideoFramePackItem[] {
  const items = frames.map((frame, index) => {
    const t = frame.timeSeconds;
    const text = frame.text ?? '';
    const score = frame.visualValueScore ?? 40;
    const purpose: AiEditingVideoFramePackItem['purpose'] =
      t < 2 ? 'hook' : text !== '' ? 'evidence' : t < 12 ? 'story' : score >= 62 ? 'evidence' : 'context';
    const item: AiEditingVideoFramePackItem = {
      timeSeconds: t,
      label: frame.label,
      purpose,
      evidence: [...frame.reasons, ...(text !== '' ? [`OCR: ${cut(text, 48)}`] : [])],
      ...(frame.thumbnailDataUrl ? { thumbnailDataUrl: frame.thumbnailDataUrl } : {}),
      ...(text !== '' ? { ocrText: text } : {}),
      visualValueScore: score,
    };
    return { item, index };
  });
  return items
    .sort((a, b) => b.item.visualValueScore - a.item.visualValueScore || a.index - b.index)
    .slice(0, FRAME_PACK_LIMIT)
    .sort((a, b) => a.item.timeSeconds - b.item.timeSeconds || a.index - b.index)
    .map((entry) => entry.item);
}

export function buildValueProfile(args: {
  frames: AiEditingVideoFrameInsight[];
  hasTranscript: boolean;
  ocrText: string;
  audioMetrics?: AiEditingAudioMetrics;
  breathPointCount: number;
  hasAudio: boolean;
}): AiEditingAssetValueProfile {
  const { frames, hasTranscript, ocrText, audioMetrics, breathPointCount, hasAudio } = args;
  const firstHook = frames.find((f) => f.timeSeconds < 2);
  const silence = audioMetrics?.silenceRatio ?? 0;
  const openingScore = clampScore((firstHook ? firstHook.visualValueScore : 32) + (hasTranscript ? 10 : 0));
  const framesWithText = frames.filter((f) => (f.text ?? '').trim() !== '').length;
  const evidenceScore = clampScore((ocrText !== '' ? 68 : 34) + Math.min(18, 6 * framesWithText));
  const speechScore = clampScore(
    (hasTranscript ? 72 : 18) + (audioMetrics?.dynamicRangeHint === 'balanced' ? 10 : 0) - (audioMetrics && silence > 0.55 ? 12 : 0),
  );
  const rhythmScore = clampScore(58 + Math.min(18, 4 * breathPointCount) - (audioMetrics && silence > 0.65 ? 18 : 0));
  const overallScore = clampScore(0.3 * openingScore + 0.28 * evidenceScore + 0.24 * speechScore + 0.18 * rhythmScore);
  let best: AiEditingVideoFrameInsight | undefined;
  for (const frame of frames) if (!best || frame.visualValueScore > best.visualValueScore) best = frame;
  const suggestedUse: AiEditingAssetValueProfile['suggestedUse'] =
    openingScore >= 72 ? 'opening'
    : evidenceScore >= 70 ? 'evidence'
    : speechScore >= 68 && hasAudio ? 'audio_only'
    : overallScore >= 45 ? 'broll'
    : 'low_value';
  return {
    openingScore,
    evidenceScore,
    speechScore,
    rhythmScore,
    overallScore,
    ...(best && best.visualValueScore >= 50 ? { bestOpeningFrameTimeSeconds: best.timeSeconds } : {}),
    suggestedUse,
  };
}

export function buildDeleteCandidates(args: {
  breathPoints: AiEditingBreathPoint[];
  durationSeconds?: number;
  hasTranscript: boolean;
  ocrText: string;
  frameCount: number;
}): AiEditingDeleteCandidate[] {
  const list: AiEditingDeleteCandidate[] = args.breathPoints
    .filter((p) => p.endSeconds - p.startSeconds >= 0.9)
    .map((p) => ({
      startSeconds: p.startSeconds,
      endSeconds: p.endSeconds,
      reason: '检测到较长停顿，适合人工复查后删除或切镜头。',
      confidence: p.confidence,
    }));
  const length = args.durationSeconds;
  if (length !== undefined && length > 8 && !args.hasTranscript && args.ocrText === '' && args.frameCount > 0) {
    list.push({ startSeconds: Math.max(0, length - 3), endSeconds: length, reason: '尾段缺少口播和画面文字信号，建议复查是否为空镜。', confidence: 'low' });
  }
  return list.slice(0, DELETE_CANDIDATE_LIMIT);
}

const range = (start: number, end: number) => `${start.toFixed(1)}-${end.toFixed(1)}s`;

/** The whole report from what the analysis obtained. */
export function buildVideoAnalysis(signals: ObtainedSignals): AiEditingVideoAnalysis {
  const warnings = [...signals.warnings];
  const frameInsights = signals.frames.map((f) => buildFrameInsight(f.timeSeconds, f.text, f.thumbnailDataUrl, f.extraReasons));
  const transcript = (signals.transcript ?? '').trim();
  const hasTranscript = transcript !== '';
  const segments = signals.transcriptSegments ?? [];
  const ocrText = frameInsights.map((f) => f.text ?? '').filter((t) => t !== '').join(' ').trim();
  const transcriptSummary = hasTranscript ? summarizeTranscript(transcript) : '';
  const metrics = signals.audioMetrics;
  const breathPoints = signals.breathPoints;
  const framePack = buildFramePack(frameInsights);
  const valueProfile = buildValueProfile({
    frames: frameInsights,
    hasTranscript,
    ocrText,
    audioMetrics: metrics,
    breathPointCount: breathPoints.length,
    hasAudio: signals.hasAudio,
  });
  const deleteCandidates = buildDeleteCandidates({
    breathPoints,
    durationSeconds: signals.durationSeconds,
    hasTranscript,
    ocrText,
    frameCount: frameInsights.length,
  });

  const brief = [
    `素材 ${signals.assetName}：建议用途 ${valueProfile.suggestedUse}，综合价值 ${valueProfile.overallScore}/100。`,
    valueProfile.bestOpeningFrameTimeSeconds !== undefined ? `最佳候选画面约 ${valueProfile.bestOpeningFrameTimeSeconds.toFixed(1)}s。` : '',
    transcriptSummary ? `口播摘要：${transcriptSummary}` : '',
    ocrText ? `画面文字：${cut(ocrText, 80)}` : '',
    framePack.length ? `关键帧：${framePack.slice(0, 4).map((i) => `${i.timeSeconds.toFixed(1)}s/${i.purpose}`).join('，')}` : '',
    breathPoints.length ? `气口：${breathPoints.slice(0, 3).map((p) => range(p.startSeconds, p.endSeconds)).join('，')}` : '',
    deleteCandidates.length ? `可删候选：${deleteCandidates.slice(0, 3).map((c) => range(c.startSeconds, c.endSeconds)).join('，')}` : '',
  ].filter((piece) => piece !== '').join(' ');

  const summary = [
    warnings.length ? `${signals.assetName} 的素材分析部分完成。` : `${signals.assetName} 的视频分析完成。`,
    frameInsights.length ? `已抽取 ${frameInsights.length} 个关键帧。` : '',
    metrics ? `声音 RMS ${metrics.rmsDb.toFixed(1)} dB，静音比例 ${(metrics.silenceRatio * 100).toFixed(0)}%。` : '',
    hasTranscript ? '音频中识别到口播或环境信息。' : '',
    warnings.length ? `待补信号：${warnings.slice(0, 3).join('；')}。` : '',
  ].filter((piece) => piece !== '').join(' ');

  const analysisStatus =
    frameInsights.length === 0 && !metrics && !hasTranscript ? 'basic'
    : warnings.length > 0 || (signals.hasAudio && !hasTranscript) ? 'partial'
    : 'complete';

  const visualSuggestions = ['开头优先使用最能说明结果或冲突的画面。', '每 3-5 秒检查一次画面信息变化，避免空镜过长。'];
  if (frameInsights.length) visualSuggestions.push('把最强的关键帧放在前 2 秒。');
  if (hasTranscript) visualSuggestions.push('字幕节奏应跟着口播信息变化，而不是逐字铺满。');
  if (ocrText) visualSuggestions.push('将画面中的关键文字转成字幕强调点。');

  const riskFlags: string[] = [];
  if (!signals.hasAudio) riskFlags.push('缺少可转写音频，口播节奏需要人工确认。');
  else if (metrics && !hasTranscript) riskFlags.push('音频已审计但未完成转写，字幕和口播剪点需要补跑转写或人工确认。');
  if (!hasTranscript && !ocrText && !metrics) riskFlags.push('当前素材没有明显文本或口播信号，建议补充字幕或现场说明。');

  const missingSignals: string[] = [];
  if (signals.isVideo && frameInsights.length === 0) missingSignals.push('未提取到足够的关键帧。');
  if (signals.hasAudio && metrics && !hasTranscript) missingSignals.push('音频电平/气口已审计，但还缺少转写文本。');
  else if (signals.hasAudio && !hasTranscript) missingSignals.push('未识别到口播文本。');
  if (signals.isVideo && !ocrText) missingSignals.push('未识别到画面文本。');

  return {
    summary,
    ...(signals.durationSeconds !== undefined ? { durationSeconds: signals.durationSeconds } : {}),
    ...(signals.width !== undefined ? { width: signals.width } : {}),
    ...(signals.height !== undefined ? { height: signals.height } : {}),
    hasAudio: signals.hasAudio,
    analysisStatus,
    analysisWarnings: warnings,
    ...(metrics ? { audioMetrics: metrics } : {}),
    frameInsights,
    ...(hasTranscript ? { transcript } : {}),
    ...(segments.length ? { transcriptSegments: segments } : {}),
    ...(transcriptSummary ? { transcriptSummary } : {}),
    ...(ocrText ? { ocrText } : {}),
    breathPoints,
    visualSuggestions,
    riskFlags,
    missingSignals,
    framePack,
    deleteCandidates,
    valueProfile,
    directorBrief: brief,
  };
}

export { formatAnalysisTime };
