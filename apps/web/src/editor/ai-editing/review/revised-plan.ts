// The local review's revised plan: on top of the local director, a longer main line, captions
// re-derived from transcripts or the script, spread cut-aways and restored sound; kept only when
// it is an executable improvement over the current cut. Pure.
import type { AiEditingPlan, AiEditingPlanSegment } from '../jobs/schemas';
import type { AiEditingAssetSummary } from '../jobs/types';
import { coveringCandidate } from '../plan/asset-facts';
import { buildInitialEditingPlan } from '../plan/planner';
import { cleanCaptionText, clampGainDb, sortPlanSegments, timeLabel, uniqueTexts } from '../plan/text';
import type { ReviewSnapshot } from './quality-gate';
import type { LocalReviewFacts } from './local-review';

export const MIN_REVISED_CUT_SECONDS = 8;
export const TARGET_REVISED_CUT_SECONDS = 24;
export const MAX_REVISED_CUT_SECONDS = 45;

/** round(x × 100) / 100, at least 0; non-finite gives 0. */
const r2 = (x: number) => (Number.isFinite(x) ? Math.max(0, Math.round(x * 100) / 100) : 0);
const label = (s: number) => timeLabel(Math.max(0, s));
const nonBlank = (value: string | undefined) => (value ?? '').trim() !== '';
const lengthOf = (s: AiEditingAssetSummary) => s.durationSeconds ?? s.analysis?.durationSeconds;

function transcriptText(s: AiEditingAssetSummary): string {
  return (s.analysis?.transcript ?? '').trim() || (s.transcript ?? '').trim();
}

function usableNativeSound(s: AiEditingAssetSummary): boolean {
  return s.type === 'video' && (s.hasAudio !== false || s.analysis?.hasAudio === true);
}

function revisionScore(s: AiEditingAssetSummary): number {
  const T = transcriptText(s);
  const use = s.analysis?.valueProfile?.suggestedUse;
  return (
    (T ? Math.min(42, Math.floor(T.length / 4)) : 0) +
    (usableNativeSound(s) ? 18 : 0) +
    Math.min(18, Math.floor((lengthOf(s) ?? 0) / 4)) +
    (use === 'opening' ? 12 : use === 'evidence' ? 8 : 0) +
    0.25 * (s.analysis?.valueProfile?.overallScore ?? 0)
  );
}

function choosePrimary(summaries: ReadonlyArray<AiEditingAssetSummary>, currentPlan: AiEditingPlan | undefined, snapshot: ReviewSnapshot) {
  const byId = (id: string | undefined) => (id ? summaries.find((s) => s.id === id) : undefined);
  const fromPlan = byId(currentPlan?.timeline.find((s) => (s.trackRole ?? 'primary_narration') === 'primary_narration' && s.assetId)?.assetId);
  if (fromPlan) return fromPlan;
  const fromMain = byId((snapshot?.timeline?.main ?? []).find((e) => e.mediaId)?.mediaId);
  if (fromMain && fromMain.type !== 'audio') return fromMain;
  let best: AiEditingAssetSummary | undefined;
  for (const s of summaries) if (s.type !== 'audio' && (!best || revisionScore(s) > revisionScore(best))) best = s;
  return best;
}

function splitForReview(text: string, T: number): Array<{ start: number; end: number; text: string }> {
  const chunks: string[] = [];
  for (const piece of text.replace(/\s+/g, ' ').split(/[。！？!?；;\n]+/)) {
    for (let i = 0; i < piece.length; i += 22) {
      const chunk = piece.slice(i, i + 22).trim();
      if (chunk) chunks.push(chunk);
    }
  }
  const kept = chunks.slice(0, 24);
  if (kept.length === 0 || T <= 0) return [];
  const average = Math.max(0.9, T / kept.length);
  let cursor = 0;
  return kept.map((chunk, i) => {
    const start = cursor;
    const length = i === kept.length - 1 ? Math.max(0.7, T - cursor) : Math.min(3.2, average);
    const end = Math.min(T, start + length);
    cursor = end;
    return { start, end, text: chunk };
  });
}

function caption(start: number, end: number, text: string, sourceLabel: string): AiEditingPlanSegment {
  return {
    startSeconds: r2(start),
    endSeconds: r2(end),
    caption: cleanCaptionText(text, 34),
    trackRole: 'audio',
    visualIntent: `字幕来自${sourceLabel}。`,
    audioIntent: '跟随主声轨，不替换原声事实。',
    notes: '审片修订字幕，禁止改写成剪辑说明。',
  };
}

export function isExecutableImprovement(plan: AiEditingPlan, snapshot: ReviewSnapshot, D: number): boolean {
  const overlay = snapshot?.timeline?.overlay ?? [];
  const currentCaptions = snapshot?.validation?.subtitleCount ?? overlay.filter((e) => e.type === 'text' && nonBlank(e.text)).length;
  const captions = plan.timeline.filter((s) => nonBlank(s.caption)).length;
  const length = plan.timeline.reduce((m, s) => Math.max(m, s.endSeconds), 0);
  const brolls = plan.timeline.filter((s) => s.trackRole === 'broll').length;
  const visualOverlays = overlay.filter((e) => e.type === 'video' || e.type === 'image').length;
  const audible = snapshot?.coverage?.audibleAudioCoverageRatio ?? snapshot?.validation?.audibleAudioCoverageRatio ?? 0;
  const addsSound = plan.timeline.some((s) => (s.assetId || s.assetName) && (s.trackRole === 'audio' || s.sourceAudioEnabled === true)) && !(audible > 0.35);
  return captions > currentCaptions || length > D + 0.5 || brolls > visualOverlays || addsSound;
}

export function buildLocalRevisedPlan(args: {
  goal: string;
  script?: string;
  currentPlan?: AiEditingPlan;
  assetSummaries: ReadonlyArray<AiEditingAssetSummary>;
  snapshot: ReviewSnapshot;
  mustFix: string[];
  suggestedChanges: string[];
  facts: LocalReviewFacts;
  now: number;
}): AiEditingPlan | undefined {
  const { goal, currentPlan, assetSummaries: summaries, snapshot, facts } = args;
  const script = args.script ?? '';
  const D = facts.D;
  const base = buildInitialEditingPlan({
    job: {
      id: `review-fallback-${args.now}`,
      clientId: snapshot?.project?.id ?? 'local-review',
      title: 'AI 审片修订计划',
      goal,
      script,
      skill: null,
      assetHints: [],
      assetSummaries: [],
      status: 'planning',
    },
    assetSummaries: summaries,
  });
  const primary = choosePrimary(summaries, currentPlan, snapshot);
  if (!primary) return isExecutableImprovement(base, snapshot, D) ? base : undefined;

  const a = primary.analysis;
  const segments = a?.transcriptSegments ?? [];
  const firstSpoken = segments.find((s) => nonBlank(s.text));
  const bestOpening = a?.valueProfile?.bestOpeningFrameTimeSeconds ?? a?.framePack[0]?.timeSeconds ?? a?.frameInsights[0]?.timeSeconds;
  const requested = Math.max(
    0,
    currentPlan?.timeline.find((s) => s.assetId === primary.id && s.sourceInSeconds !== undefined)?.sourceInSeconds ??
      (snapshot?.timeline?.main ?? []).find((e) => e.mediaId === primary.id && e.sourceStartSeconds !== undefined)?.sourceStartSeconds ??
      (firstSpoken ? firstSpoken.startSeconds - 0.2 : bestOpening !== undefined ? bestOpening - 0.4 : 0),
  );
  const maxStart = Math.max(0, (lengthOf(primary) ?? requested + 1) - 0.2);
  let start = Math.min(maxStart, requested);
  const covering = coveringCandidate(primary, start);
  if (covering) start = Math.min(maxStart, covering.endSeconds + 0.1);
  const S = r2(start);
  const lastAfter = [...segments].reverse().find((s) => s.endSeconds > S);
  const requestedLength = Math.max(MIN_REVISED_CUT_SECONDS, D, lastAfter ? lastAfter.endSeconds - S : 0, TARGET_REVISED_CUT_SECONDS);
  const target = S + Math.min(MAX_REVISED_CUT_SECONDS, requestedLength);
  const O = r2(Math.max(S + 0.2, Math.min(lengthOf(primary) ?? S, target)));
  const T = r2(Math.max(0.2, O - S));
  const sound = usableNativeSound(primary);

  const primarySegment: AiEditingPlanSegment = {
    startSeconds: 0,
    endSeconds: T,
    sourceInSeconds: S,
    sourceOutSeconds: O,
    assetId: primary.id,
    assetName: primary.name,
    trackRole: 'primary_narration',
    sourceAudioEnabled: sound,
    volumeDb: clampGainDb(a?.audioMetrics?.suggestedVoiceVolumeDb),
    visualIntent: D < 8 ? '审片修订：优先延长主线素材，避免成片过短。' : '审片修订：保留主线连续性，让后续 B-roll 和字幕围绕它服务。',
    audioIntent: sound ? '保留主口播原声，按素材审计音量校正。' : '该主线没有可靠原声，只作为画面主线使用。',
    notes: '本地兜底审片生成的完整修订计划。',
  };

  let captions: AiEditingPlanSegment[] = [];
  const overlapping = segments.filter((s) => nonBlank(s.text) && s.endSeconds > S && s.startSeconds < O);
  if (overlapping.length) {
    captions = overlapping.slice(0, 28).map((s) => {
      const st = Math.max(0, s.startSeconds - S);
      return caption(st, Math.min(T, Math.max(st + 0.7, s.endSeconds - S)), s.text, '原生口播转写');
    });
  } else if (transcriptText(primary)) {
    captions = splitForReview(transcriptText(primary), T).map((c) => caption(c.start, c.end, c.text, '原生口播转写'));
  } else if (script.trim()) {
    captions = splitForReview(script, T).map((c) => caption(c.start, c.end, c.text, '用户确认稿'));
  }

  const cutaways: AiEditingPlanSegment[] = [];
  if (T >= 4) {
    const candidates: Array<{ s: AiEditingAssetSummary; sourceStart: number; score: number; intent: string }> = [];
    for (const s of summaries) {
      if (s.id === primary.id || s.type === 'audio') continue;
      const pack = s.analysis?.framePack ?? [];
      const frames = s.analysis?.frameInsights ?? [];
      if (pack.length) {
        for (const item of pack) {
          const text = (item.ocrText ?? '').trim();
          candidates.push({
            s,
            sourceStart: Math.max(0, item.timeSeconds - 0.25),
            score: item.visualValueScore + (item.purpose === 'hook' ? 20 : 0) + (item.purpose === 'evidence' ? 16 : 0),
            intent: `审片修订 B-roll：${label(item.timeSeconds)} ${item.purpose} 画面。${text ? ` 画面文字：${cleanCaptionText(text, 42)}` : ''}`,
          });
        }
      } else if (frames.length) {
        for (const f of frames) {
          candidates.push({ s, sourceStart: Math.max(0, f.timeSeconds - 0.25), score: f.visualValueScore ?? 45, intent: `审片修订 B-roll：使用 ${label(f.timeSeconds)} 附近关键帧补画面信息。` });
        }
      } else {
        candidates.push({ s, sourceStart: 0, score: s.analysis?.valueProfile?.overallScore ?? 35, intent: '审片修订 B-roll：补充现场/证据画面覆盖。' });
      }
    }
    const sorted = candidates.map((c, i) => ({ c, i })).sort((x, y) => y.c.score - x.c.score || x.i - y.i).map((e) => e.c);
    const count = Math.min(sorted.length, Math.max(1, Math.min(6, Math.floor(T / 5))));
    const step = Math.max(1.6, (T - 1.6) / Math.max(1, count));
    for (let i = 0; i < count; i += 1) {
      const c = sorted[i];
      const st = Math.min(Math.max(0, T - 1), 0.8 + i * step);
      const req = Math.min(2.6, Math.max(1.1, step * 0.65));
      const available = c.s.type === 'image' ? req : Math.max(0.2, (lengthOf(c.s) ?? c.sourceStart + req) - c.sourceStart);
      const len = Math.min(req, available, Math.max(0.2, T - st));
      cutaways.push({
        startSeconds: r2(st),
        endSeconds: r2(st + len),
        sourceInSeconds: r2(c.sourceStart),
        sourceOutSeconds: r2(c.sourceStart + len),
        assetId: c.s.id,
        assetName: c.s.name,
        trackRole: 'broll',
        sourceAudioEnabled: false,
        volumeDb: -60,
        visualIntent: c.intent,
        audioIntent: 'B-roll 默认静音，避免压住主口播。',
        notes: '审片修订 B-roll，服务口播证据和节奏。',
      });
    }
  }

  const fallbackSound: AiEditingPlanSegment[] = [];
  if (!sound && T > 0) {
    let best: AiEditingAssetSummary | undefined;
    let bestScore = -Infinity;
    for (const s of summaries) {
      if (s.type !== 'audio' || s.id === primary.id) continue;
      const m = s.analysis?.audioMetrics;
      const score = (m ? 32 : 0) + Math.min(24, lengthOf(s) ?? 0) - (m && m.silenceRatio > 0.55 ? 18 : 0);
      if (score > bestScore) {
        best = s;
        bestScore = score;
      }
    }
    if (best) {
      const end = r2(Math.min(T, lengthOf(best) ?? T));
      if (end > 0.2) {
        fallbackSound.push({
          startSeconds: 0,
          endSeconds: end,
          sourceInSeconds: 0,
          sourceOutSeconds: end,
          assetId: best.id,
          assetName: best.name,
          trackRole: 'audio',
          sourceAudioEnabled: true,
          volumeDb: clampGainDb(best.analysis?.audioMetrics?.suggestedVoiceVolumeDb),
          visualIntent: '审片修订：主画面没有可用原声，补回独立音频主声轨。',
          audioIntent: '保留可听音频，避免修订字幕后成片变成无声。',
          notes: '独立音频仍缺转写时，只能作为临时主声轨；导出前必须补转写或人工确认。',
        });
      }
    }
  }

  const plan: AiEditingPlan = {
    summary: `${goal}：本地审片发现质量未达标，已生成针对字幕、时长和 B-roll 覆盖的可执行修订计划。`,
    timeline: sortPlanSegments([primarySegment, ...cutaways, ...fallbackSound, ...captions]),
    missingAssets: uniqueTexts([
      ...base.missingAssets,
      captions.length === 0 ? `${primary.name}：缺少可追溯字幕来源，需要补跑口播转写或提供确认稿。` : '',
      T < 8 ? `${primary.name}：可用素材不足 8s，无法靠自动重剪形成完整叙事。` : '',
    ]),
    riskReview: uniqueTexts([...base.riskReview, ...args.mustFix.map((m) => `审片必修：${m}`)]),
    manualReview: uniqueTexts([...base.manualReview, ...args.suggestedChanges, '确认本轮修订是否实际解决字幕、时长、B-roll 和声音覆盖问题。']),
  };
  return isExecutableImprovement(plan, snapshot, D) ? plan : undefined;
}
