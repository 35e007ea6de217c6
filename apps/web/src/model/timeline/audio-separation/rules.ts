// When a video's own sound can be separated onto an audio track or recovered, the separated audio
// element that is built, and the labels the toolbar, context menu and action show.
import { cloneAnimations } from '@/model/animation/edit';
import { getElementKeyframes } from '@/model/animation/queries';
import { DEFAULTS } from '@/model/params/defaults';
import type { AudioElement, MediaAsset, TimelineElement, UploadAudioElement, VideoElement } from '../types';

export const EXTRACT_AUDIO_LABEL = '提取音频';
export const RECOVER_AUDIO_LABEL = '恢复音频';

type MaybeAsset = Pick<MediaAsset, 'hasAudio'> | null | undefined;

/** The video's source audio plays unless its flag is exactly false. */
export function isSourceAudioEnabled(video: Pick<VideoElement, 'isSourceAudioEnabled'>): boolean {
  return video.isSourceAudioEnabled !== false;
}

export function isSourceAudioSeparated(video: Pick<VideoElement, 'isSourceAudioEnabled'>): boolean {
  return !isSourceAudioEnabled(video);
}

/** An asset counts as having audio unless it says exactly otherwise. */
export function assetHasAudio(asset: MaybeAsset): boolean {
  return !!asset && asset.hasAudio !== false;
}

export function canExtractSourceAudio(element: TimelineElement, asset: MaybeAsset): boolean {
  return element.type === 'video' && isSourceAudioEnabled(element) && assetHasAudio(asset);
}

export function canRecoverSourceAudio(element: TimelineElement): boolean {
  return element.type === 'video' && isSourceAudioSeparated(element);
}

export function canToggleSourceAudio(element: TimelineElement, asset: MaybeAsset): boolean {
  return canExtractSourceAudio(element, asset) || canRecoverSourceAudio(element);
}

/** Audio elements always sound; a video only with an asset that has audio and its source audio on. */
export function doesElementHaveEnabledAudio(element: VideoElement | AudioElement, asset?: MaybeAsset): boolean {
  if (element.type === 'audio') return true;
  return assetHasAudio(asset) && isSourceAudioEnabled(element);
}

export function getSourceAudioActionLabel(video: Pick<VideoElement, 'isSourceAudioEnabled'>): string {
  return isSourceAudioSeparated(video) ? RECOVER_AUDIO_LABEL : EXTRACT_AUDIO_LABEL;
}

/** The audio element that carries a video's own sound once it is separated from the picture. */
export function buildSeparatedAudioElement(video: VideoElement): Omit<UploadAudioElement, 'id'> {
  const volume = typeof video.params.volume === 'number' ? video.params.volume : DEFAULTS.element.volume;
  const volumeOnly = video.animations?.volume ? { volume: video.animations.volume } : undefined;
  const animations = volumeOnly && getElementKeyframes(volumeOnly).length > 0 ? cloneAnimations(volumeOnly, true) : undefined;
  return {
    type: 'audio',
    sourceType: 'upload',
    mediaId: video.mediaId,
    name: video.name,
    startTime: video.startTime,
    duration: video.duration,
    trimStart: video.trimStart,
    trimEnd: video.trimEnd,
    ...(video.sourceDuration !== undefined ? { sourceDuration: video.sourceDuration } : {}),
    params: { volume, muted: video.params.muted === true },
    ...(video.retime
      ? { retime: { rate: video.retime.rate, ...(video.retime.maintainPitch !== undefined ? { maintainPitch: video.retime.maintainPitch } : {}) } }
      : {}),
    ...(animations ? { animations } : {}),
  };
}
