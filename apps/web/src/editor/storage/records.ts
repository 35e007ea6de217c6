import { getMainScene } from '@/model/project/scenes';
import type { Bookmark, TProject, TProjectMetadata, TScene } from '@/model/project/types';
import { calculateTotalDuration } from '@/model/timeline/queries';
import type { SceneTracks, TimelineTrack } from '@/model/timeline/types';
import { roundMediaTime } from '@/base/wasm/media-time';

export const MALFORMED_PROJECT_WARNING = '[storage] Skipping malformed project entry (missing metadata):';

type Json = Record<string, unknown>;

export interface SerializedScene {
  id: string;
  name: string;
  isMain: boolean;
  tracks: unknown;
  bookmarks: unknown;
  createdAt: string;
  updatedAt: string;
  [member: string]: unknown;
}

/** The stored form of a project: the editor's members plus any written by other writers. */
export interface SerializedProject {
  id: string;
  metadata: Json;
  scenes: SerializedScene[];
  currentSceneId: string;
  settings: unknown;
  version: unknown;
  timelineViewState?: unknown;
  [member: string]: unknown;
}

/** Members of a project record the editor models; any other member is carried through saves. */
export const MODELLED_PROJECT_MEMBERS = new Set(['id', 'metadata', 'scenes', 'currentSceneId', 'settings', 'version', 'timelineViewState']);
const MODELLED_METADATA_MEMBERS = new Set(['id', 'name', 'thumbnail', 'duration', 'createdAt', 'updatedAt']);

export const isRecord = (value: unknown): value is Json =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const toIso = (value: unknown): string =>
  value instanceof Date ? value.toISOString() : typeof value === 'string' ? value : new Date().toISOString();

function withoutAudioBuffers(tracks: SceneTracks): SceneTracks {
  const strip = (track: TimelineTrack): TimelineTrack =>
    track.type !== 'audio'
      ? track
      : ({
          ...track,
          elements: track.elements.map((element) => {
            if (!isRecord(element) || !('buffer' in element)) return element;
            const { buffer: _buffer, ...rest } = element as Json;
            return rest;
          }),
        } as TimelineTrack);
  return { ...tracks, overlay: tracks.overlay.map(strip), main: strip(tracks.main), audio: tracks.audio.map(strip) } as SceneTracks;
}

export function serializeScene(scene: TScene): SerializedScene {
  return {
    ...(scene as unknown as Json),
    id: scene.id,
    name: scene.name,
    isMain: scene.isMain,
    tracks: withoutAudioBuffers(scene.tracks),
    bookmarks: scene.bookmarks.map((b) => ({ ...b })),
    createdAt: toIso(scene.createdAt),
    updatedAt: toIso(scene.updatedAt),
  };
}

function projectDuration(project: TProject): number {
  if (typeof project.metadata.duration === 'number') return project.metadata.duration;
  const scene = getMainScene({ scenes: project.scenes });
  return scene ? calculateTotalDuration({ tracks: scene.tracks }) : 0;
}

/**
 * The record written for a project. Members of the stored record that the editor does not model
 * (top level and in `metadata`) are kept as they were, so other writers' data survives a save.
 */
export function serializeProject(project: TProject, stored: unknown = null): SerializedProject {
  const extras: Json = {};
  const metadataExtras: Json = {};
  if (isRecord(stored)) {
    for (const [key, value] of Object.entries(stored)) if (!MODELLED_PROJECT_MEMBERS.has(key)) extras[key] = value;
    if (isRecord(stored.metadata)) {
      for (const [key, value] of Object.entries(stored.metadata)) {
        if (!MODELLED_METADATA_MEMBERS.has(key)) metadataExtras[key] = value;
      }
    }
  }
  const { metadata } = project;
  const record: SerializedProject = {
    ...extras,
    id: metadata.id,
    metadata: {
      ...metadataExtras,
      id: metadata.id,
      name: metadata.name,
      ...(metadata.thumbnail !== undefined ? { thumbnail: metadata.thumbnail } : {}),
      duration: projectDuration(project),
      createdAt: toIso(metadata.createdAt),
      updatedAt: toIso(metadata.updatedAt),
    },
    scenes: project.scenes.map(serializeScene),
    currentSceneId: project.currentSceneId,
    settings: project.settings,
    version: project.version,
  };
  if (project.timelineViewState !== undefined) record.timelineViewState = project.timelineViewState;
  return record;
}

const roundTicks = (value: number): number => roundMediaTime({ time: value });

export function normalizeBookmarks(value: unknown): Bookmark[] {
  if (!Array.isArray(value)) return [];
  const bookmarks: Bookmark[] = [];
  for (const entry of value) {
    if (typeof entry === 'number' && Number.isFinite(entry)) {
      bookmarks.push({ time: roundTicks(entry) });
    } else if (isRecord(entry) && typeof entry.time === 'number' && Number.isFinite(entry.time)) {
      const bookmark: { time: number; note?: string; color?: string; duration?: number } = { time: roundTicks(entry.time) };
      if (typeof entry.note === 'string') bookmark.note = entry.note;
      if (typeof entry.color === 'string') bookmark.color = entry.color;
      if (typeof entry.duration === 'number' && Number.isFinite(entry.duration)) bookmark.duration = roundTicks(entry.duration);
      bookmarks.push(bookmark);
    }
  }
  return bookmarks;
}

const parseDate = (value: unknown): Date => {
  const date = value instanceof Date ? value : new Date(typeof value === 'string' || typeof value === 'number' ? value : NaN);
  return Number.isNaN(date.getTime()) ? new Date(0) : date;
};

export function deserializeScene(value: unknown): TScene {
  const scene = isRecord(value) ? value : {};
  return {
    ...(scene as object),
    id: String(scene.id ?? ''),
    name: typeof scene.name === 'string' ? scene.name : '',
    isMain: scene.isMain === true,
    tracks: scene.tracks as SceneTracks,
    bookmarks: normalizeBookmarks(scene.bookmarks),
    createdAt: parseDate(scene.createdAt),
    updatedAt: parseDate(scene.updatedAt),
  } as TScene;
}

/** A record with an object `metadata`; anything else is not a project. */
export function isWellFormedProjectRecord(record: unknown): record is Json & { metadata: Json } {
  return isRecord(record) && isRecord(record.metadata);
}

/** The metadata of a stored record. The key it is stored under is its id. */
/** The metadata of a stored record; the scenes (or the function that reads them) are only used when no duration is stored. */
export function deserializeMetadata(record: Json & { metadata: Json }, key: string, scenes: TScene[] | (() => TScene[])): TProjectMetadata {
  const stored = record.metadata;
  let duration: number;
  if (typeof stored.duration === 'number' && Number.isFinite(stored.duration)) duration = stored.duration;
  else {
    const list = typeof scenes === 'function' ? scenes() : scenes;
    const main = getMainScene({ scenes: list }) ?? list[0];
    duration = main && isRecord(main.tracks) ? calculateTotalDuration({ tracks: main.tracks }) : 0;
  }
  return {
    id: key,
    name: typeof stored.name === 'string' ? stored.name : '',
    ...(typeof stored.thumbnail === 'string' ? { thumbnail: stored.thumbnail } : {}),
    duration: roundTicks(duration),
    createdAt: parseDate(stored.createdAt),
    updatedAt: parseDate(stored.updatedAt),
  };
}

export function deserializeProject(record: Json & { metadata: Json }, key: string): TProject {
  const scenes = Array.isArray(record.scenes) ? record.scenes.map(deserializeScene) : [];
  const project: {
    metadata: TProjectMetadata;
    scenes: TScene[];
    currentSceneId: string;
    settings: TProject['settings'];
    version: number;
    timelineViewState?: TProject['timelineViewState'];
  } = {
    metadata: deserializeMetadata(record, key, scenes),
    scenes,
    currentSceneId: typeof record.currentSceneId === 'string' ? record.currentSceneId : '',
    settings: record.settings as TProject['settings'],
    version: record.version as number,
  };
  if (record.timelineViewState !== undefined) project.timelineViewState = record.timelineViewState as TProject['timelineViewState'];
  return project;
}
