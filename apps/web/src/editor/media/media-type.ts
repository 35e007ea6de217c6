import type { MediaAsset, MediaType } from '@/model/timeline/types';

export const SUPPORTS_AUDIO: ReadonlyArray<MediaType> = Object.freeze(['video', 'audio']);

export function getMediaTypeFromFile(file: { type: string }): MediaType | null {
  if (file.type.startsWith('image/')) return 'image';
  if (file.type.startsWith('video/')) return 'video';
  if (file.type.startsWith('audio/')) return 'audio';
  return null;
}

export function mediaSupportsAudio(asset: Pick<MediaAsset, 'type'> | null | undefined): boolean {
  return !!asset && SUPPORTS_AUDIO.includes(asset.type);
}
