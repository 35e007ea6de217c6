// What the local director reads out of one asset summary: narration score, caption source, best
// frame, source starts of cut-aways, cut-away candidates, intents and segment notes. Pure.
import type { AiEditingAssetSummary } from '../jobs/types';
import type { AiEditingDeleteCandidate } from '../video-analysis/types';
import { isBlankText } from '@/base/utils/blank-text';
import { cleanCaptionText, timeLabel } from './text';

const nonBlank = (value: string | undefined) => !isBlankText(value ?? '');

/** The analysis transcript when present, else the summary's own. */
export function assetTranscript(summary: AiEditingAssetSummary): string {
  const fromAnalysis = (summary.analysis?.transcript ?? '').trim();
  return nonBlank(fromAnalysis) ? fromAnalysis : (summary.transcript ?? '').trim();
}

export function hasCaptionSource(summary: AiEditingAssetSummary): boolean {
  return (
    nonBlank(summary.analysis?.transcript) ||
    nonBlank(summary.transcript) ||
    (summary.analysis?.transcriptSegments ?? []).some((s) => nonBlank(s.text))
  );
}

export function narrationScore(summary: AiEditingAssetSummary): number {
  const a = summary.analysis;
  const transcriptLength = a?.transcript ? a.transcript.trim().length : (summary.transcript ?? '').length;
  let score = Math.min(46, Math.floor(transcriptLength / 5));
  score += Math.min(18, a?.breathPoints.length ?? 0);
  const m = a?.audioMetrics;
  if (m) score += m.rmsDb > -30 ? 20 : m.rmsDb > -38 ? 14 : m.rmsDb > -46 ? 8 : 2;
  score += Math.min(14, Math.floor((summary.durationSeconds ?? 0) / 8));
  if (m && m.silenceRatio > 0.55) score -= Math.round((m.silenceRatio - 0.55) * 45);
  return score;
}

function pickHighest<T>(items: ReadonlyArray<T>, score: (item: T) => number, min = -Infinity): T | undefined {
  let best: T | undefined;
  let bestScore = -Infinity;
  for (const item of items) {
    const s = score(item);
    if (s >= min && s > bestScore) {
      best = item;
      bestScore = s;
    }
  }
  return best;
}

export function choosePrimaryNarration(summaries: ReadonlyArray<AiEditingAssetSummary>): AiEditingAssetSummary | undefined {
  return (
    pickHighest(summaries.filter((s) => s.type !== 'audio'), narrationScore, 46) ??
    pickHighest(
      summaries.filter((s) => s.type !== 'image' && hasCaptionSource(s)),
      (s) =>
        narrationScore(s) +
        ((s.analysis?.transcriptSegments?.length ?? 0) > 0 ? 24 : 0) +
        (s.tags.includes('confirmed-transcript') ? 12 : 0) +
        (s.type === 'audio' ? 6 : 0),
    ) ??
    pickHighest(summaries.filter((s) => s.type === 'audio'), narrationScore, 46)
  );
}

/** A delete candidate (not low confidence) covering the time. */
export function coveringCandidate(summary: AiEditingAssetSummary, t: number): AiEditingDeleteCandidate | undefined {
  return (summary.analysis?.deleteCandidates ?? []).find((c) => c.confidence !== 'low' && c.startSeconds <= t && t < c.endSeconds);
}

export function bestFrameTime(summary: AiEditingAssetSummary): number {
  const a = summary.analysis;
  if (!a) return 0;
  const outside = (t: number) => !coveringCandidate(summary, t);
  const best = a.valueProfile?.bestOpeningFrameTimeSeconds;
  if (best !== undefined && outside(best)) return best;
  let top: { timeSeconds: number; visualValueScore: number } | undefined;
  for (const item of a.framePack ?? []) {
    if (outside(item.timeSeconds) && (!top || item.visualValueScore > top.visualValueScore)) top = item;
  }
  if (top) return top.timeSeconds;
  const first = (a.frameInsights ?? []).find((f) => outside(f.timeSeconds));
  return first ? first.timeSeconds : 0;
}

/** Source start of a cut-away or an essence clip. */
export function cutawaySourceStart(summary: AiEditingAssetSummary): number {
  if (summary.type !== 'video') return 0;
  const best = bestFrameTime(summary);
  const maxStart = Math.max(0, (summary.durationSeconds ?? best + 2) - 1.5);
  const requested = Math.min(maxStart, Math.max(0, best - 0.25));
  const candidate = coveringCandidate(summary, requested);
  return candidate ? Math.min(maxStart, candidate.endSeconds + 0.15) : requested;
}

export function openingVisualIntent(summary: AiEditingAssetSummary): string {
  const first = summary.analysis?.frameInsights[0];
  return [
    first ? `开头使用 ${timeLabel(first.timeSeconds)} 附近关键帧建立看点。` : '开头建立看点，优先使用最强现场画面。',
    ...(summary.analysis?.visualSuggestions ?? []).slice(0, 2),
  ].join(' ');
}

export function bodyVisualIntent(summary: AiEditingAssetSummary): string {
  const suggestions = (summary.analysis?.visualSuggestions ?? []).slice(0, 2);
  return suggestions.length ? suggestions.join(' ') : '只保留有信息、有证据或能承接口播的画面。';
}

export function segmentNotes(summary: AiEditingAssetSummary): string {
  const a = summary.analysis;
  const firstBreath = a?.breathPoints[0];
  return [
    summary.notes,
    a?.ocrText ? `画面文字：${a.ocrText}` : '',
    ...(summary.analysisWarnings ?? []).map((w) => `素材分析待补：${w}`),
    summary.analysisError ? `素材分析错误：${summary.analysisError}` : '',
    firstBreath ? `建议在 ${timeLabel(firstBreath.startSeconds)}-${timeLabel(firstBreath.endSeconds)} 气口附近检查剪点。` : '',
    ...(a?.deleteCandidates ?? []).slice(0, 3).map((c) => `非精华候选 ${timeLabel(c.startSeconds)}-${timeLabel(c.endSeconds)}：${c.reason}`),
    ...(a?.riskFlags ?? []),
  ]
    .filter((piece): piece is string => typeof piece === 'string' && piece.trim() !== '')
    .join(' ');
}

export interface CutawayCandidate {
  summary: AiEditingAssetSummary;
  sourceStart: number;
  score: number;
  intent: string;
}

/** Candidates over every asset but the primary and audio assets, best first (input order on ties). */
export function collectCutawayCandidates(summaries: ReadonlyArray<AiEditingAssetSummary>, primaryId: string | undefined): CutawayCandidate[] {
  const list: CutawayCandidate[] = [];
  for (const summary of summaries) {
    if (summary.id === primaryId || summary.type === 'audio') continue;
    const pack = summary.analysis?.framePack ?? [];
    if (pack.length) {
      for (const item of pack) {
        const text = (item.ocrText ?? '').trim();
        list.push({
          summary,
          sourceStart: Math.max(0, item.timeSeconds - 0.35),
          score: item.visualValueScore + (item.purpose === 'hook' ? 18 : 0) + (item.purpose === 'evidence' ? 14 : 0),
          intent: `精华画面 ${timeLabel(item.timeSeconds)}，用途 ${item.purpose}。${text ? ` 画面文字：${cleanCaptionText(text, 42)}` : ''}`,
        });
      }
    } else {
      list.push({
        summary,
        sourceStart: cutawaySourceStart(summary),
        score: summary.analysis?.valueProfile?.overallScore ?? 35,
        intent: bodyVisualIntent(summary),
      });
    }
  }
  return list.map((c, i) => ({ c, i })).sort((a, b) => b.c.score - a.c.score || a.i - b.i).map((e) => e.c);
}
