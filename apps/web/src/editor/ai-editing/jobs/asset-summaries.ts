// Asset summaries: the compact per-asset record planners, reviewers and the cloud see, built from
// the media list alone or after analysing the video and audio assets, a few side by side.
import { timeWork } from '@/base/diagnostics/work-timing';
import type { MediaAsset } from '@/model/timeline/types';
import { analysisCacheKey, pageAnalysisCache, type AnalysisCache } from '../video-analysis/analysis-cache';
import { analyzeVideoAsset, pageVideoAnalysisDeps, type VideoAnalysisDeps } from '../video-analysis/analyze';
import { FRAME_SAMPLES } from '../video-analysis/frames';
import type { AiEditingVideoAnalysis } from '../video-analysis/types';
import { describeOverrideSource, matchTranscriptOverrides, mergeTranscriptOverride } from './transcript-overrides';
import type { AiEditingAssetSummary, AiEditingTranscriptOverride } from './types';

type SummaryAsset = MediaAsset & { ephemeral?: boolean };

const label = (t: number) => `${t.toFixed(1)}`;

function basicSummary(asset: SummaryAsset): AiEditingAssetSummary {
  const tags: string[] = [asset.type];
  if (asset.hasAudio === true) tags.push('has-audio');
  if (asset.width !== undefined && asset.height !== undefined) tags.push(`${asset.width}x${asset.height}`);
  return {
    id: asset.id,
    name: asset.name ?? '',
    type: asset.type,
    ...(asset.duration !== undefined ? { durationSeconds: asset.duration } : {}),
    hasAudio: asset.hasAudio ?? asset.type === 'audio',
    tags,
  };
}

export function buildAssetSummaries({ assets }: { assets: ReadonlyArray<MediaAsset> }): AiEditingAssetSummary[] {
  return (assets as ReadonlyArray<SummaryAsset>).filter((a) => !a.ephemeral).map(basicSummary);
}

function stripFrameImages(analysis: AiEditingVideoAnalysis): AiEditingVideoAnalysis {
  return {
    ...analysis,
    frameInsights: analysis.frameInsights.map(({ thumbnailDataUrl: _t, ...rest }) => rest),
    framePack: analysis.framePack.map(({ thumbnailDataUrl: _t, ...rest }) => rest),
  };
}

function fillSummary(
  summary: AiEditingAssetSummary,
  analysis: AiEditingVideoAnalysis,
  extra: { cloudAdvice: string[]; overrideSource?: string; overrideApplied: boolean; overrideConfirmed: boolean; includeFrameImages: boolean },
): AiEditingAssetSummary {
  const a = analysis;
  const profile = a.valueProfile;
  const notes = [
    a.directorBrief,
    a.summary,
    ...a.analysisWarnings.map((w) => `分析待补：${w}`),
    extra.overrideSource ? `转写来源：${extra.overrideSource}` : '',
    profile ? `素材价值：${profile.suggestedUse}，开头 ${profile.openingScore}/100，证据 ${profile.evidenceScore}/100，节奏 ${profile.rhythmScore}/100。` : '',
    ...a.breathPoints.map((p) => `气口 ${label(p.startSeconds)}-${label(p.endSeconds)}s：${p.label}`),
    ...a.deleteCandidates.map((c) => `可删候选 ${label(c.startSeconds)}-${label(c.endSeconds)}s：${c.reason}`),
    ...a.visualSuggestions,
    ...extra.cloudAdvice,
    ...a.riskFlags,
  ].filter((piece) => typeof piece === 'string' && piece.trim() !== '').join(' ');
  const tags = [...summary.tags, `analysis-${a.analysisStatus}`];
  if (extra.cloudAdvice.length) tags.push('cloud-advice');
  if ((a.transcript ?? '').trim() !== '') tags.push('transcribed');
  if (extra.overrideApplied) tags.push('external-transcript');
  if (extra.overrideApplied && extra.overrideConfirmed) tags.push('confirmed-transcript');
  if (a.audioMetrics) tags.push('audio-metrics');
  if ((a.ocrText ?? '').trim() !== '') tags.push('ocr-text');
  if (a.frameInsights.length) tags.push('keyframes');
  if (a.breathPoints.length) tags.push('breath-points');
  if (profile) tags.push(`use-${profile.suggestedUse}`);
  const transcript = a.transcriptSummary || a.transcript;
  return {
    ...summary,
    tags,
    ...(notes ? { notes } : {}),
    ...(transcript ? { transcript } : {}),
    analysis: extra.includeFrameImages ? a : stripFrameImages(a),
    analysisWarnings: [...a.analysisWarnings],
  };
}

export interface BuildAssetSummariesWithAnalysisArgs {
  assets: ReadonlyArray<MediaAsset>;
  onAssetAnalyzed?: (assetName: string, index: number, total: number) => void;
  onCloudAdvice?: (args: { asset: MediaAsset; analysis: AiEditingVideoAnalysis }) => Promise<string[]> | string[];
  includeFrameImages?: boolean;
  language?: string;
  modelId?: string;
  transcriptionTimeoutMs?: number;
  transcriptOverrides?: ReadonlyArray<AiEditingTranscriptOverride>;
  /** Stages of the analysis (tests hand in fakes; the page uses its own). */
  analysisDeps?: Partial<VideoAnalysisDeps>;
  /** Analyses kept between calls; by default the page's, when the page's own stages run, else none. */
  analysisCache?: AnalysisCache | null;
  /** How many assets are analysed side by side; by default `analysisConcurrency()`. */
  concurrency?: number;
}

/**
 * Assets analysed side by side: a third of the processors, at least one and at most three. What
 * they share takes them in turn (the decoders one at a time, the OCR workers frame by frame as they
 * come free, the transcription service one at a time), so one asset's frames are read while the
 * next is decoded.
 */
export function analysisConcurrency(processors: number | undefined = globalThis.navigator?.hardwareConcurrency): number {
  return Math.max(1, Math.min(3, Math.floor((processors ?? 2) / 3)));
}

/** Runs `work` for every index, at most `limit` at once, starting them in index order. */
async function forEachSideBySide(count: number, limit: number, work: (index: number) => Promise<void>): Promise<void> {
  let next = 0;
  const lane = async () => {
    while (next < count) {
      const index = next;
      next += 1;
      await work(index);
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, Math.min(limit, count)) }, lane));
}

export async function buildAssetSummariesWithAnalysis(args: BuildAssetSummariesWithAnalysisArgs): Promise<AiEditingAssetSummary[]> {
  const assets = (args.assets as ReadonlyArray<SummaryAsset>).filter((a) => !a.ephemeral);
  const summaries = assets.map(basicSummary);
  const overrides = matchTranscriptOverrides(args.transcriptOverrides, summaries);
  const analysable = assets.filter((a) => a.type === 'video' || a.type === 'audio');
  const cache = args.analysisCache === undefined ? (args.analysisDeps ? null : pageAnalysisCache) : args.analysisCache;
  const options = { language: args.language, modelId: args.modelId, transcriptionTimeoutMs: args.transcriptionTimeoutMs };
  // The OCR workers start while the first frames are decoded (stages handed in bring their own, or none).
  const prepare = (args.analysisDeps ?? pageVideoAnalysisDeps()).prepareRecognizer;
  const unread = analysable.filter((a) => a.type === 'video' && !(cache && cache.has(analysisCacheKey(a, options))));
  if (unread.length > 0) prepare?.(unread.length * FRAME_SAMPLES.length);
  await forEachSideBySide(analysable.length, args.concurrency ?? analysisConcurrency(), async (i) => {
    const asset = analysable[i];
    const at = assets.indexOf(asset);
    const name = asset.name ?? '';
    args.onAssetAnalyzed?.(name, i + 1, analysable.length);
    try {
      const timing = { asset: name };
      const analyse = () =>
        timeWork('analysis:asset', () => analyzeVideoAsset({ asset, ...options, deps: args.analysisDeps }), timing);
      const key = cache ? analysisCacheKey(asset, options) : null;
      let analysis = cache && key ? await cache.get(key, analyse, options) : await analyse();
      let cloudAdvice: string[] = [];
      const onCloudAdvice = args.onCloudAdvice;
      if (onCloudAdvice) {
        try {
          const analysed = analysis;
          const advice = await timeWork('analysis:cloud-advice', async () => onCloudAdvice({ asset, analysis: analysed }), timing);
          cloudAdvice = Array.isArray(advice) ? advice.filter((line) => typeof line === 'string') : [];
        } catch (error) {
          console.error(`Failed to request cloud advice for ${name}:`, error);
        }
      }
      const override = overrides.get(asset.id);
      let overrideApplied = false;
      if (override) {
        overrideApplied = (analysis.transcript ?? '').trim() === '';
        analysis = mergeTranscriptOverride(analysis, override);
      }
      summaries[at] = fillSummary(summaries[at], analysis, {
        cloudAdvice,
        overrideSource: override ? describeOverrideSource(override) : undefined,
        overrideApplied,
        overrideConfirmed: override?.confirmed ?? false,
        includeFrameImages: args.includeFrameImages ?? false,
      });
    } catch (error) {
      console.error(`Failed to analyze media asset ${name}:`, error);
      const summary = summaries[at];
      const message = error instanceof Error && error.message ? error.message : '未知素材分析错误';
      summaries[at] = {
        ...summary,
        analysisError: message,
        notes: [summary.notes, '视频理解失败，已回退到基础素材摘要。'].filter(Boolean).join(' '),
        tags: [...summary.tags, 'analysis-failed'],
      };
    }
  });
  return summaries;
}
