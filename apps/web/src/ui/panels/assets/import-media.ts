// Importing files into the project from the media view: the processed assets are added together, in
// one turn (all into the project they came in with, or none when another has opened meanwhile), and,
// when a cloud is set up and the user is signed in, each saved picture or video is then uploaded to
// the cloud with the outcome recorded on the asset.
import { uploadMorviMedia } from '@/editor/morvi-account/client';
import { morviSessionStore, type MorviSessionStore } from '@/editor/morvi-account/session-store';
import { getMorviAttachmentId, getMorviUploadPath, getMorviUploadUrl } from '@/editor/morvi-account/upload-reply';
import type { MorviUploadResult } from '@/editor/morvi-account/schemas';
import { isCloudOriginConfigured } from '@/editor/services/cloud/app-api';
import type { ProcessedMediaAsset } from '@/editor/media/process-media';
import type { MediaUploadToastResult } from '@/editor/media/upload-toast';
import type { MediaAsset, MediaCloudUpload } from '@/model/timeline/types';

export const CLOUD_UPLOAD_FAILED = '云端上传失败';
/** Recorded (and shown as the badge's title) when no cloud service is set up for this build. */
export const CLOUD_NOT_CONFIGURED = '未配置云端服务，素材未同步到云端';

export interface ImportMediaDeps {
  process(files: ReadonlyArray<File>): Promise<ReadonlyArray<ProcessedMediaAsset>>;
  /** Whether the processed assets may land (the project they came in with is still open); absent: always. */
  mayLand?(assets: ReadonlyArray<ProcessedMediaAsset>): Promise<boolean>;
  /** Every asset has been added and its bytes stored or not; the uploads follow. */
  landed?(): void;
  /** Adds the asset to the project and stores it; null when it could not be saved. */
  addMediaAsset(asset: ProcessedMediaAsset): Promise<MediaAsset | null>;
  /** Whether uploads may run at all (a cloud is set up and the user is signed in); asked once per import. */
  canUpload(): Promise<boolean>;
  upload(args: { file: File; projectId: string }): Promise<MorviUploadResult>;
  recordCloudUpload(assetId: string, cloudUpload: MediaCloudUpload): Promise<unknown>;
  toastError(title: string, description: string): void;
  now?(): Date;
}

/** Whether a file goes to the cloud after its import: pictures and videos, by MIME type. */
export function isCloudUploadable(file: { type?: string } | undefined): boolean {
  const type = file?.type ?? '';
  return type.startsWith('image/') || type.startsWith('video/');
}

/** The record kept on an asset for an upload's reply. */
export function uploadedRecord(reply: MorviUploadResult, now: Date): MediaCloudUpload {
  return {
    provider: 'morvi',
    status: 'uploaded',
    url: getMorviUploadUrl(reply),
    path: getMorviUploadPath(reply),
    attId: getMorviAttachmentId(reply),
    uploadedAt: now.toISOString(),
  };
}

function failureMessage(error: unknown): string {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return message.trim() || CLOUD_UPLOAD_FAILED;
}

/**
 * Processes the files, adds every asset in order (all in one turn) and uploads the saved pictures
 * and videos. One upload's failure is recorded on its asset and toasted, and the others go on.
 * Answers the media stored (their count and names): one whose store failed was taken back out.
 */
export async function importMediaFiles(files: ReadonlyArray<File>, projectId: string, deps: ImportMediaDeps): Promise<MediaUploadToastResult> {
  const processed = await deps.process(files);
  if (deps.mayLand && !(await deps.mayLand(processed))) return { uploadedCount: 0, assetNames: [] };
  const added = await Promise.all(processed.map((asset) => deps.addMediaAsset(asset)));
  deps.landed?.();
  let uploading: boolean | undefined;
  for (const [index, asset] of processed.entries()) {
    const saved = added[index];
    if (!saved || !isCloudUploadable(asset.file)) continue;
    uploading ??= await deps.canUpload().catch(() => false);
    if (!uploading) continue;
    let record: MediaCloudUpload;
    try {
      const reply = await deps.upload({ file: asset.file, projectId });
      record = uploadedRecord(reply, deps.now?.() ?? new Date());
    } catch (error) {
      record = { provider: 'morvi', status: 'failed', error: failureMessage(error) };
      deps.toastError(`${saved.name ?? asset.name} 云端同步失败`, record.error);
    }
    await deps.recordCloudUpload(saved.id, record);
  }
  // Only what was stored counts: a medium whose store failed was taken back out.
  const stored = processed.filter((_, index) => added[index]);
  return { uploadedCount: stored.length, assetNames: stored.map((a) => a.name) };
}

/**
 * Whether the media view uploads: only with a cloud set up and a signed-in user. A session not
 * known to be signed in is asked again, so a sign-in made elsewhere on the page counts.
 */
export async function cloudUploadAllowed(session: MorviSessionStore = morviSessionStore, configured = isCloudOriginConfigured()): Promise<boolean> {
  if (!configured) return false;
  const known = session.getSnapshot();
  if (!known.isSessionLoading && known.user) return true;
  return (await session.refreshSession()) !== null;
}

/** The cloud upload as the media view runs it: without a configured cloud it fails at once, saying so. */
export async function uploadToCloud(args: { file: File; projectId: string }): Promise<MorviUploadResult> {
  if (!isCloudOriginConfigured()) throw new Error(CLOUD_NOT_CONFIGURED);
  return uploadMorviMedia(args);
}
