// The clips of a timeline whose media the project no longer holds, and what an export says of them.
import { getTracksInDisplayOrder } from './queries';
import type { MediaAsset, SceneTracks } from './types';

/** One medium the clips use that is not among the project's assets: its id and its first clip's name. */
export interface MissingMedia {
  readonly mediaId: string;
  readonly name: string;
}

/** The machine code of an export refused because every clip's medium is gone. */
export const MEDIA_MISSING_CODE = 'media_missing';

export interface MediaPresence {
  /** Clips that play a medium of the project (video, image, uploaded audio). */
  readonly mediaClipCount: number;
  /** Of those, the clips whose medium is gone. */
  readonly missingClipCount: number;
  /** Each missing medium once, in display order of its first clip. */
  readonly missing: ReadonlyArray<MissingMedia>;
}

export function findMissingMedia(tracks: SceneTracks, assets: ReadonlyArray<Pick<MediaAsset, 'id'>>): MediaPresence {
  const held = new Set(assets.map((a) => a.id));
  const missing = new Map<string, MissingMedia>();
  let mediaClipCount = 0;
  let missingClipCount = 0;
  for (const track of getTracksInDisplayOrder(tracks)) {
    for (const element of track.elements) {
      const mediaId = 'mediaId' in element ? element.mediaId : undefined;
      if (typeof mediaId !== 'string') continue;
      mediaClipCount += 1;
      if (held.has(mediaId)) continue;
      missingClipCount += 1;
      if (!missing.has(mediaId)) missing.set(mediaId, { mediaId, name: element.name.trim() || mediaId });
    }
  }
  return { mediaClipCount, missingClipCount, missing: [...missing.values()] };
}

/** Whether every clip that plays a medium has lost it (and there is at least one such clip). */
export function allMediaMissing(presence: MediaPresence): boolean {
  return presence.mediaClipCount > 0 && presence.missingClipCount === presence.mediaClipCount;
}

function namesOf(missing: ReadonlyArray<MissingMedia>): string {
  return missing.map((m) => m.name).join('、');
}

/** The refusal of an export with nothing to show or play but clips whose media are gone. */
export function allMediaMissingText(missing: ReadonlyArray<MissingMedia>): string {
  return `无法导出：时间线上所有片段的素材都已丢失（${namesOf(missing)}）。请重新导入这些素材，或删除它们的片段后再导出。`;
}

/** The warning of an export in which some clips' media are gone. */
export function someMediaMissingText(missing: ReadonlyArray<MissingMedia>): string {
  return `部分片段的素材已丢失，导出的视频中这些片段没有画面和声音：${namesOf(missing)}`;
}
