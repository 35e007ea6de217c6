// The desktop engine's reduced bridge, used until the editor publishes its own `zentuAI`: built on
// its own into the engine script (scripts/fallback-bridge-bundle.mjs), it works on the project
// store through the editor's own records, project builder, clip placement and argument checks,
// for the rows of the method table whose `fallback` column serves or answers them; every other row
// rejects with one fixed text that native callers recognise.
import { TICKS_PER_SECOND } from '@/base/wasm/time-base';
import { generateUUID } from '@/base/utils/uuid';
import { openDatabase, requestToPromise } from '@/editor/storage/indexeddb-adapter';
import { needsMigration } from '@/editor/storage/migrations/helpers';
import { PROJECTS_DB, PROJECTS_STORE } from '@/editor/storage/project-list';
import { deserializeProject, isWellFormedProjectRecord, serializeProject } from '@/editor/storage/records';
import { buildNewProject, getProjectDurationFromScenes } from '@/model/project/scenes';
import { CURRENT_PROJECT_VERSION, type TProject, type TScene } from '@/model/project/types';
import type { MediaAsset, SceneTracks, TimelineElement, TimelineTrack } from '@/model/timeline/types';
import { placeClips, remapTimeline } from './apply-timeline';
import { BRIDGE_METHODS } from './bridge-methods.generated';
import { guessMimeType, readImportArgs, sourceRecordOf } from './import-media';
import { argumentsRecord, errorMessage, isRecord, ZentuAiInputError, PROJECT_NOT_FOUND_CODE } from './input';
import { checkTimelineInput } from './input-limits';
import { summarizeMetadata } from './snapshot';
import type { ZentuAiMediaInput } from './types';

export const FALLBACK_MODE = 'fallback_indexeddb';
export const FALLBACK_VERSION = 'fallback-indexeddb';
const STANDBY_PROJECT_NAME = 'AI代理待命项目';
const FALLBACK_SNAPSHOT_WARNING =
  '当前使用桌面注入 IndexedDB fallback Bridge：可轻量导入素材元数据、读/建项目，并基于 mediaId 做基础时间线写入；字幕、导出和完整 AI workflow 仍需 full frontend bridge。';
const FALLBACK_IMPORT_WARNING =
  'fallback_indexeddb import stores lightweight media metadata and source paths; duration/size/codec analysis requires full bridge or local ffprobe.';
export const OLDER_FORMAT_MESSAGE = `The project store holds projects older than format ${CURRENT_PROJECT_VERSION}; the editor upgrades them when it starts`;
const STILL_ENDINGS_WITHOUT_MIME = /\.(bmp|heic|heif)$/;

type Json = Record<string, unknown>;
type Invoke = (command: string, args?: unknown) => Promise<unknown>;

/** The window the engine gives: its IndexedDB, and where the bridge is published. */
export interface FallbackWindow {
  indexedDB?: IDBFactory;
  zentuAI?: unknown;
  vistrelAI?: unknown;
  zentuAIReady?: unknown;
  __ZENTU_AI_BRIDGE_STATUS__?: unknown;
  __ZENTU_AI_BRIDGE_ERROR__?: unknown;
  __ZENTU_AI_BRIDGE_FRONT__?: unknown;
}

/** The fallback's media entry, kept in the record's `media` list (the editor carries it through saves). */
interface FallbackMedia {
  id: string;
  name: string;
  type: 'video' | 'audio' | 'image';
  duration: number;
  [member: string]: unknown;
}

/** A stored project as read: the editor's model of it and the record it came from. */
interface Stored {
  project: TProject;
  record: Json;
}

// The compiled time module is not in this script: seconds become ticks as that module converts the
// non-negative finite times the door's checks let through (rounded to the nearest tick).
const toTicks = (seconds: number): number => Math.round(seconds * TICKS_PER_SECOND);
const fromTicks = (ticks: unknown): number => (typeof ticks === 'number' && Number.isFinite(ticks) ? ticks / TICKS_PER_SECOND : 0);
const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const given = (value: unknown): boolean => value !== undefined && value !== null;

export function fallbackRequiresFullBridge(method: string): Error {
  return new Error(
    `${method} requires the full frontend zentuAI bridge; fallback_indexeddb supports project reads, lightweight media_import, and basic timeline writes only.`,
  );
}

function currentScene(project: TProject): TScene | undefined {
  return project.scenes.find((s) => s.id === project.currentSceneId) ?? project.scenes.find((s) => s.isMain) ?? project.scenes[0];
}

function tracksOf(scene: TScene | undefined): TimelineTrack[] {
  const tracks = scene?.tracks as Partial<SceneTracks> | undefined;
  if (!tracks) return [];
  return [tracks.main, ...(tracks.audio ?? []), ...(tracks.overlay ?? [])].filter((t): t is TimelineTrack => isRecord(t));
}

const elementsOf = (track: TimelineTrack | undefined): TimelineElement[] => (track && Array.isArray(track.elements) ? track.elements : []);

function mediaListOf(record: Json): FallbackMedia[] {
  return Array.isArray(record.media) ? (record.media as FallbackMedia[]) : [];
}

/** Builds the fallback bridge over `win`'s IndexedDB; `invoke` reaches the desktop shell. */
export function createIndexedDbFallbackBridge(win: FallbackWindow, invoke: Invoke): Record<string, unknown> {
  const factory = win.indexedDB;
  let activeProjectId: string | null = null;
  // The projects this bridge wrote, for the editor that takes over from it.
  const written = new Set<string>();

  // ---- store access: one transaction per call, the database closed afterwards ----

  async function withStore<R>(dbName: string, storeName: string, mode: IDBTransactionMode, work: (store: IDBObjectStore) => IDBRequest<R>): Promise<R> {
    if (!factory) throw new Error('IndexedDB open failed');
    const db = await openDatabase(dbName, storeName, undefined, factory);
    try {
      // A change answers only once it is on disk: strict durability for every write.
      const tx = mode === 'readwrite' ? db.transaction(storeName, mode, { durability: 'strict' }) : db.transaction(storeName, mode);
      const result = requestToPromise(work(tx.objectStore(storeName)));
      await new Promise<void>((resolve, reject) => {
        tx.oncomplete = () => resolve();
        tx.onerror = () => reject(tx.error ?? new Error('IndexedDB request failed'));
        tx.onabort = () => reject(tx.error ?? new Error('IndexedDB request failed'));
      });
      return await result;
    } finally {
      db.close();
    }
  }

  /**
   * The stored projects (records without metadata left out), newest first; refused while a project
   * awaits the editor's format upgrade, which only the editor's migration run makes.
   */
  async function listStored(): Promise<Stored[]> {
    const records = ((await withStore(PROJECTS_DB, PROJECTS_STORE, 'readonly', (store) => store.getAll())) as unknown[]).filter(
      isWellFormedProjectRecord,
    );
    if (records.some((record) => needsMigration(record, CURRENT_PROJECT_VERSION))) throw new Error(OLDER_FORMAT_MESSAGE);
    return records
      .map((record) => ({ record, project: deserializeProject(record, String(record.id ?? record.metadata.id)) }))
      .sort((a, b) => b.project.metadata.updatedAt.getTime() - a.project.metadata.updatedAt.getTime());
  }

  /** Writes the project as the editor does, keeping the members only the record holds (the media list). */
  async function save(project: TProject, stored: Json): Promise<Stored> {
    const saved: TProject = {
      ...project,
      metadata: { ...project.metadata, duration: getProjectDurationFromScenes({ scenes: project.scenes }), updatedAt: new Date() },
    };
    const record = serializeProject(saved, stored) as unknown as Json;
    await withStore(PROJECTS_DB, PROJECTS_STORE, 'readwrite', (store) => store.put(record));
    activeProjectId = saved.metadata.id;
    written.add(saved.metadata.id);
    return { project: saved, record };
  }

  const createStored = (name: string): Promise<Stored> => save(buildNewProject({ name }), { media: [] });

  // The standby project being made: calls that find the store empty at the same time share it.
  let standbyMaking: Promise<Stored> | null = null;

  async function active(): Promise<Stored> {
    const stored = await listStored();
    if (stored.length === 0) {
      standbyMaking ??= createStored(STANDBY_PROJECT_NAME).finally(() => (standbyMaking = null));
      const made = await standbyMaking;
      activeProjectId = made.project.metadata.id;
      return made;
    }
    const chosen = stored.find((s) => s.project.metadata.id === activeProjectId) ?? stored[0];
    activeProjectId = chosen.project.metadata.id;
    return chosen;
  }

  // ---- answers ----

  const summary = ({ project }: Stored) => ({ ...summarizeMetadata(project.metadata, activeProjectId), bridgeMode: FALLBACK_MODE });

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

  function snapshot({ project, record }: Stored) {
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

  // ---- import: metadata only, into the record's media list ----

  function lastSegment(text: string): string {
    const parts = text.split(/[?#]/)[0].split(/[\\/]/).filter((part) => part.length > 0);
    return parts.length > 0 ? parts[parts.length - 1] : '';
  }

  function importOne(media: FallbackMedia[], raw: unknown, idMap: Record<string, string>) {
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
    const source = sourceRecordOf(item);
    const seconds = finite(item.durationSeconds) ? item.durationSeconds : finite(item.duration) ? item.duration : 0;
    const entry: FallbackMedia = {
      id: generateUUID(),
      name: item.name || lastSegment(item.tauriPath || item.localPath || item.url || '') || 'media',
      type,
      size: finite(item.sizeBytes) ? item.sizeBytes : finite(item.size) ? item.size : 0,
      lastModified: finite(item.lastModified) ? item.lastModified : Date.now(),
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

  async function importMedia(args?: unknown) {
    const { items } = readImportArgs(args);
    const current = await active();
    const media = [...mediaListOf(current.record)];
    const idMap: Record<string, string> = {};
    const imported: Json[] = [];
    const assets: Json[] = [];
    const failed: Json[] = [];
    for (const item of items) {
      try {
        const result = importOne(media, item, idMap);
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
    await save(current.project, { ...current.record, media });
    return { assets, idMap, imported, failed, bridgeMode: FALLBACK_MODE, warnings: [FALLBACK_IMPORT_WARNING] };
  }

  // ---- timeline: the editor's placement over the record's media list and the timeline's own media ----

  function assetLookup({ project, record }: Stored): (id: string) => MediaAsset | undefined {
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

  async function applyTimeline(args?: unknown) {
    const input = argumentsRecord('applyTimeline', args);
    // Everything is checked before the first change: a refused call leaves the project as it was.
    const size = checkTimelineInput(input);
    const current = await active();
    const scene = currentScene(current.project);
    if (!scene) throw new Error('No active scene');
    const placed = placeClips(scene.tracks, input, assetLookup(current), toTicks);
    const now = new Date();
    const project: TProject = {
      ...current.project,
      scenes: current.project.scenes.map((s) => (s === scene ? { ...s, tracks: placed.after, updatedAt: now } : s)),
      ...(size ? { settings: { ...current.project.settings, canvasSize: size, canvasSizeMode: 'custom' as const, lastCustomCanvasSize: size } } : {}),
    };
    const saved = await save(project, current.record);
    return {
      insertedMainCount: placed.insertedMain,
      insertedAudioCount: placed.insertedAudio,
      missingMediaIds: placed.missingMediaIds,
      bridgeMode: FALLBACK_MODE,
      project: snapshot(saved),
    };
  }

  async function applyProject(args?: unknown) {
    const input = argumentsRecord('applyProject', args);
    if (given(input.media) && !Array.isArray(input.media)) {
      throw new ZentuAiInputError(`applyProject media must be a list of media items (got ${JSON.stringify(input.media)})`);
    }
    checkTimelineInput(input);
    const media = await importMedia({ media: Array.isArray(input.media) ? input.media : [] });
    const timeline = await applyTimeline({ ...input, timeline: remapTimeline(input.timeline, media.idMap) });
    return { media, timeline, captionTrackId: null, bridgeMode: FALLBACK_MODE, project: timeline.project };
  }

  // Structural validation: every media id on the main, overlay and audio tracks must be held by the
  // project's media, i.e. its own media list or the editor's media records for the project.
  async function validateProject() {
    const current = await active();
    const view = snapshot(current);
    const editorIds = await withStore(`video-editor-media-${current.project.metadata.id}`, 'media-metadata', 'readonly', (store) =>
      store.getAllKeys(),
    ).catch(() => [] as IDBValidKey[]);
    const held = new Set<unknown>([...mediaListOf(current.record).map((m) => m.id), ...editorIds]);
    const missing: string[] = [];
    for (const element of [...view.timeline.main, ...view.timeline.overlay, ...view.timeline.audio]) {
      const id = element.mediaId;
      if (typeof id === 'string' && id !== '' && !held.has(id) && !missing.includes(id)) missing.push(id);
    }
    return {
      ok: missing.length === 0,
      errors: missing.length === 0 ? [] : [`Missing media IDs: ${missing.join(', ')}`],
      warnings: ['fallback_indexeddb validation is structural only'],
      bridgeMode: FALLBACK_MODE,
      project: view,
    };
  }

  const rows = (kind: 'serves' | 'answers' | 'refuses') => BRIDGE_METHODS.filter((row) => row.fallback === kind);

  const bridge: Record<string, unknown> = {
    version: FALLBACK_VERSION,
    getCapabilities: () => ({
      version: FALLBACK_VERSION,
      bridgeMode: FALLBACK_MODE,
      methods: rows('serves').map((row) => row.name),
      features: {
        timeline: true,
        effects: false,
        subtitles: false,
        export: false,
        localMedia: true,
        fallbackProjectReads: true,
        fallbackMediaImport: true,
        fallbackTimelineApply: true,
      },
    }),
    listProjects: async () => (await listStored()).map(summary),
    getCurrentProject: async () => summary(await active()),
    getProjectSnapshot: async () => snapshot(await active()),
    createProject: async (args?: unknown) => summary(await createStored((isRecord(args) && typeof args.name === 'string' && args.name) || STANDBY_PROJECT_NAME)),
    openProject: async (args?: unknown) => {
      const id = isRecord(args) ? args.id : undefined;
      const found = (await listStored()).find((s) => s.project.metadata.id === id);
      if (!found) throw new ZentuAiInputError(`Project not found: ${String(id)}`, PROJECT_NOT_FOUND_CODE);
      activeProjectId = found.project.metadata.id;
      return summary(found);
    },
    validateProject,
    importMedia,
    applyTimeline,
    applyProject,
    // For the document's front, not for agents: what this bridge leaves the editor that takes over
    // from it (the front hands over once the calls running here have ended): the project it made
    // current for an agent, which the editor opens so that it stays current, and those it wrote.
    handOver: () => ({ projectId: activeProjectId, written: [...written] }),
    getMorviCloudSession: () => Promise.resolve(null),
    player: {
      play: () => {},
      pause: () => {},
      seek: () => {},
      getState: () => ({ playing: false, timeSeconds: 0, bridgeMode: FALLBACK_MODE }),
    },
    localMedia: {
      isAvailable: () => true,
      desktopInfo: () => invoke('desktop_info'),
    },
  };
  for (const row of rows('refuses')) {
    const [head, name] = row.name.split('.');
    const owner = (name === undefined ? bridge : bridge[head]) as Json;
    owner[name ?? head] = () => Promise.reject(fallbackRequiresFullBridge(row.name));
  }
  return bridge;
}

/**
 * Opens the project store once and closes it again, so that on a fresh profile the database is made
 * while the page's scripts are still loading rather than when the editor first lists its projects.
 * A failure here is left to the first real use, which reports it.
 */
function warmProjectStore(win: FallbackWindow): void {
  if (!win.indexedDB) return;
  openDatabase(PROJECTS_DB, PROJECTS_STORE, undefined, win.indexedDB).then(
    (db) => db.close(),
    () => {},
  );
}

/**
 * Starts the fallback: as a backend of the document's front when the page published one (the
 * front then decides which calls it serves), else on the window when the page has published no
 * bridge of its own. Returns it, or null.
 */
export function ensureFallbackBridge(win: FallbackWindow, invoke: Invoke): Record<string, unknown> | null {
  const front = win.__ZENTU_AI_BRIDGE_FRONT__;
  if (isRecord(front) && typeof front.attachFallback === 'function') {
    warmProjectStore(win);
    const bridge = createIndexedDbFallbackBridge(win, invoke);
    front.attachFallback(bridge);
    return bridge;
  }
  if (win.zentuAI) return null;
  warmProjectStore(win);
  const bridge = createIndexedDbFallbackBridge(win, invoke);
  win.zentuAI = bridge;
  win.vistrelAI = bridge;
  win.zentuAIReady = Promise.resolve(bridge);
  win.__ZENTU_AI_BRIDGE_STATUS__ = 'fallback_indexeddb_ready';
  win.__ZENTU_AI_BRIDGE_ERROR__ = null;
  return bridge;
}
