// Turns a file into the fields of a media asset: its kind from the MIME type, and the duration,
// picture size and audio presence read from the file itself.
import { ALL_FORMATS, BlobSource, Input } from 'mediabunny';
import type { EditorCore } from '@/editor/core/editor-core';
import { createBrowserMediaPlatform, processMediaAssets } from '@/editor/media/process-media';
import { storageService } from '@/editor/storage/storage-service';
import type { MediaAsset, MediaType } from '@/model/timeline/types';

export type ProcessedMedia = Omit<MediaAsset, 'id'>;

/** Processes one file; resolves with the asset's fields, or null when the file yields no asset. */
export type ZentuAiMediaProcessor = (args: {
  file: File;
  editor: EditorCore;
  onProgress?: (progress: number) => void;
  /** The file's bytes are in storage already: the storage check was made before they were written. */
  stored?: boolean;
}) => Promise<ProcessedMedia | null>;

export function mediaTypeOfMime(mime: string): MediaType | null {
  if (mime.startsWith('video/')) return 'video';
  if (mime.startsWith('audio/')) return 'audio';
  if (mime.startsWith('image/')) return 'image';
  return null;
}

async function probeImage(file: File): Promise<{ width?: number; height?: number } | null> {
  if (typeof createImageBitmap !== 'function') return {};
  try {
    const bitmap = await createImageBitmap(file);
    const size = { width: bitmap.width, height: bitmap.height };
    bitmap.close();
    return size;
  } catch {
    return null;
  }
}

async function probeAudioVisual(file: File, type: 'video' | 'audio'): Promise<Partial<ProcessedMedia> | null> {
  const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
  try {
    const video = type === 'video' ? await input.getPrimaryVideoTrack() : null;
    const audio = await input.getPrimaryAudioTrack();
    if (type === 'video' && !video) return null;
    if (type === 'audio' && !audio) return null;
    const duration = await input.computeDuration();
    const fields: Partial<ProcessedMedia> = { duration, hasAudio: audio !== null };
    if (video) {
      const stats = await video.computePacketStats(50).catch(() => null);
      return {
        ...fields,
        width: video.displayWidth,
        height: video.displayHeight,
        ...(stats && Number.isFinite(stats.averagePacketRate) && stats.averagePacketRate > 0 ? { fps: Math.round(stats.averagePacketRate) } : {}),
      };
    }
    return fields;
  } catch {
    return null;
  } finally {
    input.dispose();
  }
}

/** In the page: the media module, with its storage check, thumbnails and notifications. */
export const pageMediaProcessor: ZentuAiMediaProcessor = async ({ file, editor, onProgress, stored }) => {
  const [asset] = await processMediaAssets([file], {
    platform: createBrowserMediaPlatform((size) =>
      stored ? Promise.resolve({ canStore: true, reason: 'enough-space', availableBytes: null }) : storageService.canStoreFile({ size }),
    ),
    notify: editor.services.toast,
    onProgress: ({ progress }) => onProgress?.(progress),
  });
  return asset ?? null;
};

/** Without a document (workers, tests): reads what the asset record needs straight from the file. */
export const probeMediaProcessor: ZentuAiMediaProcessor = async ({ file, editor, onProgress }) => {
  const type = mediaTypeOfMime(file.type);
  if (!type) return null;
  onProgress?.(10);
  const probed = type === 'image' ? await probeImage(file) : await probeAudioVisual(file, type);
  if (!probed) return null;
  onProgress?.(100);
  return {
    name: file.name,
    type,
    ...probed,
    file,
    url: editor.services.media.createObjectUrl(file),
  };
};

/** The page's media module where a document exists, else the direct probe. */
export const defaultMediaProcessor: ZentuAiMediaProcessor = (args) =>
  typeof document !== 'undefined' && typeof Image !== 'undefined' ? pageMediaProcessor(args) : probeMediaProcessor(args);
