// The bridge's cloud methods and narration audit: sign-in and session, uploading project media to
// the cloud store, video advice for one asset, and the audit that scores every asset's fitness to
// carry the narration before AI editing.
import type { EditorCore } from '@/editor/core/editor-core';
import { getMorviSession, loginMorviAccount } from '@/editor/morvi-account/client';
import { projectAssets } from '../assets';
import { currentProjectSummary } from '../automation/snapshot';
import type { ZentuAiAsset, ZentuAiProjectSummary } from '../automation/types';
import { isRecord, optionalBoolean, optionalString } from '../automation/input';
import type { AgentCall } from '../automation/agent-call';
import { isStorageFailure } from '@/editor/storage/storage-failure';
import { ensureMorviCloudUpload, mediaFileType, postVisionAdvice, publishAnalysisFrames, type RecordUpload } from './cloud-requests';
import { recordThroughCall } from './cloud-record';
import {
  essenceCandidates,
  narrationEditingNotes,
  narrationRole,
  scoreNarration,
  type EssenceCandidate,
  type NarrationAnalysis,
  type NarrationRole,
} from './narration-score';

/** Analyses one asset in the page (the video analysis), loaded on first use. */
export type AnalyzeAsset = (args: {
  asset: ZentuAiAsset;
  language?: string;
  modelId?: string;
  transcriptionTimeoutMs?: number;
}) => Promise<NarrationAnalysis>;

export interface CloudBridgeDeps {
  analyze: AnalyzeAsset;
}

const errorText = (error: unknown, fallback: string) =>
  error instanceof Error && error.message ? error.message : typeof error === 'string' && error ? error : fallback;

function activeProjectId(editor: EditorCore): string {
  return editor.project.getActive().metadata.id;
}

/**
 * Where an upload's record goes: for an agent's call, into the call's project through its one commit;
 * without a call (the page's own use), through the media library into the project open now.
 */
function recordFor(editor: EditorCore, call: AgentCall | undefined): { projectId: string; record?: RecordUpload } {
  if (call?.projectId) return { projectId: call.projectId, record: recordThroughCall(editor, call) };
  return { projectId: activeProjectId(editor) };
}

/** A failure that refuses the whole call (a store that failed, a project left, a caller gone) rather than one medium. */
const refusesCall = (error: unknown) =>
  isStorageFailure(error) || ['project_mismatch', 'call_abandoned'].includes(String((error as { code?: unknown } | null)?.code));

const stringList = (value: unknown): string[] | undefined =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : undefined;

// ---- sign-in ----

export async function loginMorviCloud(args?: unknown) {
  const input = isRecord(args) ? args : {};
  const username = typeof input.username === 'string' ? input.username : '';
  const password = typeof input.password === 'string' ? input.password : '';
  const { user } = await loginMorviAccount({ username, password });
  return { authenticated: true, user };
}

export async function getMorviCloudSession() {
  const session = await getMorviSession();
  return { authenticated: session.authenticated, user: session.user ?? null };
}

// ---- uploads ----

export interface ZentuAiCloudUploadResult {
  uploaded: { mediaId: string; name: string; url?: string; path?: string; attId?: number }[];
  failed: { mediaId: string; name: string; error: string }[];
}

export const CLOUD_UPLOAD_IMAGES_AND_VIDEOS_ONLY = '当前只支持图片和视频上传到墨维商城。';
export const CLOUD_UPLOAD_NOTHING_UPLOADED = '云端上传失败，没有素材上传成功：';

export async function uploadMediaToMorviCloud(editor: EditorCore, args?: unknown, call?: AgentCall): Promise<ZentuAiCloudUploadResult> {
  const input = isRecord(args) ? args : {};
  const ids = stringList(input.mediaIds) ?? [];
  const { projectId, record } = recordFor(editor, call);
  let assets = projectAssets(editor);
  if (input.all !== true && ids.length > 0) assets = assets.filter((asset) => ids.includes(asset.id));
  const result: ZentuAiCloudUploadResult = { uploaded: [], failed: [] };
  for (const asset of assets) {
    const name = asset.name ?? asset.id;
    try {
      if (asset.cloudUpload?.status !== 'uploaded') {
        const type = await mediaFileType(editor, projectId, asset);
        if (!type.startsWith('image/') && !type.startsWith('video/')) {
          result.failed.push({ mediaId: asset.id, name, error: CLOUD_UPLOAD_IMAGES_AND_VIDEOS_ONLY });
          continue;
        }
      }
      const ensured = await ensureMorviCloudUpload(editor, asset, projectId, record);
      const kept = ensured.asset.cloudUpload;
      result.uploaded.push({ mediaId: asset.id, name, url: ensured.url, path: kept?.path, attId: kept?.attId });
    } catch (error) {
      if (refusesCall(error)) throw error;
      result.failed.push({ mediaId: asset.id, name, error: errorText(error, '云端上传失败') });
    }
  }
  // An upload that stored nothing it was asked to store is a failure, not an empty success.
  if (result.uploaded.length === 0 && result.failed.length > 0) {
    throw new Error(CLOUD_UPLOAD_NOTHING_UPLOADED + result.failed.map((f) => `${f.name}：${f.error}`).join('；'));
  }
  if (result.uploaded.length === 0 && assets.length === 0 && input.all !== true && ids.length > 0) {
    throw new Error(`${CLOUD_UPLOAD_NOTHING_UPLOADED}项目里没有这些素材：${ids.join('、')}`);
  }
  return result;
}

// ---- advice ----

export interface ZentuAiCloudVideoAdviceResult {
  mediaId: string;
  name: string;
  videoUrl?: string;
  advice: string[];
  source?: string;
  provider?: string;
  error?: string;
  analysisWarning?: string;
}

function minimalAnalysis(asset: ZentuAiAsset) {
  return {
    summary: '已上传到墨维商城 tix9，优先使用腾讯优图 video_url 原生视频理解。',
    durationSeconds: asset.duration,
    width: asset.width,
    height: asset.height,
    hasAudio: asset.hasAudio ?? false,
    frameInsights: [],
    breathPoints: [],
    visualSuggestions: [],
    riskFlags: [],
    missingSignals: [],
  };
}

export async function requestCloudVideoAdvice(
  editor: EditorCore,
  deps: CloudBridgeDeps,
  args?: unknown,
  analysed?: NarrationAnalysis,
  call?: AgentCall,
): Promise<ZentuAiCloudVideoAdviceResult> {
  const input = isRecord(args) ? args : {};
  const mediaId = typeof input.mediaId === 'string' ? input.mediaId : String(input.mediaId ?? '');
  const asset = (editor.media.getAssets() as ZentuAiAsset[]).find((a) => a.id === mediaId);
  if (!asset) throw new Error(`素材不存在: ${mediaId}`);
  const { projectId, record } = recordFor(editor, call);
  const ensured = await ensureMorviCloudUpload(editor, asset, projectId, record);
  let analysis: unknown = minimalAnalysis(ensured.asset);
  let analysisWarning: string | undefined;
  try {
    analysis = await publishAnalysisFrames(analysed ?? (await deps.analyze({ asset: ensured.asset })));
  } catch (error) {
    analysisWarning = error instanceof Error && error.message ? error.message : '本地抽帧分析失败，已改用云端视频 URL。';
  }
  const reply = await postVisionAdvice({
    assetName: ensured.asset.name ?? ensured.asset.id,
    goal: optionalString(input.goal),
    videoUrl: ensured.url,
    analysis,
  });
  return {
    mediaId: asset.id,
    name: asset.name ?? asset.id,
    videoUrl: ensured.url,
    advice: reply.advice,
    source: reply.source,
    provider: reply.provider,
    error: reply.error,
    analysisWarning,
  };
}

// ---- narration audit ----

export interface ZentuAiNarrationAssetAudit {
  mediaId: string;
  name: string;
  type: string;
  durationSeconds?: number;
  hasAudio: boolean;
  transcript?: string;
  transcriptSegments?: NarrationAnalysis['transcriptSegments'];
  transcriptSummary?: string;
  ocrText?: string;
  audioMetrics?: NarrationAnalysis['audioMetrics'];
  breathPoints: NonNullable<NarrationAnalysis['breathPoints']>;
  riskFlags: string[];
  essenceCandidates: EssenceCandidate[];
  narrationScore: number;
  role: NarrationRole;
  recommendedVolumeDb?: number;
  editingNotes: string[];
  missingSignals: string[];
  analysisStatus: string;
  analysisWarnings: string[];
  cloudAdvice?: string[];
  error?: string;
}

export interface ZentuAiNarrationAuditResult {
  project: ZentuAiProjectSummary;
  totalAssetCount: number;
  auditedAssetCount: number;
  primaryNarration?: ZentuAiNarrationAssetAudit;
  assets: ZentuAiNarrationAssetAudit[];
  workflow: string[];
  warnings: string[];
}

export const NARRATION_WORKFLOW = [
  '先全素材转写，提取真实口播/环境声文本。',
  '再审计音量：RMS、峰值、静音比例、建议人声音量。',
  '按口播信息密度和气口选主线，不先凭画面拼接。',
  '根据口播句子匹配 B-roll，字幕只写原生口播或确认后的配音稿。',
  '导出前确认人声清楚、无空白音轨、字幕不再写剪辑思路。',
] as const;

const DEFAULT_ADVICE_GOAL = '先判断这条素材是否适合作为口播主线、可剪气口、可配哪些画面。';

/** One asset's audit from its analysis. */
export function buildNarrationAudit(asset: ZentuAiAsset, analysis: NarrationAnalysis, cloudAdvice?: string[]): ZentuAiNarrationAssetAudit {
  const transcript = analysis.transcript?.trim() || undefined;
  const score = scoreNarration(analysis);
  const hasAudio = analysis.hasAudio === true;
  return {
    mediaId: asset.id,
    name: asset.name ?? asset.id,
    type: asset.type,
    durationSeconds: analysis.durationSeconds ?? asset.duration,
    hasAudio,
    transcript,
    transcriptSegments: analysis.transcriptSegments,
    transcriptSummary: analysis.transcriptSummary,
    ocrText: analysis.ocrText,
    audioMetrics: analysis.audioMetrics,
    breathPoints: analysis.breathPoints ?? [],
    riskFlags: analysis.riskFlags ?? [],
    essenceCandidates: essenceCandidates(analysis),
    narrationScore: score,
    role: narrationRole(score, !!transcript, hasAudio),
    recommendedVolumeDb: analysis.audioMetrics?.suggestedVoiceVolumeDb,
    editingNotes: narrationEditingNotes(analysis),
    missingSignals: [...(analysis.missingSignals ?? []), ...(analysis.analysisWarnings ?? [])],
    analysisStatus: analysis.analysisStatus ?? 'basic',
    analysisWarnings: analysis.analysisWarnings ?? [],
    ...(cloudAdvice ? { cloudAdvice } : {}),
  };
}

function failedAudit(asset: ZentuAiAsset, error: unknown): ZentuAiNarrationAssetAudit {
  return {
    mediaId: asset.id,
    name: asset.name ?? asset.id,
    type: asset.type,
    durationSeconds: asset.duration,
    hasAudio: asset.hasAudio === true,
    breathPoints: [],
    riskFlags: [],
    essenceCandidates: [],
    narrationScore: 0,
    role: 'needs_review',
    editingNotes: ['素材分析失败，剪辑前需要人工复核。'],
    missingSignals: ['未完成转写/音频审计。'],
    analysisStatus: 'basic',
    analysisWarnings: [errorText(error, '未知素材分析错误')],
    error: errorText(error, '未知错误'),
  };
}

export async function auditNarrationAssets(
  editor: EditorCore,
  deps: CloudBridgeDeps,
  args?: unknown,
  call?: AgentCall,
): Promise<ZentuAiNarrationAuditResult> {
  const input = isRecord(args) ? args : {};
  const ids = stringList(input.mediaIds) ?? [];
  const language = optionalString(input.language) ?? 'auto';
  const modelId = optionalString(input.modelId);
  const timeout = typeof input.transcriptionTimeoutMs === 'number' ? input.transcriptionTimeoutMs : undefined;
  const includeCloudAdvice = optionalBoolean(input.includeCloudAdvice) === true;
  const goal = optionalString(input.goal) || DEFAULT_ADVICE_GOAL;
  let assets = projectAssets(editor).filter((asset) => asset.type === 'video' || asset.type === 'audio');
  if (ids.length > 0) assets = assets.filter((asset) => ids.includes(asset.id));

  const warnings: string[] = [];
  const audits: ZentuAiNarrationAssetAudit[] = [];
  for (const asset of assets) {
    let analysis: NarrationAnalysis;
    try {
      analysis = await deps.analyze({ asset, language, modelId, transcriptionTimeoutMs: timeout });
    } catch (error) {
      audits.push(failedAudit(asset, error));
      continue;
    }
    let advice: string[] | undefined;
    if (includeCloudAdvice) {
      try {
        // The analysis just made serves the advice request too.
        advice = (await requestCloudVideoAdvice(editor, deps, { mediaId: asset.id, goal }, analysis, call)).advice;
      } catch (error) {
        if (refusesCall(error)) throw error;
        warnings.push(`${asset.name ?? asset.id} 云端视频理解失败：${errorText(error, '未知错误')}`);
      }
    }
    audits.push(buildNarrationAudit(asset, analysis, advice));
  }
  // A stable sort keeps equal scores in their order.
  const sorted = [...audits].sort((a, b) => b.narrationScore - a.narrationScore);
  return {
    project: currentProjectSummary(editor),
    totalAssetCount: assets.length,
    auditedAssetCount: sorted.filter((audit) => audit.error === undefined).length,
    primaryNarration: sorted.find((audit) => audit.role === 'primary_narration' || audit.role === 'supporting_narration'),
    assets: sorted,
    workflow: [...NARRATION_WORKFLOW],
    warnings,
  };
}
