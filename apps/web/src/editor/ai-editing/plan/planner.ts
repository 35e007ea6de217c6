// The local director: a short vertical rough cut from the asset summaries, narration first when a
// primary narration asset exists, else the visual-essence cut. Pure and synchronous; never fails.
import { isBlankText } from '@/base/utils/blank-text';
import type { AiEditingPlan, AiEditingPlanSegment } from '../jobs/schemas';
import type { AiEditingAssetSummary } from '../jobs/types';
import {
  assetTranscript,
  bestFrameTime,
  bodyVisualIntent,
  choosePrimaryNarration,
  collectCutawayCandidates,
  coveringCandidate,
  cutawaySourceStart,
  hasCaptionSource,
  openingVisualIntent,
  segmentNotes,
  type CutawayCandidate,
} from './asset-facts';
import { cleanCaptionText, clampGainDb, sortPlanSegments, uniqueTexts } from './text';

export const TARGET_SHORT_VIDEO_SECONDS = 32;
export const MIN_PRIMARY_SECONDS = 12;
export const MAX_PRIMARY_SECONDS = 42;
const CAPTION_LIMIT = 34;
const MUTED_GAIN_DB = -60;

export interface AiEditingPlanJob {
  id?: string;
  clientId?: string;
  title?: string;
  goal: string;
  script?: string;
  [key: string]: unknown;
}

type Captioned = Pick<AiEditingPlanSegment, 'visualIntent' | 'audioIntent' | 'notes'>;

/** Cuts a text at sentence ends into at most 18 caption segments over a length T. */
export function splitTextCaptions(text: string, T: number, source: AiEditingAssetSummary, meta: Captioned): AiEditingPlanSegment[] {
  const pieces = text.split(/[。！？!?；;\n]+/).map((p) => p.trim()).filter((p) => !isBlankText(p)).slice(0, 18);
  if (pieces.length === 0) return [];
  const average = Math.max(1.4, T / pieces.length);
  let cursor = 0;
  return pieces.map((piece) => {
    const start = cursor;
    const end = Math.min(T, start + Math.min(3.8, average));
    cursor = end;
    return {
      startSeconds: start,
      endSeconds: end,
      caption: cleanCaptionText(piece, CAPTION_LIMIT),
      captionSourceAssetId: source.id,
      captionSourceAssetName: source.name,
      trackRole: 'audio' as const,
      ...meta,
    };
  });
}

function primaryCaptions(primary: AiEditingAssetSummary, S: number, O: number, T: number, script: string): AiEditingPlanSegment[] {
  const segments = (primary.analysis?.transcriptSegments ?? []).filter((s) => s.endSeconds > S && s.startSeconds < O);
  if (segments.length) {
    const out: AiEditingPlanSegment[] = [];
    for (const s of segments) {
      const start = Math.max(0, s.startSeconds - S);
      let end = Math.min(O - S, s.endSeconds - S);
      const stretched = Math.min(O - S, Math.max(end, start + 0.45));
      if (stretched > start) end = stretched;
      const caption = cleanCaptionText(s.text, CAPTION_LIMIT);
      if (isBlankText(caption)) continue;
      out.push({
        startSeconds: start,
        endSeconds: end,
        caption,
        captionSourceAssetId: primary.id,
        captionSourceAssetName: primary.name,
        trackRole: 'audio',
        visualIntent: '字幕来自原生口播转写。',
        audioIntent: '跟随主口播原声。',
        notes: '原生口播字幕，禁止替换成剪辑思路。',
      });
      if (out.length >= 24) break;
    }
    return out;
  }
  const transcript = assetTranscript(primary);
  if (!isBlankText(transcript)) {
    return splitTextCaptions(transcript, T, primary, {
      visualIntent: '字幕来自可追溯口播转写。',
      audioIntent: '跟随主口播/独立口播音频。',
      notes: '转写字幕；外部转写未 confirmed 时导出前必须人工确认。',
    });
  }
  if (!isBlankText(script)) {
    return splitTextCaptions(script, T, primary, {
      visualIntent: '字幕来自确认配音稿。',
      audioIntent: '等待配音或主口播对齐。',
      notes: '配音稿字幕，需人工确认已配音后再导出。',
    });
  }
  return [];
}

function overlayCutaways(candidates: CutawayCandidate[], T: number): AiEditingPlanSegment[] {
  const chosen = candidates.slice(0, Math.min(10, Math.max(4, Math.floor(T / 3))));
  if (chosen.length === 0) return [];
  const u = T > 6 ? 1.2 : 0.4;
  const U = Math.max(1, T - u - 0.4);
  const step = U / chosen.length;
  return chosen.map((c, i) => {
    const slotStart = Math.min(Math.max(0, T - 1), u + i * step);
    const slotLength = Math.min(2.8, Math.max(1.2, step * 0.72));
    const length = Math.min(slotLength, Math.max(0.8, (c.summary.durationSeconds ?? c.sourceStart + 1.8) - c.sourceStart));
    const end = Math.min(T, slotStart + length);
    return {
      startSeconds: slotStart,
      endSeconds: end,
      sourceInSeconds: c.sourceStart,
      sourceOutSeconds: c.sourceStart + length,
      assetId: c.summary.id,
      assetName: c.summary.name,
      trackRole: 'broll' as const,
      sourceAudioEnabled: false,
      volumeDb: MUTED_GAIN_DB,
      visualIntent: c.intent,
      audioIntent: 'B-roll 只服务主口播画面，默认关闭现场声。',
      notes: segmentNotes(c.summary),
    };
  });
}

function picturesUnderAudio(candidates: CutawayCandidate[], T: number): AiEditingPlanSegment[] {
  if (T <= 0 || candidates.length === 0) return [];
  const count = Math.min(candidates.length, Math.max(1, Math.min(8, Math.ceil(T / 3))));
  const out: AiEditingPlanSegment[] = [];
  let cursor = 0;
  for (let i = 0; i < count; i += 1) {
    const c = candidates[i];
    const remaining = Math.max(0.2, T - cursor);
    const slot = i === count - 1 ? remaining : Math.max(0.8, T / count);
    const requested = Math.min(slot, remaining);
    const known = c.summary.durationSeconds ?? c.summary.analysis?.durationSeconds ?? c.sourceStart + requested;
    const available = c.summary.type === 'image' ? requested : Math.max(0.2, known - c.sourceStart);
    const length = Math.min(requested, available);
    const end = Math.min(T, cursor + length);
    out.push({
      startSeconds: cursor,
      endSeconds: end,
      sourceInSeconds: c.sourceStart,
      sourceOutSeconds: c.sourceStart + length,
      assetId: c.summary.id,
      assetName: c.summary.name,
      trackRole: 'primary_narration',
      sourceAudioEnabled: false,
      volumeDb: MUTED_GAIN_DB,
      visualIntent: `独立主口播的可见主画面。 ${c.intent}`,
      audioIntent: '画面只服务独立主口播，默认关闭现场声。',
      notes: segmentNotes(c.summary),
    });
    cursor = end;
  }
  return out;
}

function narrationTimeline(primary: AiEditingAssetSummary, summaries: ReadonlyArray<AiEditingAssetSummary>, script: string): AiEditingPlanSegment[] {
  const segments = primary.analysis?.transcriptSegments ?? [];
  const firstSpoken = segments.find((s) => !isBlankText(s.text));
  const requested = firstSpoken ? Math.max(0, firstSpoken.startSeconds - 0.2) : Math.max(0, bestFrameTime(primary) - 0.5);
  const covering = coveringCandidate(primary, requested);
  const S = covering ? covering.endSeconds + 0.1 : requested;
  const A = primary.durationSeconds ?? S + TARGET_SHORT_VIDEO_SECONDS;
  const lastAfter = [...segments].reverse().find((s) => s.endSeconds > S);
  const E = lastAfter ? lastAfter.endSeconds : A;
  const maxEnd = Math.min(A, S + MAX_PRIMARY_SECONDS);
  const target = Math.min(maxEnd, Math.max(S + MIN_PRIMARY_SECONDS, Math.min(E + 0.25, S + TARGET_SHORT_VIDEO_SECONDS)));
  const clean = (primary.analysis?.breathPoints ?? []).find(
    (p) => p.startSeconds >= target - 2.5 && p.endSeconds <= target + 2.2 && p.endSeconds > S + MIN_PRIMARY_SECONDS,
  );
  const O = clean ? Math.min(maxEnd, clean.endSeconds) : Math.min(maxEnd, target);
  const T = Math.max(1, O - S);
  const base: AiEditingPlanSegment = {
    startSeconds: 0,
    endSeconds: T,
    sourceInSeconds: S,
    sourceOutSeconds: O,
    assetId: primary.id,
    assetName: primary.name,
    trackRole: 'primary_narration',
    sourceAudioEnabled: true,
    volumeDb: clampGainDb(primary.analysis?.audioMetrics?.suggestedVoiceVolumeDb),
    visualIntent: '主口播骨架，保留真实声音连续性，只在有信息处覆盖画面。',
    audioIntent: '主口播保留并校正到清楚可听，禁止一键静音。',
    notes: segmentNotes(primary),
  };
  const captions = primaryCaptions(primary, S, O, T, script);
  const candidates = collectCutawayCandidates(summaries, primary.id);
  if (primary.type !== 'audio') return sortPlanSegments([base, ...overlayCutaways(candidates, T), ...captions]);
  const audioPrimary: AiEditingPlanSegment = {
    ...base,
    trackRole: 'audio',
    visualIntent: '独立主口播音频作为剪辑骨架，画面按口播节奏补现场证据。',
    audioIntent: '独立主口播保留并校正到清楚可听，禁止一键静音。',
  };
  return sortPlanSegments([...picturesUnderAudio(candidates, T), audioPrimary, ...captions]);
}

function visualEssenceTimeline(summaries: ReadonlyArray<AiEditingAssetSummary>): AiEditingPlanSegment[] {
  const ranked = summaries
    .filter((s) => s.type !== 'audio')
    .map((s, i) => ({ s, i, score: s.analysis?.valueProfile?.overallScore ?? (s.durationSeconds !== undefined ? 40 : 25) }))
    .sort((a, b) => b.score - a.score || a.i - b.i)
    .slice(0, 8)
    .map((e) => e.s);
  const clips: AiEditingPlanSegment[] = [];
  let cursor = 0;
  ranked.forEach((s, i) => {
    const length = i === 0 ? 2.4 : 1.8;
    const sourceStart = cutawaySourceStart(s);
    const transcript = (s.analysis?.transcript ?? '').trim() !== '';
    const maybeAudio = s.type === 'video' && s.hasAudio !== false;
    const caption = cleanCaptionText(s.analysis?.transcriptSummary || s.transcript || '', CAPTION_LIMIT);
    clips.push({
      startSeconds: cursor,
      endSeconds: cursor + length,
      sourceInSeconds: sourceStart,
      sourceOutSeconds: sourceStart + length,
      assetId: s.id,
      assetName: s.name,
      trackRole: 'primary_narration',
      sourceAudioEnabled: transcript || maybeAudio,
      volumeDb: transcript ? clampGainDb(s.analysis?.audioMetrics?.suggestedVoiceVolumeDb) : maybeAudio ? 0 : MUTED_GAIN_DB,
      ...(isBlankText(caption) ? {} : { caption }),
      visualIntent: i === 0 ? openingVisualIntent(s) : bodyVisualIntent(s),
      audioIntent: transcript
        ? '短暂保留原声，后续建议补主配音。'
        : maybeAudio
          ? '未完成转写审计，先保留原声防止无声粗剪，后续必须补口播审计。'
          : '无主口播素材，建议补配音后再定稿。',
      notes: segmentNotes(s),
    });
    cursor += length;
  });
  const total = cursor;
  const audios = summaries.filter((s) => s.type === 'audio');
  if (total > 0 && audios.length) {
    let longest = audios[0];
    for (const a of audios) if ((a.durationSeconds ?? total) > (longest.durationSeconds ?? total)) longest = a;
    const end = Math.min(longest.durationSeconds ?? total, total);
    clips.push({
      startSeconds: 0,
      endSeconds: end,
      sourceInSeconds: 0,
      sourceOutSeconds: end,
      assetId: longest.id,
      assetName: longest.name,
      trackRole: 'audio',
      sourceAudioEnabled: true,
      volumeDb: 0,
      visualIntent: '独立音频作为临时主声轨，画面跟随粗剪。',
      audioIntent: '未完成转写审计时优先保留可听音频，禁止生成无声粗剪。',
      notes: '兜底音频轨；正式导出前必须补转写、字幕和音量审计。',
    });
  }
  return clips;
}

function perAssetEntries(summaries: ReadonlyArray<AiEditingAssetSummary>, pick: (s: AiEditingAssetSummary) => string[]): string[] {
  const out: string[] = [];
  for (const s of summaries) {
    const captioned = hasCaptionSource(s);
    for (const entry of pick(s)) {
      if (!entry || entry.trim() === '') continue;
      if (captioned && /转写|字幕|口播剪点/.test(entry)) continue;
      out.push(`${s.name}：${entry}`);
    }
  }
  return uniqueTexts(out);
}

export function buildInitialEditingPlan({
  job,
  assetSummaries,
}: {
  job: AiEditingPlanJob;
  assetSummaries: ReadonlyArray<AiEditingAssetSummary>;
}): AiEditingPlan {
  const goal = job.goal ?? '';
  const script = typeof job.script === 'string' ? job.script : '';
  const primary = choosePrimaryNarration(assetSummaries);
  const timeline = primary ? narrationTimeline(primary, assetSummaries, script) : visualEssenceTimeline(assetSummaries);
  const summary = primary
    ? `${goal}：已按口播优先流程生成粗剪，主线使用 ${primary.name}，B-roll 只保留精华覆盖画面。`
    : `${goal}：未识别到稳定主口播，已回退为精华画面粗剪；建议先补配音稿再正式剪。`;
  const missingAssets = assetSummaries.length === 0
    ? ['需要在浏览器中导入本地素材。']
    : perAssetEntries(assetSummaries, (s) => [
        ...(s.analysis?.missingSignals ?? []),
        ...(s.analysisWarnings ?? []),
        ...(s.analysisError ? [`分析失败：${s.analysisError}`] : []),
      ]);
  const riskReview = uniqueTexts([
    '检查画面中是否出现客户隐私、地址、车牌、合同、联系方式。',
    '检查脚本中是否存在无法证明的承诺或效果表达。',
    ...perAssetEntries(assetSummaries, (s) => s.analysis?.riskFlags ?? []),
  ]);
  const manualReview = [
    '确认主口播是否为最清楚、信息密度最高的一条素材。',
    '确认 B-roll 是否只覆盖口播对应内容，没有留下无信息空镜。',
    '确认字幕来自原生口播或确认配音稿，不是剪辑说明。',
    '确认导出前人声清楚、无空白音轨、无突兀音量跳变。',
  ];
  if (!assetSummaries.some((s) => s.analysis)) manualReview.push('当前计划未拿到素材理解结果，必须先跑口播审计。');
  return { summary, timeline, missingAssets, riskReview, manualReview };
}
