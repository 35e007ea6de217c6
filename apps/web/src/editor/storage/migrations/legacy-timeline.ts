// Reads what older formats kept in databases of their own (a project's timelines per scene, its
// media types) for the migration to the current format.
import { closeDatabase, openExistingDatabase as openExisting, startTransaction } from '../database-open';
import { MEDIA_STORE, mediaDbName } from '../project-list';
import { isRecord, type Json } from './helpers';

/** One record of a legacy database, or null when the database, store or record is absent. */
export async function readLegacyRecord(dbName: string, storeName: string, key: string): Promise<unknown> {
  const db = await openExisting(dbName);
  if (!db) return null;
  try {
    if (!db.objectStoreNames.contains(storeName)) return null;
    return await new Promise((resolve, reject) => {
      const request = startTransaction(db, storeName, 'readonly').objectStore(storeName).get(key);
      request.onsuccess = () => resolve(request.result ?? null);
      request.onerror = () => reject(request.error);
    });
  } finally {
    closeDatabase(db);
  }
}

export async function readLegacyMediaTypes(projectId: string): Promise<Map<string, string>> {
  const types = new Map<string, string>();
  const db = await openExisting(mediaDbName(projectId));
  if (!db) return types;
  try {
    if (!db.objectStoreNames.contains(MEDIA_STORE)) return types;
    const records = await new Promise<unknown[]>((resolve, reject) => {
      const request = startTransaction(db, MEDIA_STORE, 'readonly').objectStore(MEDIA_STORE).getAll();
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    for (const record of records) {
      if (isRecord(record) && typeof record.id === 'string' && typeof record.type === 'string') types.set(record.id, record.type);
    }
  } finally {
    closeDatabase(db);
  }
  return types;
}

export const legacyTimelineDbName = (projectId: string, sceneId?: string): string =>
  sceneId === undefined ? `video-editor-timelines-${projectId}` : `video-editor-timelines-${projectId}-${sceneId}`;

export async function readLegacyTracks(projectId: string, sceneId: string, isMain: boolean): Promise<unknown[]> {
  let record = await readLegacyRecord(legacyTimelineDbName(projectId, sceneId), 'timeline', 'timeline');
  if (!record && isMain) record = await readLegacyRecord(legacyTimelineDbName(projectId), 'timeline', 'timeline');
  return isRecord(record) && Array.isArray(record.tracks) ? record.tracks : [];
}

const num = (value: unknown, fallback = 0): number => (typeof value === 'number' ? value : fallback);
const pick = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T =>
  allowed.includes(value as T) ? (value as T) : fallback;

function times(element: Json): Json {
  return {
    duration: num(element.duration),
    startTime: num(element.startTime),
    trimStart: num(element.trimStart),
    trimEnd: num(element.trimEnd),
  };
}

/** Converts one legacy track list into the tracks of the list format. */
export function convertLegacyTracks(tracks: unknown[], mediaTypes: Map<string, string>): Json[] {
  const converted: Json[] = [];
  let mainAssigned = false;
  for (const track of tracks) {
    if (!isRecord(track)) continue;
    const elements = Array.isArray(track.elements) ? track.elements.filter(isRecord) : [];
    if (track.type === 'media') {
      const isMain = !mainAssigned;
      mainAssigned = true;
      converted.push({
        id: track.id,
        name: track.name,
        type: 'video',
        isMain,
        muted: false,
        hidden: false,
        elements: elements
          .filter((e) => e.type === 'media' && typeof e.mediaId === 'string' && e.mediaId !== '')
          .map((e) => {
            const isImage = mediaTypes.get(e.mediaId as string) === 'image';
            const base: Json = {
              id: e.id,
              name: e.name,
              type: isImage ? 'image' : 'video',
              mediaId: e.mediaId,
              hidden: false,
              transform: { scale: 1, position: { x: 0, y: 0 }, rotate: 0 },
              opacity: 1,
              ...times(e),
            };
            if (!isImage) base.muted = e.muted === true;
            return base;
          }),
      });
    } else if (track.type === 'text') {
      converted.push({
        id: track.id,
        name: track.name,
        type: 'text',
        hidden: false,
        elements: elements
          .filter((e) => e.type === 'text')
          .map((e) => ({
            id: e.id,
            name: e.name,
            type: 'text',
            content: typeof e.content === 'string' ? e.content : '',
            fontSize: num(e.fontSize, 16),
            fontFamily: typeof e.fontFamily === 'string' ? e.fontFamily : 'Arial',
            color: typeof e.color === 'string' ? e.color : '#000000',
            background: {
              enabled: false,
              color: typeof e.backgroundColor === 'string' ? e.backgroundColor : 'transparent',
              cornerRadius: 0,
              paddingX: 8,
              paddingY: 4,
              offsetX: 0,
              offsetY: 0,
            },
            textAlign: pick(e.textAlign, ['left', 'center', 'right'], 'left'),
            fontWeight: pick(e.fontWeight, ['normal', 'bold'], 'normal'),
            fontStyle: pick(e.fontStyle, ['normal', 'italic'], 'normal'),
            textDecoration: pick(e.textDecoration, ['none', 'underline', 'line-through'], 'none'),
            hidden: false,
            transform: { scale: 1, position: { x: num(e.x), y: num(e.y) }, rotate: num(e.rotation) },
            opacity: num(e.opacity, 1),
            ...times(e),
          })),
      });
    } else if (track.type === 'audio') {
      converted.push({
        id: track.id,
        name: track.name,
        type: 'audio',
        muted: false,
        elements: elements
          .filter((e) => typeof e.mediaId === 'string' && e.mediaId !== '' && (e.type === 'audio' || e.type === 'media'))
          .map((e) => ({ id: e.id, name: e.name, type: 'audio', mediaId: e.mediaId, sourceType: 'upload', volume: 1, ...times(e) })),
      });
    }
  }
  return converted;
}
