// The desktop engine's reduced bridge, serving the document's front until an editor first attaches
// (or the window, where the page published no bridge): built into the engine script with the call
// scheduler (engine-parts.ts, scripts/early-bridge-bundle.mjs), it works on the project store
// through the editor's own records, project builder, clip placement and argument checks, for the
// rows of the method table whose `fallback` column serves or answers them; every other row rejects
// with one fixed text that native callers recognise.
import {
  closeDatabase,
  isBrowserStorageError,
  letGoAfterFailedWrite,
  openDatabase,
  openExistingDatabase,
  requestToPromise,
  runInTransaction,
  startTransaction,
} from '@/editor/storage/database-open';
import {
  MEDIA_STORE,
  mediaDbName,
  PROJECT_STORES,
  PROJECTS_DATABASE,
  PROJECTS_DB,
  PROJECTS_STORE,
  putProjectRecord,
  readProjectList,
} from '@/editor/storage/project-list';
import { formatFactsOf, formatRefusal, formatStatus, type ListedMetadata, type ProjectListEntry } from '@/editor/storage/project-list-entry';
import { deserializeProject, isWellFormedProjectRecord, serializeProject } from '@/editor/storage/records';
import {
  STORAGE_FULL_CODE,
  STORAGE_UNAVAILABLE_CODE,
  storageWriteFailure,
  storeWriteRefusal,
  type StoreWriteState,
} from '@/editor/storage/storage-failure';
import { newProjectName } from '@/model/project/project-name';
import { buildNewProject, getProjectDurationFromScenes } from '@/model/project/scenes';
import type { TProject } from '@/model/project/types';
import type { MediaAsset } from '@/model/timeline/types';
import { placeClips, remapTimeline, type ClipPlacement } from './apply-timeline';
import { BRIDGE_METHODS, type BridgeTopMemberName } from './bridge-methods.generated';
import { readImportArgs } from './import-media';
import { FILE_NOT_FOUND_CODE, ZentuAiImportError } from './import-failure';
import { isMissingFile, lookAtFile } from './import-shell';
import type { ZentuAiSourceFacts } from './types';
import { argumentsRecord, isRecord, ZentuAiInputError, PROJECT_NOT_FOUND_CODE } from './input';
import { checkProjectName, checkTimelineInput } from './input-limits';
import { summarizeMetadata } from './snapshot';
import { STANDBY_PROJECT_NAME } from './standby-project';
import {
  assetLookup,
  currentScene,
  FALLBACK_MODE,
  fromTicks,
  given,
  importInto,
  mediaListOf,
  snapshot,
  toTicks,
  type Stored,
} from './fallback-records';
import { knownMediaLength } from './source-range';
import { checkStartsWithoutLength, refuseCaptions } from './fallback-checks';

export { FALLBACK_MODE } from './fallback-records';
export const FALLBACK_VERSION = 'fallback-indexeddb';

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

/** The window as the target of its `pagehide` and `pageshow`, when it is one. */
function windowEvents(win: FallbackWindow): EventTarget | null {
  return typeof (win as Partial<EventTarget>).addEventListener === 'function' ? (win as unknown as EventTarget) : null;
}

export function fallbackRequiresFullBridge(method: string): Error {
  return new Error(
    `${method} requires the full frontend zentuAI bridge; fallback_indexeddb supports project reads, lightweight media_import, and basic timeline writes only.`,
  );
}

/** Builds the fallback bridge over `win`'s IndexedDB; `invoke` reaches the desktop shell. */
export function createIndexedDbFallbackBridge(win: FallbackWindow, invoke: Invoke): Record<string, unknown> {
  const factory = win.indexedDB;
  const lifecycle = windowEvents(win);
  let activeProjectId: string | null = null;
  // The projects this bridge wrote, for the editor that takes over from it.
  const written = new Set<string>();

  // ---- store access: one transaction per call, the database closed afterwards ----

  async function withProjects<R>(work: (db: IDBDatabase) => Promise<R>): Promise<R> {
    if (!factory) throw new Error('IndexedDB open failed');
    const db = await openDatabase(PROJECTS_DB, { ...PROJECTS_DATABASE, factory, lifecycle });
    try {
      return await work(db);
    } finally {
      closeDatabase(db);
    }
  }

  /**
   * The stored projects in the current format, newest first, and the entries of the others: a
   * record of an older format, which only the editor's migration run upgrades, is left out here,
   * as the editor leaves it out of its list until it has upgraded it; so is one of a newer format
   * or one no migration can take. Records without metadata are left out too. No record is read.
   */
  async function readList(): Promise<{ listed: ListedMetadata[]; others: Map<string, ProjectListEntry> }> {
    const listed: ListedMetadata[] = [];
    const others = new Map<string, ProjectListEntry>();
    for (const entry of await withProjects(readProjectList)) {
      if (!entry.metadata) continue;
      if (formatStatus(entry).kind === 'current') listed.push(entry.metadata);
      else others.set(entry.id, entry);
    }
    listed.sort((a, b) => b.updatedAt.getTime() - a.updatedAt.getTime());
    return { listed, others };
  }

  /** The stored record under `id` in the current format, or null. */
  async function readProject(id: string): Promise<Stored | null> {
    const record = await withProjects((db) =>
      requestToPromise(startTransaction(db, PROJECTS_STORE, 'readonly').objectStore(PROJECTS_STORE).get(id)),
    );
    if (!isWellFormedProjectRecord(record) || formatStatus(formatFactsOf(record)).kind !== 'current') return null;
    return { record, project: deserializeProject(record, id) };
  }

  /** What `read` asks of a store of a database that exists; a database that does not is not made (a read writes nothing). */
  async function readStore<T>(dbName: string, storeName: string, read: (store: IDBObjectStore) => IDBRequest<T[]>): Promise<T[]> {
    const db = factory ? await openExistingDatabase(dbName, { factory, lifecycle }) : null;
    if (!db) return [];
    try {
      if (!db.objectStoreNames.contains(storeName)) return [];
      return await requestToPromise(read(startTransaction(db, storeName, 'readonly').objectStore(storeName)));
    } finally {
      closeDatabase(db);
    }
  }

  /**
   * The lengths in seconds of the project's media that are known: those its own media list records,
   * and those of the editor's media records (read from the files themselves), which win. A length
   * a clip only implies is none.
   */
  async function knownLengths({ project, record }: Stored): Promise<Map<string, number>> {
    const lengths = new Map<string, number>();
    const note = (id: unknown, type: unknown, seconds: unknown) => {
      const length = knownMediaLength({ type: type as MediaAsset['type'], duration: seconds as number });
      if (typeof id === 'string' && length !== undefined) lengths.set(id, length);
    };
    for (const media of mediaListOf(record)) if (isRecord(media)) note(media.id, media.type, fromTicks(media.duration));
    const editorMedia = await readStore<unknown>(mediaDbName(project.metadata.id), MEDIA_STORE, (store) => store.getAll()).catch(() => []);
    for (const media of editorMedia) if (isRecord(media)) note(media.id, media.type, media.duration);
    return lengths;
  }

  /** Whether the profile's storage folder takes new files, as the shell finds it; null when it cannot tell. */
  async function storeWriteState(): Promise<StoreWriteState | null> {
    return ((await invoke('storage_volume').catch(() => null)) ?? null) as StoreWriteState | null;
  }

  /**
   * Writes the project as the editor does, keeping the members only the record holds (the media
   * list). As the editor's storage does, nothing is written into a storage that takes no new file,
   * and a failed write lets go of the document's connections to the database and says what failed.
   */
  async function save(project: TProject, stored: Json): Promise<Stored> {
    const saved: TProject = {
      ...project,
      metadata: { ...project.metadata, duration: getProjectDurationFromScenes({ scenes: project.scenes }), updatedAt: new Date() },
    };
    const record = serializeProject(saved, stored) as unknown as Json;
    const refused = storeWriteRefusal(await storeWriteState());
    if (refused && refused.code !== STORAGE_FULL_CODE) throw refused;
    // A change answers only once it is on disk (the transaction's strict durability).
    try {
      await withProjects((db) =>
        runInTransaction(startTransaction(db, PROJECT_STORES, 'readwrite'), (tx) => putProjectRecord(tx, saved.metadata.id, record)),
      );
    } catch (error) {
      if (!isBrowserStorageError(error)) throw error;
      letGoAfterFailedWrite(PROJECTS_DB, { factory, lifecycle });
      const failure = storageWriteFailure(error);
      const cause = failure.code === STORAGE_UNAVAILABLE_CODE ? storeWriteRefusal(await storeWriteState()) : null;
      throw cause ?? failure;
    }
    activeProjectId = saved.metadata.id;
    written.add(saved.metadata.id);
    return { project: saved, record };
  }

  const createStored = (name: string): Promise<Stored> => save(buildNewProject({ name }), { media: [] });

  // The standby project being made: calls that find the store empty at the same time share it.
  let standbyMaking: Promise<Stored> | null = null;

  /** The current project among the listed ones: the one made current, else the newest, which becomes current. */
  function choose(listed: ListedMetadata[]): ListedMetadata | undefined {
    const chosen = listed.find((metadata) => metadata.id === activeProjectId) ?? listed[0];
    if (chosen) activeProjectId = chosen.id;
    return chosen;
  }

  function makeStandby(): Promise<Stored> {
    standbyMaking ??= createStored(STANDBY_PROJECT_NAME).finally(() => (standbyMaking = null));
    return standbyMaking;
  }

  /** The current project's metadata, read from the list alone; on an empty store the standby project is made. */
  async function activeMetadata(): Promise<ListedMetadata> {
    const chosen = choose((await readList()).listed);
    if (chosen) return chosen;
    const made = await makeStandby();
    activeProjectId = made.project.metadata.id;
    return made.project.metadata;
  }

  /** The current project's record; when it went between the list's read and its own, the current project is chosen again, once. */
  async function active(): Promise<Stored> {
    for (let attempt = 1; ; attempt += 1) {
      const { id } = await activeMetadata();
      const stored = await readProject(id);
      if (stored) return stored;
      if (activeProjectId === id) activeProjectId = null;
      if (attempt === 2) throw new ZentuAiInputError(`Project not found: ${id}`, PROJECT_NOT_FOUND_CODE);
    }
  }

  const summary = (metadata: ListedMetadata) => ({ ...summarizeMetadata(metadata, activeProjectId), bridgeMode: FALLBACK_MODE });

  /**
   * What the shell finds at each item's path before anything is recorded: a path naming no file
   * refuses the call (file_not_found), as the editor's import does; the file's size and modification
   * time are recorded with the path. Other refusals are left to the editor, which reads the file
   * when it opens the project.
   */
  async function lookAtFiles(items: readonly unknown[]): Promise<Map<unknown, ZentuAiSourceFacts>> {
    const facts = new Map<unknown, ZentuAiSourceFacts>();
    const missing: string[] = [];
    // One at a time: the fallback serves only until the editor attaches.
    for (const item of items) {
      if (!isRecord(item) || typeof item.tauriPath !== 'string' || item.tauriPath === '' || item.file || item.blob || item.base64 || item.localPath) continue;
      try {
        const found = await lookAtFile(invoke, item.tauriPath);
        if (found) facts.set(item, found);
      } catch (error) {
        if (isMissingFile(error)) missing.push(error.message);
      }
    }
    if (missing.length > 0) throw new ZentuAiImportError(missing.join('; '), FILE_NOT_FOUND_CODE);
    return facts;
  }

  async function importMedia(args?: unknown) {
    const { items } = readImportArgs(args);
    const { stored, result } = importInto(await active(), items, await lookAtFiles(items));
    await save(stored.project, stored.record);
    return result;
  }

  // ---- timeline: the editor's placement over the record's media list and the timeline's own media ----

  /** An applyTimeline input (checked at the door) placed on `current`: refusals thrown, nothing saved. */
  async function placeOn(current: Stored, input: Json, size: { width: number; height: number } | undefined) {
    const scene = currentScene(current.project);
    if (!scene) throw new Error('No active scene');
    const lengths = await knownLengths(current);
    const assetOf = assetLookup(current);
    const lengthOf = (asset: MediaAsset) => lengths.get(asset.id);
    checkStartsWithoutLength(input, assetOf, lengthOf);
    const placed = placeClips(scene.tracks, input, assetOf, toTicks, lengthOf);
    const now = new Date();
    const project: TProject = {
      ...current.project,
      scenes: current.project.scenes.map((s) => (s === scene ? { ...s, tracks: placed.after, updatedAt: now } : s)),
      ...(size ? { settings: { ...current.project.settings, canvasSize: size, canvasSizeMode: 'custom' as const, lastCustomCanvasSize: size } } : {}),
    };
    return { project, placed };
  }

  const timelineResult = (placed: ClipPlacement, saved: Stored) => ({
    insertedMainCount: placed.insertedMain,
    insertedAudioCount: placed.insertedAudio,
    missingMediaIds: placed.missingMediaIds,
    skippedClips: placed.skippedClips,
    bridgeMode: FALLBACK_MODE,
    project: snapshot(saved),
  });

  async function applyTimeline(args?: unknown) {
    const input = argumentsRecord('applyTimeline', args);
    // Everything is checked before the first change: a refused call leaves the project as it was.
    const size = checkTimelineInput(input);
    const current = await active();
    const { project, placed } = await placeOn(current, input, size);
    return timelineResult(placed, await save(project, current.record));
  }

  // The import and the timeline are one write, made once every clip is placed: a refused clip
  // leaves the media list as it was. Captions are refused before anything is read or written.
  async function applyProject(args?: unknown) {
    const input = argumentsRecord('applyProject', args);
    refuseCaptions(input);
    if (given(input.media) && !Array.isArray(input.media)) {
      throw new ZentuAiInputError(`applyProject media must be a list of media items (got ${JSON.stringify(input.media)})`);
    }
    const size = checkTimelineInput(input);
    const items: unknown[] = Array.isArray(input.media) ? input.media : [];
    const { stored, result: media } = importInto(await active(), items, await lookAtFiles(items));
    const { project, placed } = await placeOn(stored, { ...input, timeline: remapTimeline(input.timeline, media.idMap) }, size);
    const timeline = timelineResult(placed, await save(project, stored.record));
    return { media, timeline, captionTrackId: null, bridgeMode: FALLBACK_MODE, project: timeline.project };
  }

  // Structural validation: every media id on the main, overlay and audio tracks must be held by the
  // project's media, i.e. its own media list or the editor's media records for the project.
  async function validateProject() {
    const current = await active();
    const view = snapshot(current);
    const editorIds = await readStore(mediaDbName(current.project.metadata.id), MEDIA_STORE, (store) => store.getAllKeys()).catch(() => [] as IDBValidKey[]);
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

  // The rows it serves or answers, and its own hand-over; the rows it refuses are added from the table.
  const served = {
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
    // The list marks the project the other methods act on; it makes none when the store holds none.
    listProjects: async () => {
      const { listed } = await readList();
      choose(listed);
      return listed.map(summary);
    },
    getCurrentProject: async () => summary(await activeMetadata()),
    getProjectSnapshot: async () => snapshot(await active()),
    createProject: async (args?: unknown) => {
      // No name gives the standby project; a name that shows nothing gives the editor's unnamed one.
      const name = isRecord(args) && typeof args.name === 'string' ? newProjectName(args.name) : STANDBY_PROJECT_NAME;
      checkProjectName('createProject name', name);
      return summary((await createStored(name)).project.metadata);
    },
    openProject: async (args?: unknown) => {
      const id = isRecord(args) ? args.id : undefined;
      if (typeof id !== 'string' || id === '') throw new ZentuAiInputError('openProject requires a project id.');
      const { listed, others } = await readList();
      const found = listed.find((metadata) => metadata.id === id);
      // A record not in the current format is not one this bridge holds: refused as the projectId
      // of every other method naming it is, as not found, saying what is true of it (the editor
      // upgrades an older one; no upgrade takes a newer one, or one the upgrade cannot read).
      const other = others.get(id);
      if (other) throw new ZentuAiInputError(formatRefusal(id, other), PROJECT_NOT_FOUND_CODE);
      if (!found) throw new ZentuAiInputError(`Project not found: ${id}`, PROJECT_NOT_FOUND_CODE);
      activeProjectId = found.id;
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
  } satisfies Partial<Record<BridgeTopMemberName | 'handOver', unknown>>;
  const bridge: Record<string, unknown> = served;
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
  openDatabase(PROJECTS_DB, { ...PROJECTS_DATABASE, factory: win.indexedDB, lifecycle: windowEvents(win) }).then(closeDatabase, () => {});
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
