// The fallback bridge's view of a stored project: its snapshot in seconds, its metadata-only media
// entries (made from an agent's import item) and the media a clip may name.
import { TICKS_PER_SECOND } from '@/base/wasm/time-base';
import { generateUUID } from '@/base/utils/uuid';
import type { TProject, TScene } from '@/model/project/types';
import type { MediaAsset, SceneTracks, TimelineElement, TimelineTrack } from '@/model/timeline/types';
import { guessMimeType, sourceRecordOf } from './import-media';
import { errorMessage, isRecord } from './input';
import type { ZentuAiMediaInput, ZentuAiSourceFacts } from './types';

export const FALLBACK_MODE = 'fallback_indexeddb';

const FALLBACK_SNAPSHOT_WARNING =
  '当前使用桌面注入 IndexedDB fallback Bridge：可轻量导入素材元数据、读/建项目，并基于 mediaId 做基础时间线写入；字幕、导出和完整 AI workflow 仍需 full frontend bridge。';
export const FALLBACK_IMPORT_WARNING =
  'fallback_indexeddb import stores lightweight media metadata and source paths; duration/size/codec analysis requires full bridge or local ffprobe.';
const STILL_ENDINGS_WITHOUT_MIME = /\.(bmp|heic|heif)$/;

type Json = Record<string, unknown>;

/** The fallback's media entry, kept in the record's `media` list (the editor carries it through saves). */
export interface FallbackMedia {
  id: string;
  name: string;
  type: 'video' | 'audio' | 'image';
  duration: number;
  [member: string]: unknown;
}

/** A stored project as read: the editor's model of it and the record it came from. */
export interface Stored {
  project: TProject;
  record: Json;
}

// The compiled time module is not in this script: seconds become ticks as that module converts the
// non-negative finite times the door's checks let through (rounded to the nearest tick).
export const toTicks = (seconds: number): number => Math.round(seconds * TICKS_PER_SECOND);
export const fromTicks = (ticks: unknown): number => (typeof ticks === 'number' && Number.isFinite(ticks) ? ticks / TICKS_PER_SECOND : 0);
export const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
export const given = (value: unknown): boolean => value !== undefined && value !== null;

export function currentScene(project: TProject): TScene | undefined {
  return project.scenes.find((s) => s.id === project.currentSceneId) ?? project.scenes.find((s) => s.isMain) ?? project.scenes[0];
}

function tracksOf(scene: TScene | undefined): TimelineTrack[] {
  const tracks = scene?.tracks as Partial<SceneTracks> | undefined;
  if (!tracks) return [];
  return [tracks.main, ...(tracks.audio ?? []), ...(tracks.overlay ?? [])].filter((t): t is TimelineTrack => isRecord(t));
}

const elementsOf = (track: TimelineTrack | undefined): TimelineElement[] => (track && Array.isArray(track.elements) ? track.elements : []);

export function mediaListOf(record: Json): FallbackMedia[] {
  return Array.isArray(record.media) ? (record.media as FallbackMedia[]) : [];
}

function snapshotElement(element: TimelineElement, track: TimelineTrack) {
  const e = element as unknown as Json;
  const params = isRecord(e.params) ? e.params : {};
  const out: Json = {
    id: e.id,
    name: e.name || '',
    type: e.type,
    mediaId: e.mediaId || null,
    trackId: track.id,
    trackName: track.name,
    startSeconds: fromTicks(e.startTime),
    durationSeconds: fromTicks(e.duration),
    trimStartSeconds: fromTicks(e.trimStart),
    trimEndSeconds: fromTicks(e.trimEnd),
    muted: Boolean(params.muted),
    volumeDb: finite(params.volume) ? params.volume : 0,
    text: given(e.text) ? e.text : null,
  };
  if (e.type === 'video') out.sourceAudioEnabled = e.isSourceAudioEnabled !== false;
  return out;
}

export function snapshot({ project, record }: Stored) {
  const tracks = (currentScene(project)?.tracks ?? {}) as Partial<SceneTracks>;
  const flatten = (list: readonly TimelineTrack[] | undefined) =>
    (list ?? []).flatMap((track) => elementsOf(track).map((element) => snapshotElement(element, track)));
  return {
    project: {
      id: project.metadata.id,
      name: project.metadata.name,
      canvasSize: project.settings?.canvasSize ?? { width: 1920, height: 1080 },
      durationSeconds: fromTicks(project.metadata.duration),
      bridgeMode: FALLBACK_MODE,
    },
    media: mediaListOf(record).map((media) => ({
      id: media.id,
      name: media.name,
      type: media.type,
      durationSeconds: fromTicks(media.duration),
      width: media.width,
      height: media.height,
      hasAudio: media.hasAudio,
      sizeBytes: given(media.size) ? media.size : given(media.sizeBytes) ? media.sizeBytes : 0,
      sourceType: (isRecord(media.source) && media.source.type) || 'stored',
      source: media.source,
    })),
    timeline: {
      main: tracks.main ? flatten([tracks.main]) : [],
      audio: flatten(tracks.audio),
      overlay: flatten(tracks.overlay),
    },
    warnings: [FALLBACK_SNAPSHOT_WARNING],
  };
}

function lastSegment(text: string): string {
  const parts = text.split(/[?#]/)[0].split(/[\\/]/).filter((part) => part.length > 0);
  return parts.length > 0 ? parts[parts.length - 1] : '';
}

/** `facts`: the file a path names as the shell found it (recorded with the path; see the editor's import). */
export function importOne(media: FallbackMedia[], raw: unknown, idMap: Record<string, string>, facts: ZentuAiSourceFacts | null = null) {
  if (!isRecord(raw)) throw new Error('missing media source');
  const item = raw as unknown as ZentuAiMediaInput & Json;
  if (!item.tauriPath && !item.localPath && !item.url && !item.base64 && !item.name) throw new Error('missing media source');
  // The file type comes from the name, else the path; an address counts without its query and
  // fragment (song.mp3?sig=1 is audio).
  const probe = String(item.name || item.tauriPath || item.localPath || (item.url ?? '').split(/[?#]/)[0]).toLowerCase();
  const guessed = guessMimeType(probe);
  const kind = guessed?.split('/')[0];
  const type: FallbackMedia['type'] =
    item.type === 'video' || item.type === 'audio' || item.type === 'image'
      ? item.type
      : kind === 'audio' || kind === 'image'
        ? kind
        : STILL_ENDINGS_WITHOUT_MIME.test(probe)
          ? 'image'
          : 'video';
  const mimeType = item.mimeType || guessed || (type === 'audio' ? 'audio/mpeg' : type === 'image' ? 'image/jpeg' : 'video/mp4');
  const source = sourceRecordOf(item, facts);
  const seconds = finite(item.durationSeconds) ? item.durationSeconds : finite(item.duration) ? item.duration : 0;
  const entry: FallbackMedia = {
    id: generateUUID(),
    name: item.name || lastSegment(item.tauriPath || item.localPath || item.url || '') || 'media',
    type,
    size: facts ? facts.size : finite(item.sizeBytes) ? item.sizeBytes : finite(item.size) ? item.size : 0,
    lastModified: facts ? facts.modifiedMs : finite(item.lastModified) ? item.lastModified : Date.now(),
    duration: toTicks(seconds),
    hasAudio: given(item.hasAudio) ? Boolean(item.hasAudio) : type === 'video' || type === 'audio',
    source,
    mimeType,
  };
  for (const key of ['width', 'height', 'fps'] as const) if (finite(item[key])) entry[key] = item[key];
  media.push(entry);
  for (const key of ['id', 'mediaId', 'assetId', 'tempId']) {
    if (given(item[key]) && item[key] !== '') idMap[String(item[key])] = entry.id;
  }
  return {
    tempId: given(item.id) ? item.id : null,
    mediaId: entry.id,
    name: entry.name,
    type: entry.type,
    durationSeconds: fromTicks(entry.duration),
    width: entry.width,
    height: entry.height,
    hasAudio: entry.hasAudio,
    sizeBytes: entry.size,
    sourceType: source.type,
    source,
  };
}

/**
 * The current project's record with an import's media entries added, and the import's answer;
 * nothing is saved. `facts` holds, by item, what the shell found at its path.
 */
export function importInto(current: Stored, items: readonly unknown[], facts: ReadonlyMap<unknown, ZentuAiSourceFacts> = new Map()) {
  const media = [...mediaListOf(current.record)];
  const idMap: Record<string, string> = {};
  const imported: Json[] = [];
  const assets: Json[] = [];
  const failed: Json[] = [];
  for (const item of items) {
    try {
      const result = importOne(media, item, idMap, facts.get(item) ?? null);
      imported.push(result);
      assets.push({ externalId: isRecord(item) && given(item.id) ? item.id : null, ...result });
    } catch (error) {
      failed.push({
        tempId: isRecord(item) && given(item.id) ? item.id : null,
        name: (isRecord(item) && item.name) || 'media',
        reason: errorMessage(error),
        code: 'import_failed',
      });
    }
  }
  const result = { assets, idMap, imported, failed, bridgeMode: FALLBACK_MODE, warnings: [FALLBACK_IMPORT_WARNING] };
  return { stored: { ...current, record: { ...current.record, media } }, result };
}

export function assetLookup({ project, record }: Stored): (id: string) => MediaAsset | undefined {
  const assets = new Map<string, MediaAsset>();
  for (const track of tracksOf(currentScene(project))) {
    for (const element of elementsOf(track)) {
      const e = element as unknown as Json;
      if (typeof e.mediaId !== 'string' || assets.has(e.mediaId)) continue;
      const ticks = finite(e.sourceDuration) ? e.sourceDuration : e.duration;
      const type = e.type === 'audio' ? 'audio' : e.type === 'image' ? 'image' : 'video';
      assets.set(e.mediaId, { id: e.mediaId, name: String(e.name ?? ''), type, duration: fromTicks(ticks) } as MediaAsset);
    }
  }
  for (const media of mediaListOf(record)) {
    if (isRecord(media) && typeof media.id === 'string') {
      assets.set(media.id, { id: media.id, name: media.name, type: media.type, duration: fromTicks(media.duration) } as MediaAsset);
    }
  }
  return (id) => assets.get(id);
}

