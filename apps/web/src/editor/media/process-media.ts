// Turning files into media assets: their kind, the room to store them, probing, thumbnails and notifications.
import type { MediaAsset } from '@/model/timeline/types';
import type { StorageCapacityCheckResult } from '@/editor/storage/quota';
import { insufficientStorageText } from '@/editor/storage/room';
import { releaseMediaElement } from '@/base/utils/media-element';
import { withTimeLimit } from '@/base/utils/time-limit';
import { getMediaTypeFromFile } from './media-type';
import { IntakeTimedOut } from './intake-bounds';
import { readVideoFile, type VideoFileData } from './probe';
import { renderThumbnailDataUrl, thumbnailSize } from './thumbnail';

/** A media asset ready to be added to a project (the media manager gives it its id). */
export type ProcessedMediaAsset = Omit<MediaAsset, 'id'> & { readonly name: string; readonly file: File; readonly url: string };

export interface MediaNotifications {
  error(message: string, options?: { description?: string }): void;
}

/** The browser facilities processing uses; tests replace them. */
export interface MediaProcessingPlatform {
  canStoreFile(size: number): Promise<StorageCapacityCheckResult>;
  createObjectUrl(file: Blob): string;
  revokeObjectUrl(url: string): void;
  loadImage(url: string): Promise<{ width: number; height: number; image: CanvasImageSource }>;
  renderThumbnail: typeof renderThumbnailDataUrl;
  readVideoFile(file: File): Promise<VideoFileData>;
  readMediaDuration(url: string, useVideoElement: boolean): Promise<number>;
  yieldToEventLoop(): Promise<void>;
}

function loadImage(url: string): Promise<{ width: number; height: number; image: CanvasImageSource }> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight, image });
    image.onerror = () => reject(new Error('Could not load image'));
    image.src = url;
  });
}

/** How long a media element may take to read a file's metadata. */
export const MEDIA_METADATA_LIMIT_MS = 30_000;

/**
 * The duration a media element reads from the file's metadata. The element's pipeline is released
 * as soon as the metadata (or an error, or the time limit) is in, not when the element is collected.
 */
export async function readMediaDuration(url: string, useVideoElement: boolean, limitMs = MEDIA_METADATA_LIMIT_MS): Promise<number> {
  const element = document.createElement(useVideoElement ? 'video' : 'audio');
  element.preload = 'metadata';
  const loaded = new Promise<number>((resolve, reject) => {
    element.onloadedmetadata = () => resolve(element.duration);
    element.onerror = () => reject(new Error('Could not load media'));
  });
  element.src = url;
  try {
    return await withTimeLimit(loaded, limitMs, () => new Error('Could not load media'));
  } finally {
    element.onloadedmetadata = null;
    element.onerror = null;
    releaseMediaElement(element);
  }
}

export function createBrowserMediaPlatform(canStoreFile: (size: number) => Promise<StorageCapacityCheckResult>): MediaProcessingPlatform {
  return {
    canStoreFile,
    createObjectUrl: (file) => URL.createObjectURL(file),
    revokeObjectUrl: (url) => URL.revokeObjectURL(url),
    loadImage,
    renderThumbnail: renderThumbnailDataUrl,
    readVideoFile,
    readMediaDuration,
    yieldToEventLoop: () => new Promise((resolve) => setTimeout(resolve, 0)),
  };
}

const messageOf = (error: unknown): string | undefined => (error instanceof Error && error.message ? error.message : undefined);

function undecodableDescription(codec: string | null): string {
  const name = codec ? codec.toUpperCase() : 'this video codec';
  const isHevc = codec !== null && /^(hevc|h265|hvc1|hev1)/i.test(codec);
  return isHevc
    ? `${name} cannot be decoded in this browser, so this clip may not preview correctly. Convert it to H.264 MP4 or try importing it in Safari.`
    : `${name} cannot be decoded in this browser, so this clip may not preview correctly. Convert it to H.264 MP4 and reimport it.`;
}

/** Reads what a media element needs of one file: its size, length and picture (an undecodable video is kept, with a notice). */
async function probeFile(
  file: File,
  type: NonNullable<ReturnType<typeof getMediaTypeFromFile>>,
  url: string,
  platform: MediaProcessingPlatform,
  notify: MediaNotifications,
): Promise<ProcessedMediaAsset> {
  let asset: ProcessedMediaAsset = { name: file.name, type, file, url };
  if (type === 'image') {
    const image = await platform.loadImage(url);
    const size = thumbnailSize(image.width, image.height);
    let thumbnailUrl: string;
    try {
      thumbnailUrl = platform.renderThumbnail(size.width, size.height, (context, w, h) => context.drawImage(image.image, 0, 0, w, h));
    } catch {
      throw new Error('Could not render image');
    }
    asset = { ...asset, width: image.width, height: image.height, thumbnailUrl };
  } else if (type === 'video') {
    try {
      const probe = await platform.readVideoFile(file);
      asset = {
        ...asset,
        duration: probe.duration,
        width: probe.width,
        height: probe.height,
        hasAudio: probe.hasAudio,
        ...(Number.isFinite(probe.fps) ? { fps: Math.round(probe.fps) } : {}),
        ...(probe.thumbnailUrl ? { thumbnailUrl: probe.thumbnailUrl } : {}),
      };
      if (!probe.canDecode) notify.error(`Can't preview ${file.name}`, { description: undecodableDescription(probe.codec) });
    } catch (error) {
      notify.error(`Couldn't process ${file.name}`, { description: messageOf(error) ?? 'Could not process video' });
    }
  } else {
    const duration = await platform.readMediaDuration(url, file.type.startsWith('video/'));
    asset = { ...asset, duration };
  }
  return asset;
}

/**
 * Turns files into media assets, one after the other. Every problem is per file: it is reported
 * with the file's name and processing goes on with the next file.
 */
export async function processMediaAssets(
  files: ReadonlyArray<File>,
  {
    platform,
    notify,
    onProgress,
    limitOf,
  }: {
    platform: MediaProcessingPlatform;
    notify: MediaNotifications;
    onProgress?: (progress: { progress: number }) => void;
    /** The bound of each file's probe (a person's import: `intakeLimitMs` of its size); none when absent. */
    limitOf?: (file: File) => number;
  },
): Promise<ProcessedMediaAsset[]> {
  const processed: ProcessedMediaAsset[] = [];
  let completed = 0;
  for (const file of files) {
    const type = getMediaTypeFromFile(file);
    if (!type) {
      notify.error(`Unsupported file type: ${file.name}`);
      continue;
    }
    const capacity = await platform.canStoreFile(file.size);
    if (!capacity.canStore) {
      // The room is the quota's and, inside the desktop shell, the profile disk's (storage/room.ts).
      notify.error(insufficientStorageText(file.size, capacity.availableBytes ?? 0), { description: `素材：${file.name}` });
      continue;
    }
    const url = platform.createObjectUrl(file);
    try {
      // A probe past its bound leaves the file out (what it reads on goes nowhere).
      const probe = probeFile(file, type, url, platform, notify);
      processed.push(limitOf ? await withTimeLimit(probe, limitOf(file), () => new IntakeTimedOut(file.name)) : await probe);
    } catch (error) {
      platform.revokeObjectUrl(url);
      if (error instanceof IntakeTimedOut) {
        notify.error(error.message);
        continue;
      }
      console.error('Error processing file:', file.name, error);
      notify.error(`Failed to process ${file.name}`);
      continue;
    }
    await platform.yieldToEventLoop();
    completed += 1;
    onProgress?.({ progress: Math.round((completed / files.length) * 100) });
  }
  return processed;
}
