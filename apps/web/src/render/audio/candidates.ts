// Which timeline elements are heard: the audible candidates for mixing and the clip list for playback.
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { doesElementHaveEnabledAudio } from '@/model/timeline/audio-separation/rules';
import { isElementMuted, resolveEffectiveAudioGain } from '@/model/timeline/audio-state';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import {
  trackHasAudio,
  type AudioElement,
  type AudioTrack,
  type MediaAsset,
  type RetimeConfig,
  type SceneTracks,
  type TimelineElement,
  type VideoElement,
  type VideoTrack,
} from '@/model/timeline/types';


export interface AudibleCandidate {
  readonly element: VideoElement | AudioElement;
  readonly track: VideoTrack | AudioTrack;
  readonly asset: MediaAsset | undefined;
}

/** An element of the timeline as live playback plays it; times in seconds. */
export interface AudioClipSource {
  readonly timelineElement: TimelineElement;
  readonly id: string;
  /** The media asset id for uploaded media, the element id for library sounds. */
  readonly sourceKey: string;
  readonly file: Blob;
  readonly startTime: number;
  readonly duration: number;
  readonly trimStart: number;
  readonly trimEnd: number;
  /** Linear gain at local time 0; 0 when muted. */
  readonly volume: number;
  /** The element or its track is muted. */
  readonly muted: boolean;
  readonly trackMuted: boolean;
  readonly retime?: RetimeConfig;
}

type AssetList = ReadonlyArray<MediaAsset>;

function assetMap(assets: AssetList): Map<string, MediaAsset> {
  return new Map(assets.map((a) => [a.id, a]));
}

function assetOf(element: VideoElement | AudioElement, byId: Map<string, MediaAsset>): MediaAsset | undefined {
  if (element.type === 'audio' && element.sourceType === 'library') return undefined;
  return byId.get(element.mediaId);
}

/** Audio-carrying elements with enabled audio and positive duration on unmuted tracks, overlay → main → audio. */
export function collectAudibleCandidates(tracks: SceneTracks, assets: AssetList): AudibleCandidate[] {
  const byId = assetMap(assets);
  const out: AudibleCandidate[] = [];
  for (const track of getTracksInDisplayOrder(tracks)) {
    if (!trackHasAudio(track) || track.muted) continue;
    for (const element of track.elements) {
      if ((element.type !== 'audio' && element.type !== 'video') || element.duration <= 0) continue;
      const asset = assetOf(element, byId);
      if (!doesElementHaveEnabledAudio(element, asset)) continue;
      out.push({ element, track, asset });
    }
  }
  return out;
}

export function timelineHasAudio(tracks: SceneTracks, assets: AssetList): boolean {
  return collectAudibleCandidates(tracks, assets).some((c) => !isElementMuted({ element: c.element }));
}

export type LibraryFetch = (url: string) => Promise<Response>;

/**
 * The playback clip list: every element with enabled audio on every track (muted tracks included,
 * their clips marked muted at volume 0). Library sounds are fetched and wrapped as files; a failed
 * fetch leaves that clip out.
 */
export async function collectAudioClips(
  tracks: SceneTracks,
  assets: AssetList,
  fetchLibrary: LibraryFetch = (url) => fetch(url),
): Promise<AudioClipSource[]> {
  const byId = assetMap(assets);
  const pending: Array<Promise<AudioClipSource | null>> = [];
  for (const track of getTracksInDisplayOrder(tracks)) {
    if (!trackHasAudio(track)) continue;
    for (const element of track.elements) {
      if (element.type !== 'audio' && element.type !== 'video') continue;
      const asset = assetOf(element, byId);
      if (!doesElementHaveEnabledAudio(element, asset)) continue;
      const build = (file: Blob, sourceKey: string): AudioClipSource => {
        const muted = track.muted || isElementMuted({ element });
        return {
          timelineElement: element,
          id: element.id,
          sourceKey,
          file,
          startTime: element.startTime / TICKS_PER_SECOND,
          duration: element.duration / TICKS_PER_SECOND,
          trimStart: element.trimStart / TICKS_PER_SECOND,
          trimEnd: element.trimEnd / TICKS_PER_SECOND,
          volume: muted ? 0 : resolveEffectiveAudioGain({ element, localTime: 0 }),
          muted,
          trackMuted: track.muted,
          ...(element.retime ? { retime: element.retime } : {}),
        };
      };
      if (element.type === 'audio' && element.sourceType === 'library') {
        pending.push(
          fetchLibrary(element.sourceUrl)
            .then(async (response) => {
              if (!response.ok) throw new Error(`Library audio fetch failed: ${response.status}`);
              const blob = await response.blob();
              return build(new File([blob], `${element.name}.mp3`, { type: 'audio/mpeg' }), element.id);
            })
            .catch((error) => {
              console.warn('Failed to fetch library audio:', error);
              return null;
            }),
        );
      } else if (asset?.file) {
        pending.push(Promise.resolve(build(asset.file, asset.id)));
      }
    }
  }
  return (await Promise.all(pending)).filter((c): c is AudioClipSource => c !== null);
}
