// What the checks compare: a project reduced to the parts the person's operations and the agent's
// calls touch, read the same way from the open editor and from the stored record and media.
import type { EditorCore } from '@/editor/core/editor-core';
import { deserializeProject } from '@/editor/storage/records';
import { MEDIA_STORE, mediaDbName, mediaFilesDirectory, PROJECTS_DB, PROJECTS_STORE } from '@/editor/storage/project-list';
import type { SceneTracks, TimelineElement } from '@/model/timeline/types';

export const S = 120000;

/** The fixture's own elements, present (with these ids) in every fixture project. */
export const BASE_IDS = ['M1', 'M2', 'X', 'Y', 'title', 'bg', 'bm'] as const;
export type BaseId = (typeof BASE_IDS)[number];
/** The fixture's media: the person's clips' medium and the one agents place. */
export const BASE_MEDIA_IDS = ['mv', 'am'];

export interface BaseState {
  track: string;
  start: number;
  dur: number;
  trimStart: number;
  trimEnd: number;
  /** Y: the time of its opacity keyframe in its own time; the title: its text fields; M1: its gain; bg (the project's background, on no track): its colour. */
  key?: number;
  content?: unknown;
  color?: unknown;
  fontSize?: unknown;
  volume?: unknown;
  /** M1: where the preview shows it ("x,y" canvas px off the centre). */
  pos?: string;
}

/** An element the fixture did not have: an agent's clip or a pasted or dropped medium's. */
export interface Extra {
  label: string;
  track: string;
  start: number;
  dur: number;
}

export interface ProjectView {
  id: string;
  name: string;
  /** The canvas as "WxH". */
  canvas: string | null;
  /** Stored copies only: each medium's bytes as its record gives them and as the store holds them (null: no bytes). */
  bytes?: Record<string, { record: number; stored: number | null }>;
  base: Partial<Record<BaseId, BaseState>>;
  extras: Extra[];
  /** Media by id for the fixture's, by name for the person's files. */
  media: string[];
  /** Elements whose medium the project does not hold. */
  orphans: string[];
  /** Pairs of elements of one track that overlap. */
  overlaps: string[];
}

const KEYED = new Set<string>(BASE_IDS);
const round = (ticks: number) => Math.round((ticks / S) * 1000) / 1000;

function baseState(trackId: string, e: TimelineElement): BaseState {
  const state: BaseState = { track: trackId, start: round(e.startTime), dur: round(e.duration), trimStart: round(e.trimStart), trimEnd: round(e.trimEnd) };
  const params = e.params as Record<string, unknown>;
  if (e.id === 'Y') {
    const keys = (e.animations as Record<string, { keys?: Array<{ time: number }> }> | undefined)?.opacity?.keys ?? [];
    state.key = keys.length === 1 ? round(keys[0]!.time) : -1;
  }
  if (e.id === 'title') Object.assign(state, { content: params.content, color: String(params.color).toUpperCase(), fontSize: params.fontSize });
  if (e.id === 'M1') Object.assign(state, { volume: params.volume ?? 0, pos: `${Number(params['transform.positionX'] ?? 0)},${Number(params['transform.positionY'] ?? 0)}` });
  return state;
}

const mediaKey = (m: { id: string; name?: string }) => (BASE_MEDIA_IDS.includes(m.id) ? m.id : (m.name ?? m.id));

/** How an element the fixture did not have is named in a view: an agent's clip by its medium, a text by what it says, else by its name. */
function extraName(e: TimelineElement): string {
  const mediaId = (e as { mediaId?: string }).mediaId;
  if (mediaId === 'am') return 'am';
  if (e.type === 'text') return `text:${String((e.params as Record<string, unknown>).content ?? '')}`;
  return e.name;
}

/** A scene as a view reads it: the main scene holds the fixture; another's elements are extras on tracks named after it. */
export interface SceneOfView {
  name: string;
  isMain: boolean;
  tracks: SceneTracks | null | undefined;
}

export function viewOf(
  project: { id: string; name: string; canvas: string | null; background?: string; bookmarks?: ReadonlyArray<{ time: number }> },
  scenes: ReadonlyArray<SceneOfView>,
  media: ReadonlyArray<{ id: string; name?: string }>,
): ProjectView {
  const held = new Set(media.map((m) => m.id));
  const { background, bookmarks, ...named } = project;
  const view: ProjectView = { ...named, base: {}, extras: [], media: media.map(mediaKey).sort(), orphans: [], overlaps: [] };
  if (background !== undefined) view.base.bg = { track: 'settings', start: 0, dur: 0, trimStart: 0, trimEnd: 0, color: background };
  // The main scene's bookmark (the fixture has one, at 3 s) as bm, on the bookmark row; more than one would show as another's start.
  for (const [i, b] of (bookmarks ?? []).entries()) {
    if (i === 0) view.base.bm = { track: 'bookmarks', start: round(b.time), dur: 0, trimStart: 0, trimEnd: 0 };
    else view.extras.push({ label: `bookmark@${round(b.time)}`, track: 'bookmarks', start: round(b.time), dur: 0 });
  }
  for (const scene of scenes) {
    const tracks = scene.tracks;
    const all = tracks ? [...tracks.overlay, tracks.main, ...tracks.audio] : [];
    // Another scene's tracks are told apart by its name: its elements are never neighbours of the main scene's.
    const trackName = (id: string) => (scene.isMain ? id : `${scene.name}/${id}`);
    for (const t of all) {
      const spans = [...(t.elements as ReadonlyArray<TimelineElement>)].sort((a, b) => a.startTime - b.startTime);
      for (let i = 1; i < spans.length; i++) {
        const [a, b] = [spans[i - 1]!, spans[i]!];
        if (b.startTime < a.startTime + a.duration) view.overlaps.push(`${a.name} ${round(a.startTime)}–${round(a.startTime + a.duration)} s and ${b.name} from ${round(b.startTime)} s on track ${trackName(t.id)}`);
      }
      for (const e of t.elements as ReadonlyArray<TimelineElement>) {
        const mediaId = (e as { mediaId?: string }).mediaId;
        if (mediaId !== undefined && !held.has(mediaId)) view.orphans.push(e.name);
        if (scene.isMain && KEYED.has(e.id)) view.base[e.id as BaseId] = baseState(t.id, e);
        else view.extras.push({ label: `${extraName(e)}@${round(e.startTime)}+${round(e.duration)}`, track: trackName(t.id), start: round(e.startTime), dur: round(e.duration) });
      }
    }
  }
  view.extras.sort((a, b) => (a.label < b.label ? -1 : a.label > b.label ? 1 : 0));
  return view;
}

/** The scenes of a project as a view reads them: the main one (or, with none marked, the current one) holds the fixture. */
function scenesOf(scenes: ReadonlyArray<{ id: string; name: string; isMain?: boolean; tracks: SceneTracks; bookmarks?: ReadonlyArray<{ time: number }> }>, currentId: string | null | undefined) {
  const main = scenes.find((s) => s.isMain) ?? scenes.find((s) => s.id === currentId) ?? scenes[0];
  return { main, scenes: scenes.map((s) => ({ name: s.name, isMain: s === main, tracks: s.tracks })) };
}

const canvasOf = (settings: { canvasSize?: { width: number; height: number } } | undefined) =>
  settings?.canvasSize ? `${settings.canvasSize.width}x${settings.canvasSize.height}` : null;

/** The background as the checks compare it: a colour's digits upper-case, else its kind (and blur). */
export const backgroundOf = (settings: { background?: { type: string; color?: string; blurIntensity?: number } } | undefined): string | undefined => {
  const bg = settings?.background;
  if (!bg) return undefined;
  return bg.type === 'color' ? String(bg.color).toUpperCase() : `${bg.type}${bg.blurIntensity ?? ''}`;
};

/** What a view takes of a project's settings and metadata. */
const projectOf = (id: string, name: string, settings: Parameters<typeof canvasOf>[0] & Parameters<typeof backgroundOf>[0]) => ({ id, name, canvas: canvasOf(settings), background: backgroundOf(settings) });

/** The open project as the editor holds it (committed, without any preview), or null when none is open. */
export function liveView(editor: EditorCore): ProjectView | null {
  const project = editor.project.getActiveOrNull();
  if (!project) return null;
  const { main, scenes } = scenesOf(editor.scenes.getScenes(), editor.scenes.getActiveSceneOrNull()?.id);
  return viewOf({ ...projectOf(project.metadata.id, project.metadata.name, project.settings), bookmarks: main?.bookmarks }, scenes, editor.media.getAssets());
}

// Reading the stored projects goes straight to the databases, read-only, so that looking changes
// nothing the storage layer keeps (which media databases it has opened, its migration run).

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

async function readAll<T>(dbName: string, store: string): Promise<T[] | null> {
  const listed = await indexedDB.databases();
  if (!listed.some((info) => info.name === dbName)) return null;
  const db = await request(indexedDB.open(dbName));
  try {
    if (!db.objectStoreNames.contains(store)) return [];
    return (await request(db.transaction(store, 'readonly').objectStore(store).getAll())) as T[];
  } finally {
    db.close();
  }
}

/** Every stored project, by id; `files` (the fake file system's folders) gives the bytes stored for each medium. */
export async function storedViews(files?: ReadonlyMap<string, ReadonlyMap<string, Blob>>): Promise<Map<string, ProjectView>> {
  const records = (await readAll<Record<string, unknown> & { metadata: Record<string, unknown> }>(PROJECTS_DB, PROJECTS_STORE)) ?? [];
  const views = new Map<string, ProjectView>();
  for (const record of records) {
    const id = String((record as { metadata: { id?: unknown } }).metadata.id ?? record.id);
    const project = deserializeProject(record as never, id);
    const { main, scenes } = scenesOf(project.scenes, project.currentSceneId);
    const media = (await readAll<{ id: string; name?: string; size?: number }>(mediaDbName(id), MEDIA_STORE)) ?? [];
    const view = viewOf({ ...projectOf(id, project.metadata.name, project.settings), bookmarks: main?.bookmarks }, scenes, media);
    if (files) {
      const folder = files.get(mediaFilesDirectory(id));
      view.bytes = Object.fromEntries(media.map((m) => [mediaKey(m), { record: Number(m.size), stored: folder?.get(m.id)?.size ?? null }]));
    }
    views.set(id, view);
  }
  return views;
}
