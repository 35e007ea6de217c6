// How fit one asset is to carry the narration: its score, role, editing notes and the ranges worth
// keeping, read from the asset's analysis.

/** The parts of an asset's analysis the narration audit reads. */
export interface NarrationAnalysis {
  durationSeconds?: number;
  hasAudio?: boolean;
  analysisStatus?: 'basic' | 'partial' | 'complete';
  analysisWarnings?: string[];
  transcript?: string;
  transcriptSegments?: { text: string; startSeconds: number; endSeconds: number }[];
  transcriptSummary?: string;
  ocrText?: string;
  audioMetrics?: { rmsDb: number; peakDb: number; suggestedVoiceVolumeDb: number };
  breathPoints?: { startSeconds: number; endSeconds: number }[];
  visualSuggestions?: string[];
  riskFlags?: string[];
  missingSignals?: string[];
  framePack?: { timeSeconds: number; purpose: string; ocrText?: string; visualValueScore: number }[];
}

export type NarrationRole = 'primary_narration' | 'supporting_narration' | 'broll_with_audio' | 'visual_only' | 'needs_review';

export interface EssenceCandidate {
  startSeconds: number;
  endSeconds: number;
  reason: string;
  score: number;
}

const chars = (text: string) => [...text];
const head = (text: string, n: number) => chars(text).slice(0, n).join('');

export function scoreNarration(analysis: NarrationAnalysis): number {
  const transcript = analysis.transcript?.trim() ?? '';
  const transcriptPart = Math.min(45, Math.floor(chars(transcript).length / 4));
  const breathPart = Math.min(20, 2 * (analysis.breathPoints?.length ?? 0));
  const metrics = analysis.audioMetrics;
  const audioPart = !metrics ? 0 : metrics.rmsDb > -34 && metrics.peakDb < -1 ? 20 : metrics.rmsDb > -42 ? 12 : 4;
  const duration = analysis.durationSeconds ?? 0;
  const durationPart = duration >= 8 ? Math.min(15, Math.floor(duration / 6)) : 4;
  return Math.min(100, transcriptPart + breathPart + audioPart + durationPart);
}

export function narrationRole(score: number, hasTranscript: boolean, hasAudio: boolean): NarrationRole {
  if (hasTranscript && score >= 55) return 'primary_narration';
  if (hasTranscript && score >= 30) return 'supporting_narration';
  if (hasAudio) return 'broll_with_audio';
  return score <= 0 ? 'visual_only' : 'needs_review';
}

const oneDecimal = (value: number) => value.toFixed(1);

export function narrationEditingNotes(analysis: NarrationAnalysis): string[] {
  const notes: string[] = [];
  if (analysis.analysisStatus === 'partial') notes.push('素材理解为部分成功：已有信号可用于粗剪，但正式导出前需补齐待补项。');
  const transcript = analysis.transcript?.trim() ?? '';
  notes.push(
    transcript
      ? `识别到口播/环境声：${analysis.transcriptSummary || head(transcript, 72)}`
      : '未识别到稳定口播，不能直接当主线。',
  );
  const m = analysis.audioMetrics;
  notes.push(
    m
      ? `声音 RMS ${oneDecimal(m.rmsDb)} dB，峰值 ${oneDecimal(m.peakDb)} dB，建议人声增益 ${oneDecimal(m.suggestedVoiceVolumeDb)} dB。`
      : '没有可用音频指标。',
  );
  const breaths = analysis.breathPoints?.length ?? 0;
  notes.push(breaths > 0 ? `检测到 ${breaths} 个停顿/气口，可用于剪点。` : '未检测到明显气口，剪点需人工复核。');
  notes.push(...(analysis.visualSuggestions ?? []));
  for (const warning of analysis.analysisWarnings ?? []) notes.push(`分析待补：${warning}`);
  return notes.filter((note) => note.trim() !== '');
}

export function essenceCandidates(analysis: NarrationAnalysis): EssenceCandidate[] {
  const out: EssenceCandidate[] = [];
  for (const segment of analysis.transcriptSegments ?? []) {
    out.push({
      startSeconds: Math.max(0, segment.startSeconds - 0.15),
      endSeconds: segment.endSeconds + 0.1,
      reason: `原生口播：${head(segment.text, 36)}`,
      score: Math.min(96, 68 + Math.floor(chars(segment.text).length / 3)),
    });
  }
  for (const item of analysis.framePack ?? []) {
    const end =
      analysis.durationSeconds !== undefined ? Math.min(item.timeSeconds + 1.8, analysis.durationSeconds) : item.timeSeconds + 2;
    const ocr = item.ocrText ? `；OCR ${head(item.ocrText, 28)}` : '';
    out.push({
      startSeconds: Math.max(0, item.timeSeconds - 0.35),
      endSeconds: end,
      reason: `精华画面：${item.purpose}${ocr}`,
      score: item.visualValueScore,
    });
  }
  return out
    .filter((c) => c.endSeconds - c.startSeconds >= 0.4)
    .sort((a, b) => b.score - a.score)
    .slice(0, 12);
}
