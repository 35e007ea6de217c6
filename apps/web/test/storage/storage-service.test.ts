import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { buildNewProject } from '@/model/project/scenes';
import type { TProject } from '@/model/project/types';
import { deleteDatabase, IndexedDBAdapter } from '@/editor/storage/indexeddb-adapter';
import { OPFSAdapter } from '@/editor/storage/opfs-adapter';
import {
  evaluateStorageCapacity,
  formatStorageBytes,
  isStorageQuotaExceededError,
  quotaStatusFromEstimate,
  StorageQuotaExceededError,
} from '@/editor/storage/quota';
import { MALFORMED_PROJECT_WARNING } from '@/editor/storage/records';
import { ProjectFormatError, StorageService } from '@/editor/storage/storage-service';
import { buildElementFromMedia } from '@/model/timeline/builders';
import { engineInternals } from '../engine/load-engine';
import { createFakeOPFS } from './fake-opfs';

const S = 120000;

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
});

function service(opfs = createFakeOPFS(), byReference = false) {
  let n = 0;
  return new StorageService({
    getOPFSRoot: async () => opfs.root,
    createObjectUrl: () => `blob:test/${++n}`,
    migrationDisplayMs: 0,
    storeFilesByReference: () => byReference,
  });
}

function projectWithAudio(): TProject {
  const base = buildNewProject({ name: '项目' });
  const scene = base.scenes[0];
  const audio = buildElementFromMedia({
    mediaId: 'm1',
    mediaType: 'audio',
    name: 'voice',
    duration: 2 * S,
    startTime: 0,
  } as never) as unknown as Record<string, unknown>;
  const track = { id: 't-audio', name: 'Audio', type: 'audio', muted: false, elements: [{ ...audio, buffer: { fake: true } }] };
  return {
    ...base,
    scenes: [{ ...scene, tracks: { ...scene.tracks, audio: [track as never] }, bookmarks: [{ time: 1.4, note: 'n' }] }],
    timelineViewState: { zoomLevel: 2, scrollLeft: 5, playheadTime: 10 },
  };
}

describe('project records', () => {
  it('round-trips a project: scenes, settings, version and view state; drops audio buffers; bookmark ticks whole', async () => {
    const storage = service();
    const project = projectWithAudio();
    await storage.saveProject({ project });
    const loaded = (await storage.loadProject({ id: project.metadata.id }))!;
    expect(loaded.metadata.name).toBe('项目');
    expect(loaded.metadata.createdAt).toBeInstanceOf(Date);
    expect(loaded.metadata.createdAt.getTime()).toBe(project.metadata.createdAt.getTime());
    expect(loaded.settings).toEqual(project.settings);
    expect(loaded.version).toBe(31);
    expect(loaded.timelineViewState).toEqual(project.timelineViewState);
    expect(loaded.currentSceneId).toBe(project.currentSceneId);
    const scene = loaded.scenes[0];
    expect(scene.tracks.main).toEqual(project.scenes[0].tracks.main);
    expect('buffer' in (scene.tracks.audio[0].elements[0] as object)).toBe(false);
    expect(scene.bookmarks).toEqual([{ time: 1, note: 'n' }]);
    const raw = await storage.loadProjectRecord({ id: project.metadata.id });
    expect(raw?.metadata.createdAt).toBe(project.metadata.createdAt.toISOString());
    // Without a stored duration, the main scene's length is written.
    await storage.saveProject({ project: { ...project, metadata: { ...project.metadata, duration: undefined as never } } });
    expect((await storage.loadProjectRecord({ id: project.metadata.id }))?.metadata.duration).toBe(2 * S);
  });

  it('normalises stored bookmarks: plain numbers, typed members kept, anything else dropped', async () => {
    const storage = service();
    const project = buildNewProject({ name: 'b' });
    await storage.saveProject({ project });
    const adapter = new IndexedDBAdapter<Record<string, unknown>>('video-editor-projects', 'projects');
    const raw = (await adapter.get(project.metadata.id))!;
    (raw.scenes as Array<Record<string, unknown>>)[0].bookmarks = [
      12.6,
      { time: 5, note: 7, color: '#fff', duration: 2.2 },
      'x',
      { note: 'no time' },
    ];
    await adapter.set({ key: project.metadata.id, value: raw });
    const loaded = await storage.loadProject({ id: project.metadata.id });
    expect(loaded!.scenes[0].bookmarks).toEqual([{ time: 13 }, { time: 5, color: '#fff', duration: 2 }]);
  });

  it('skips records without metadata in both loads, with the warning, and never deletes them', async () => {
    const storage = service();
    const adapter = new IndexedDBAdapter<Record<string, unknown>>('video-editor-projects', 'projects');
    await adapter.set({ key: 'bad', value: { version: 31, scenes: [{ id: 's' }] } });
    const ok = buildNewProject({ name: 'ok' });
    await storage.saveProject({ project: ok });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await storage.loadProject({ id: 'bad' })).toBeNull();
    expect((await storage.loadAllProjectsMetadata()).map((m) => m.name)).toEqual(['ok']);
    expect(warn.mock.calls.some((c) => c[0] === MALFORMED_PROJECT_WARNING)).toBe(true);
    expect(await adapter.get('bad')).not.toBeNull();
    warn.mockRestore();
  });

  it('lists the stored duration, and the scenes\' length only for a record without one', async () => {
    const storage = service();
    const project = projectWithAudio();
    await storage.saveProject({ project: { ...project, metadata: { ...project.metadata, duration: 7 * S } } });
    expect((await storage.loadAllProjectsMetadata())[0].duration).toBe(7 * S);
    const raw = (await storage.projects.get(project.metadata.id)) as { metadata: Record<string, unknown> };
    delete raw.metadata.duration;
    await storage.projects.set({ key: project.metadata.id, value: raw });
    expect((await storage.loadAllProjectsMetadata())[0].duration).toBe(2 * S);
  });

  it('lists without reading a record, and reads a card picture again only once it changed', async () => {
    const storage = service();
    const pictured = buildNewProject({ name: 'pictured' });
    await storage.saveProject({ project: { ...pictured, metadata: { ...pictured.metadata, thumbnail: 'data:image/png;base64,AAAA' } } });
    await storage.saveProject({ project: buildNewProject({ name: 'plain' }) });
    const records = [vi.spyOn(storage.projects, 'get'), vi.spyOn(storage.projects, 'getAll')];
    const cards = vi.spyOn(storage.projects, 'cards');
    const thumbnails = async (options?: { cards: boolean }) =>
      Object.fromEntries((await storage.loadAllProjectsMetadata(options)).map((m) => [m.name, m.thumbnail]));

    expect(await thumbnails()).toEqual({ pictured: 'data:image/png;base64,AAAA', plain: undefined });
    expect(await thumbnails()).toEqual({ pictured: 'data:image/png;base64,AAAA', plain: undefined });
    expect(await thumbnails({ cards: false })).toEqual({ pictured: undefined, plain: undefined });
    expect(cards.mock.calls.map(([ids]) => ids)).toEqual([[pictured.metadata.id], []]);

    await storage.saveProject({ project: { ...pictured, metadata: { ...pictured.metadata, thumbnail: 'data:image/png;base64,BBBB' } } });
    expect(await thumbnails()).toEqual({ pictured: 'data:image/png;base64,BBBB', plain: undefined });
    expect(cards.mock.calls.at(-1)).toEqual([[pictured.metadata.id]]);
    for (const read of records) expect(read).not.toHaveBeenCalled();
  });

  it('lists projects newest first', async () => {
    const storage = service();
    const names = ['old', 'new', 'mid'];
    const stamps = [1000, 3000, 2000];
    for (let i = 0; i < 3; i += 1) {
      const p = buildNewProject({ name: names[i] });
      await storage.saveProject({ project: { ...p, metadata: { ...p.metadata, updatedAt: new Date(stamps[i]) } } });
    }
    expect((await storage.loadAllProjects()).map((p) => p.metadata.name)).toEqual(['new', 'mid', 'old']);
    expect((await storage.loadAllProjectsMetadata()).map((p) => p.name)).toEqual(['new', 'mid', 'old']);
  });

  it('keeps members other writers stored (the fallback bridge media list) through editor saves', async () => {
    const storage = service();
    const project = buildNewProject({ name: 'shared' });
    await storage.saveProject({ project });
    const adapter = new IndexedDBAdapter<Record<string, unknown>>('video-editor-projects', 'projects');
    const raw = (await adapter.get(project.metadata.id))!;
    const media = [{ id: 'fm1', name: 'clip.mp4', type: 'video', size: 10, duration: 5 * S, source: { type: 'localPath', path: '/a.mp4' } }];
    await adapter.set({ key: project.metadata.id, value: { ...raw, media, metadata: { ...(raw.metadata as object), agentNote: 'x' } } });
    await storage.saveProject({ project: { ...project, metadata: { ...project.metadata, name: 'renamed' } } });
    const after = (await adapter.get(project.metadata.id))!;
    expect(after.media).toEqual(media);
    expect((after.metadata as Record<string, unknown>).agentNote).toBe('x');
    expect((after.metadata as Record<string, unknown>).name).toBe('renamed');
  });

  it('a record id never overrides the key it is stored under', async () => {
    const adapter = new IndexedDBAdapter<Record<string, unknown>>('db-keys', 'things');
    await adapter.set({ key: 'k1', value: { id: 'other', v: 1 } });
    expect(await adapter.list()).toEqual(['k1']);
    expect(await adapter.get('k1')).toEqual({ id: 'k1', v: 1 });
    expect(await adapter.get('other')).toBeNull();
  });

  it.each([
    ['"20"', 'which the editor cannot upgrade to version 31 (the upgrade from version 1 to 2 refused it: already v2): it cannot be opened'],
    ['25.5', 'which the editor cannot upgrade to version 31 (no upgrade step starts at format version 25.5): it cannot be opened'],
    ['32', 'newer than version 31, the newest this version of the app reads: a newer version of the app saved it, and this one cannot open it'],
    ['-1', 'older than version 0, the oldest the editor upgrades from: it cannot be opened'],
  ])('refuses a record at format version %s instead of opening it, saying what is true of it', async (version, why) => {
    const storage = service();
    const p = buildNewProject({ name: 'odd' });
    await storage.saveProject({ project: p });
    const raw = (await storage.projects.get(p.metadata.id))!;
    const odd = { ...raw, version: JSON.parse(version) };
    await storage.projects.set({ key: p.metadata.id, value: odd });
    const opening = storage.loadProject({ id: p.metadata.id });
    await expect(opening).rejects.toBeInstanceOf(ProjectFormatError);
    await expect(opening).rejects.toThrow(`Project ${p.metadata.id} is stored in format version ${version}, ${why}`);
    expect(await storage.projects.get(p.metadata.id)).toEqual(odd);
  });

  it('loads a project written by the engine fallback bridge', async () => {
    const storage = service();
    const fallback = engineInternals().createIndexedDbFallbackBridge({ indexedDB: globalThis.indexedDB }, async () => null);
    const { imported } = await fallback.importMedia([{ id: 'clip', localPath: '/m/a.mp4', durationSeconds: 10 }]);
    const written = await fallback.applyTimeline({ timeline: { main: [{ mediaId: imported[0].mediaId, timelineStart: 1, duration: 2 }] } });
    const id = written.project.project.id;
    const loaded = await storage.loadProject({ id });
    expect(loaded?.metadata).toMatchObject({ id, name: 'AI代理待命项目', duration: 360000 });
    expect(loaded?.scenes[0].tracks.main.elements).toEqual([
      expect.objectContaining({ type: 'video', mediaId: imported[0].mediaId, startTime: 120000, duration: 240000 }),
    ]);
    // The fallback's media list survives an editor save.
    await storage.saveProject({ project: loaded! });
    expect((await storage.loadProjectRecord({ id }))?.media).toEqual([expect.objectContaining({ id: imported[0].mediaId, name: 'a.mp4' })]);
  });
});

describe('media assets', () => {
  const image = () => new File(['<svg xmlns="http://www.w3.org/2000/svg"/>'], 'logo.svg', { type: '' });

  it.each([
    ['writable file system', true, false],
    ['web view without writable handles', false, false],
    ['files stored by reference', true, true],
  ])('round-trips media records and bytes (%s)', async (_label, writable, byReference) => {
    const opfs = createFakeOPFS({ writable });
    const storage = service(opfs, byReference);
    const inDirectory = writable && !byReference;
    const file = new File(['video-bytes'], 'clip.mp4', { type: 'video/mp4', lastModified: 42 });
    const asset = { id: 'a1', name: 'clip.mp4', type: 'video' as const, file, duration: 3.5, fps: 25, width: 640, height: 360, hasAudio: true, thumbnailUrl: 'data:image/jpeg;base64,AA' };
    await storage.saveMediaAsset({ projectId: 'p1', mediaAsset: asset });
    const loaded = await storage.loadMediaAsset({ projectId: 'p1', id: 'a1' });
    expect(loaded).toMatchObject({ id: 'a1', name: 'clip.mp4', type: 'video', duration: 3.5, fps: 25, width: 640, height: 360, hasAudio: true });
    expect(await loaded!.file!.text()).toBe('video-bytes');
    expect(loaded!.url).toMatch(/^blob:test\//);
    const fallback = new IndexedDBAdapter<{ id: string; file: File }>('media-files-p1-fallback', 'files');
    expect((await fallback.list()).length).toBe(inDirectory ? 0 : 1);
    expect(opfs.dirs.get('media-files-p1')?.size ?? 0).toBe(inDirectory ? 1 : 0);
    expect(await storage.getProjectStorageInfo({ projectId: 'p1' })).toEqual({ mediaItems: 1 });
    await storage.deleteMediaAsset({ projectId: 'p1', id: 'a1' });
    expect(await storage.loadMediaAsset({ projectId: 'p1', id: 'a1' })).toBeNull();
    expect(await storage.mediaFiles('p1').list()).toEqual([]);
  });

  it('lists a key held in both the directory and the fallback once', async () => {
    const opfs = createFakeOPFS();
    const adapter = new OPFSAdapter('media-files-x', async () => opfs.root);
    await adapter.set({ key: 'k', value: new File(['1'], 'k') });
    await adapter.fallback.set({ key: 'k', value: { id: 'k', file: new File(['2'], 'k') } });
    await adapter.fallback.set({ key: 'j', value: { id: 'j', file: new File(['3'], 'j') } });
    expect((await adapter.list()).sort()).toEqual(['j', 'k']);
    await adapter.clear();
    expect(await adapter.list()).toEqual([]);
  });

  it('gives an SVG stored without a MIME type an image/svg+xml address', async () => {
    const blobs: Blob[] = [];
    const { root } = createFakeOPFS();
    const storage = new StorageService({
      getOPFSRoot: async () => root,
      createObjectUrl: (blob) => {
        blobs.push(blob);
        return 'blob:x';
      },
    });
    await storage.saveMediaAsset({ projectId: 'p', mediaAsset: { id: 's', name: 'logo.svg', type: 'image', file: image() } });
    await storage.loadMediaAsset({ projectId: 'p', id: 's' });
    expect(blobs.at(-1)!.type).toBe('image/svg+xml');
  });

  it.each([false, true])(
    'leaves no file behind when the record cannot be written, and reports quota problems as its own error (by reference: %s)',
    async (byReference) => {
      const opfs = createFakeOPFS();
      const storage = service(opfs, byReference);
      const set = IndexedDBAdapter.prototype.set;
      const spy = vi.spyOn(IndexedDBAdapter.prototype, 'set').mockImplementation(function (this: IndexedDBAdapter<unknown>, args) {
        if (this.dbName.startsWith('video-editor-media-')) return Promise.reject(Object.assign(new Error('full'), { name: 'QuotaExceededError' }));
        return set.call(this, args);
      });
      const file = new File([new Uint8Array(1536)], 'big.mp4', { type: 'video/mp4' });
      const error = await storage.saveMediaAsset({ projectId: 'p', mediaAsset: { id: 'q', name: 'big.mp4', type: 'video', file } }).catch((e) => e);
      spy.mockRestore();
      expect(error).toBeInstanceOf(StorageQuotaExceededError);
      expect(error.message).toBe('Not enough browser storage to save a 1.5 KB file.');
      expect(error.requiredBytes).toBe(1536);
      expect(opfs.dirs.get('media-files-p')?.size ?? 0).toBe(0);
      expect(await storage.mediaFiles('p').list()).toEqual([]);
    },
  );
});

describe('quota', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [512, '512 B'],
    [1536, '1.5 KB'],
    [1024, '1 KB'],
    [10240, '10 KB'],
    [1048576, '1 MB'],
    [1024 ** 5 * 2, '2048 TB'],
  ])('formats %s bytes as %s', (bytes, text) => {
    expect(formatStorageBytes({ bytes })).toBe(text);
  });

  it('computes headroom and available bytes with the 50 MiB reserve and checks capacity', () => {
    const status = quotaStatusFromEstimate({ quota: 1_000_000_000, usage: 900_000_000 });
    expect(status).toEqual({ quotaBytes: 1e9, usageBytes: 9e8, headroomBytes: 1e8, availableBytes: 1e8 - 52428800 });
    expect(evaluateStorageCapacity({ requiredBytes: 50_000_000, quotaStatus: status })).toEqual({
      canStore: false,
      reason: 'insufficient-space',
      availableBytes: 1e8 - 52428800,
    });
    expect(evaluateStorageCapacity({ requiredBytes: 1000, quotaStatus: status }).reason).toBe('enough-space');
    const unknown = quotaStatusFromEstimate({ quota: -1, usage: 5 });
    expect(unknown.availableBytes).toBeNull();
    expect(evaluateStorageCapacity({ requiredBytes: 1e12, quotaStatus: unknown })).toEqual({ canStore: true, reason: 'estimate-unavailable', availableBytes: null });
    expect(quotaStatusFromEstimate({ quota: 10, usage: 20 }).availableBytes).toBe(0);
  });

  it.each([
    [new StorageQuotaExceededError({ requiredBytes: 1 }), true],
    [Object.assign(new Error('x'), { name: 'QuotaExceededError' }), true],
    [Object.assign(new Error('x'), { name: 'NS_ERROR_DOM_QUOTA_REACHED' }), true],
    [new Error('The QUOTA was hit'), true],
    [new Error('disk broke'), false],
    ['quota', false],
  ])('recognises quota errors (%#)', (error, expected) => {
    expect(isStorageQuotaExceededError({ error })).toBe(expected);
  });
});

describe('database connections', () => {
  it('a page opens each database once, and deleting it closes that connection and lets the next write create it anew', async () => {
    const open = vi.spyOn(globalThis.indexedDB, 'open');
    const storage = service();
    const first = buildNewProject({ name: 'first' });
    await storage.saveProject({ project: first });
    await storage.saveProject({ project: buildNewProject({ name: 'second' }) });
    expect((await storage.loadAllProjectsMetadata()).map((m) => m.name).sort()).toEqual(['first', 'second']);
    const reader = new IndexedDBAdapter<Record<string, unknown>>('video-editor-projects', 'projects');
    expect(await reader.get(first.metadata.id)).not.toBeNull();
    expect(open.mock.calls.filter(([name]) => name === 'video-editor-projects')).toHaveLength(1);

    // The open connection gives way to the deletion instead of blocking it.
    await deleteDatabase({ dbName: 'video-editor-projects' });
    expect(await reader.list()).toEqual([]);
    await storage.saveProject({ project: buildNewProject({ name: 'third' }) });
    expect((await storage.loadAllProjectsMetadata()).map((m) => m.name)).toEqual(['third']);
    open.mockRestore();
  });
});
