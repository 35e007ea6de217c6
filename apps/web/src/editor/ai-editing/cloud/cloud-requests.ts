// The cloud requests of the AI tools: putting an asset in the cloud store, publishing frame
// images, and asking for video advice. Account headers come from the signed-in user; requests on
// behalf of an agent's workflow also carry the agent token.
import type { EditorCore } from '@/editor/core/editor-core';
import { getMorviLocalAuthHeaders } from '@/editor/morvi-account/credentials';
import { isMorviUploadableMediaFile, uploadMorviMedia } from '@/editor/morvi-account/client';
import { getMorviAttachmentId, getMorviUploadPath, getMorviUploadUrl } from '@/editor/morvi-account/upload-reply';
import { CLOUD_HEADERS, CLOUD_ROUTES, fetchCloudText } from '@/editor/services/cloud/app-api';
import { isImageDataUrl } from '../assets';
import type { ZentuAiAsset, ZentuAiCloudUpload } from '../automation/types';

/** The agent token header, trimmed; none for an absent or blank token. */
export function getZentuAiAgentAuthHeaders(token?: string | null): Record<string, string> {
  const trimmed = typeof token === 'string' ? token.trim() : '';
  return trimmed ? { [CLOUD_HEADERS.aiAgentToken]: trimmed } : {};
}

/** Who a request speaks for: the signed-in account (and an agent's token), or nobody (the AI panel's own calls). */
export type CloudCaller = { account: true; agentToken?: string | null } | { account: false };

export function cloudJsonHeaders(caller: CloudCaller): Record<string, string> {
  if (!caller.account) return { 'content-type': 'application/json' };
  return { 'content-type': 'application/json', ...getMorviLocalAuthHeaders(), ...getZentuAiAgentAuthHeaders(caller.agentToken) };
}

const isImageOrVideo = (type: string | undefined) => isMorviUploadableMediaFile({ type });

export interface EnsuredUpload {
  asset: ZentuAiAsset;
  url?: string;
}

/**
 * Keeps an upload's record on the asset of the project it was uploaded for; answers the asset as it
 * is kept, or null when it was not (its project was left, or the record could not be stored).
 */
export type RecordUpload = (asset: ZentuAiAsset, cloudUpload: ZentuAiCloudUpload) => Promise<ZentuAiAsset | null>;

/** The person's own uploads keep their record through the media library (after an agent's change being stored). */
export function recordForPerson(editor: EditorCore, projectId: string): RecordUpload {
  return async (asset, cloudUpload) =>
    (await editor.mediaLibrary.updateMediaAsset({ projectId, id: asset.id, patch: { cloudUpload } as never })) as ZentuAiAsset | null;
}

/**
 * Makes sure an asset is in the cloud store: an uploaded asset keeps its address; a file that is
 * neither image nor video has none; otherwise the file is uploaded and the record kept on the asset
 * (`record`: the person's by default; an agent's call commits it through the call).
 */
export async function ensureMorviCloudUpload(
  editor: EditorCore,
  asset: ZentuAiAsset,
  projectId: string,
  record: RecordUpload = recordForPerson(editor, projectId),
): Promise<EnsuredUpload> {
  if (asset.cloudUpload?.status === 'uploaded') return { asset, url: asset.cloudUpload.url };
  const library = editor.mediaLibrary;
  const file = await library.getMediaFile({ projectId, id: asset.id });
  if (!file || !isImageOrVideo(file.type)) return { asset };
  const upload = await uploadMorviMedia({ file, projectId });
  const cloudUpload: ZentuAiCloudUpload = {
    provider: 'morvi',
    status: 'uploaded',
    url: getMorviUploadUrl(upload),
    path: getMorviUploadPath(upload),
    attId: getMorviAttachmentId(upload),
    uploadedAt: new Date().toISOString(),
  };
  const withRecord = { ...asset, cloudUpload } as ZentuAiAsset;
  const saved = await record(asset, cloudUpload);
  return { asset: saved ?? withRecord, url: cloudUpload.url };
}

/** The MIME type an upload would carry, for the "images and videos only" rule. */
export async function mediaFileType(editor: EditorCore, projectId: string, asset: ZentuAiAsset): Promise<string> {
  const file = await editor.mediaLibrary.getMediaFile({ projectId, id: asset.id });
  return file?.type ?? '';
}

/** Publishes one frame image; its public address, or undefined when the cloud gave none. */
export async function publishFrameForCloudAdvice(
  dataUrl: string,
  caller: CloudCaller = { account: true },
): Promise<string | undefined> {
  const { response, text } = await fetchCloudText(CLOUD_ROUTES.publicFrames, {
    method: 'POST',
    headers: cloudJsonHeaders(caller),
    body: JSON.stringify({ dataUrl }),
  });
  if (!response.ok) return undefined;
  try {
    const body = JSON.parse(text) as { url?: unknown };
    return typeof body?.url === 'string' ? body.url : undefined;
  } catch {
    return undefined;
  }
}

interface FrameWithThumbnail {
  thumbnailDataUrl?: string;
}

/**
 * Publishes every data-URL frame of an analysis at once; a published frame's thumbnail becomes its
 * public address, an unpublished one keeps its data URL.
 */
export async function publishAnalysisFrames<A extends object>(analysis: A, caller: CloudCaller = { account: true }): Promise<A> {
  const frames = ((analysis as { frameInsights?: FrameWithThumbnail[] }).frameInsights ?? []) as FrameWithThumbnail[];
  const published = await Promise.all(
    frames.map(async (frame) => {
      if (!isImageDataUrl(frame.thumbnailDataUrl)) return frame;
      const url = await publishFrameForCloudAdvice(frame.thumbnailDataUrl, caller).catch(() => undefined);
      return url ? { ...frame, thumbnailDataUrl: url } : frame;
    }),
  );
  return { ...analysis, frameInsights: published };
}

const stringsOf = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []);

export interface CloudAdviceReply {
  advice: string[];
  source?: string;
  provider?: string;
  error?: string;
}

/** The user's advice request: a non-success status fails with its status and text. */
export async function postVisionAdvice(body: Record<string, unknown>): Promise<CloudAdviceReply> {
  const { response, text } = await fetchCloudText(CLOUD_ROUTES.visionAdvice, {
    method: 'POST',
    headers: cloudJsonHeaders({ account: true, agentToken: null }),
    body: JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`云端视频理解失败：${response.status} ${text}`);
  const reply = JSON.parse(text) as Record<string, unknown>;
  const asText = (value: unknown) => (typeof value === 'string' ? value : undefined);
  return { advice: stringsOf(reply.advice), source: asText(reply.source), provider: asText(reply.provider), error: asText(reply.error) };
}

/**
 * The workflow's advice request: a non-success status or an answer without an advice list gives no
 * advice; a request that cannot be made at all rejects, for the caller to log.
 */
export async function requestBrowserCloudAdvice(
  body: { assetName: string; videoUrl?: string; analysis: unknown },
  agentToken?: string | null,
): Promise<string[]> {
  const { response, text } = await fetchCloudText(CLOUD_ROUTES.visionAdvice, {
    method: 'POST',
    headers: cloudJsonHeaders({ account: true, agentToken }),
    body: JSON.stringify(body),
  });
  if (!response.ok) return [];
  let reply: { advice?: unknown } | null = null;
  try {
    reply = JSON.parse(text) as { advice?: unknown };
  } catch {
    return [];
  }
  return Array.isArray(reply?.advice) ? stringsOf(reply.advice) : [];
}
