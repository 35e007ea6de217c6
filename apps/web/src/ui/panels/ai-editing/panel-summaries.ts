// The asset summaries the AI panel hands its local rough cut: basic ones for every asset, and
// analysed ones for the assets the panel has reports for.
import type { ZentuAiAsset } from '../../../editor/ai-editing/automation/types';

/** The parts of an asset's analysis the panel reads and shows. */
export interface PanelAnalysis {
  summary: string;
  durationSeconds?: number;
  width?: number;
  height?: number;
  hasAudio: boolean;
  transcript?: string;
  transcriptSummary?: string;
  ocrText?: string;
  frameInsights: { timeSeconds: number; label: string; thumbnailDataUrl?: string; text?: string }[];
  breathPoints: { startSeconds: number; endSeconds: number; label: string }[];
  visualSuggestions: string[];
  riskFlags: string[];
}

export interface PanelSummary {
  id: string;
  name: string;
  type: ZentuAiAsset['type'];
  durationSeconds?: number;
  tags: string[];
  notes?: string;
  transcript?: string;
  analysis?: PanelAnalysis;
}

interface PanelItemLike {
  asset: ZentuAiAsset;
  analysis: PanelAnalysis;
  cloudAdvice: string[];
}

const uploadUrl = (asset: ZentuAiAsset) => (asset.cloudUpload?.status === 'uploaded' ? asset.cloudUpload.url : undefined);
const isUploaded = (asset: ZentuAiAsset) => asset.cloudUpload?.status === 'uploaded';

function basicSummary(asset: ZentuAiAsset): PanelSummary {
  const tags: string[] = [asset.type];
  if (asset.hasAudio) tags.push('has-audio');
  if (asset.width && asset.height) tags.push(`${asset.width}x${asset.height}`);
  if (isUploaded(asset)) tags.push('cloud-uploaded');
  const url = uploadUrl(asset);
  return {
    id: asset.id,
    name: asset.name ?? asset.id,
    type: asset.type,
    durationSeconds: asset.duration,
    tags,
    ...(url ? { notes: `云端素材：${url}` } : {}),
  };
}

function analysedSummary({ asset, analysis, cloudAdvice }: PanelItemLike): PanelSummary {
  const tags: string[] = [asset.type];
  if (asset.hasAudio || analysis.hasAudio) tags.push('has-audio');
  if (isUploaded(asset)) tags.push('cloud-uploaded');
  if (analysis.transcript?.trim()) tags.push('transcribed');
  if (analysis.ocrText?.trim()) tags.push('ocr-text');
  if (analysis.frameInsights.length > 0) tags.push('keyframes');
  const url = uploadUrl(asset);
  const notes = [url ? `云端素材：${url}` : '', analysis.summary, ...analysis.visualSuggestions, ...cloudAdvice, ...analysis.riskFlags]
    .filter((part) => part && part.trim() !== '')
    .join(' ');
  const transcript = analysis.transcriptSummary || analysis.transcript;
  return {
    id: asset.id,
    name: asset.name ?? asset.id,
    type: asset.type,
    durationSeconds: analysis.durationSeconds ?? asset.duration,
    tags,
    ...(notes ? { notes } : {}),
    ...(transcript ? { transcript } : {}),
    analysis: { ...analysis, frameInsights: analysis.frameInsights.map(({ thumbnailDataUrl: _drop, ...frame }) => frame) },
  };
}

/** One summary per editable asset, analysed where the panel has a report. */
export function buildPanelSummaries(assets: readonly ZentuAiAsset[], items: readonly PanelItemLike[]): PanelSummary[] {
  const byId = new Map(items.map((item) => [item.asset.id, item]));
  return assets.map((asset) => {
    const item = byId.get(asset.id);
    return item ? analysedSummary({ ...item, asset: item.asset }) : basicSummary(asset);
  });
}
