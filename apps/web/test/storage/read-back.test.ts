// Acknowledged means what a fresh start reads: a stored medium is read back from where a fresh start
// finds it (inside the desktop shell, from disk through the shell; elsewhere on a connection of its
// own), and a copy the store kept short, or did not keep, is refused with its code and nothing of it
// stays. A storage whose folder takes no new file is refused before anything is written.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { IndexedDBAdapter } from '@/editor/storage/indexeddb-adapter';
import { VOLUME_RESERVE_BYTES } from '@/editor/storage/room';
import { StorageService } from '@/editor/storage/storage-service';
import { buildNewProject } from '@/model/project/scenes';
import { installWindow, ROOMY_VOLUME } from '../automation/helpers';
import { engineInternals } from '../engine/load-engine';
import { createFakeOPFS } from './fake-opfs';
import { injectStoreFaults, projectRecords } from './faulty-store';

let faults: ReturnType<typeof injectStoreFaults>;
beforeAll(() => {
  faults = injectStoreFaults();
});
afterAll(() => faults.restore());
beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
});
afterEach(() => {
  faults.heal();
  faults.cutShort(null);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const BYTES = 'v'.repeat(4096);
const medium = (id = 'm1') => ({ id, name: 'clip.mp4', type: 'video' as const, file: new File([BYTES], 'clip.mp4', { type: 'video/mp4' }) });

/** What the profile's disk holds, as the desktop shell reads it: its room, its folder's state, and what each stored file kept. */
interface Disk {
  freeBytes: number;
  writable: boolean;
  writeError?: string;
  /** Bytes a stored file kept on disk: all of them unless given, null for none (the file is not there). */
  kept?: number | null;
  /** Whether the volume's first look (the check before a write) still finds the folder writable. */
  writableBeforeWrite?: boolean;
  /** The shell's answer for a stored record, given as is in place of what it reads of the disk. */
  answer?: unknown;
}

/**
 * A desktop document over the real storage layer whose shell reads the stored records as a disk
 * holding `disk` would: a record is found where the store holds it, its file as the disk kept it. The
 * page's own read of a stored file answers it whole, as the desktop web view answers one the page
 * still holds.
 */
function desktop(disk: Disk) {
  let volumeReads = 0;
  const volume = () => {
    volumeReads += 1;
    const writable = volumeReads === 1 && disk.writableBeforeWrite !== undefined ? disk.writableBeforeWrite : disk.writable;
    return { ...ROOMY_VOLUME, freeBytes: disk.freeBytes, writable, ...(writable ? {} : { writeError: disk.writeError }) };
  };
  const invoke = async (cmd: string, args?: unknown) => {
    if (cmd !== 'stored_record_files') return null;
    if (disk.answer !== undefined) return disk.answer;
    const { database, key } = args as { database: string; key: string };
    const record = await new IndexedDBAdapter<{ file: File }>(database, 'files').readFresh(key);
    const folder = disk.writable ? { writable: true } : { writable: false, writeError: disk.writeError };
    if (!record) return { found: false, files: [], ...folder };
    const bytes = disk.kept === undefined ? record.file.size : disk.kept;
    return { found: true, files: [{ name: '1.blob', bytes }], ...folder };
  };
  installWindow({ invoke, volume: volume as never });
  return new StorageService({ getOPFSRoot: async () => createFakeOPFS().root, createObjectUrl: () => 'blob:x', migrationDisplayMs: 0 });
}

/** Everything stored of the medium: its bytes' record and its media record. */
async function storedOf(storage: StorageService, id = 'm1') {
  return {
    files: await storage.mediaFiles('p').list(),
    record: (await storage.loadProjectMediaAssets({ projectId: 'p' })).assets.map((a) => a.id),
    asset: await storage.loadMediaAsset({ projectId: 'p', id }),
  };
}

describe('a stored medium read back from disk in the desktop shell', () => {
  it.each([
    {
      what: 'the folder took no new file (an immutable or read-only folder): the copy is not on disk',
      disk: { freeBytes: 1e12, writable: false, writeError: 'EPERM', kept: null, writableBeforeWrite: true },
      refusal: { code: 'storage_read_only' },
    },
    {
      what: 'the copy is not on disk and the folder takes files',
      disk: { freeBytes: 1e12, writable: true, kept: null },
      refusal: { code: 'storage_unavailable', message: expect.stringContaining(`只存下 0 / ${BYTES.length} 字节`) },
    },
    {
      what: 'the disk filled while the copy was made: it kept fewer bytes',
      disk: { freeBytes: 8 * 1024 * 1024 + 100, writable: true, kept: 10 },
      refusal: { code: 'storage_full' },
    },
    {
      what: 'it kept fewer bytes and the disk has one byte too few for the rest',
      disk: { freeBytes: VOLUME_RESERVE_BYTES + BYTES.length - 10 - 1, writable: true, kept: 10 },
      refusal: { code: 'storage_full' },
    },
    {
      what: 'it kept fewer bytes though the rest would just fit on the disk',
      disk: { freeBytes: VOLUME_RESERVE_BYTES + BYTES.length - 10, writable: true, kept: 10 },
      refusal: { code: 'storage_unavailable', message: expect.stringContaining(`只存下 10 / ${BYTES.length} 字节`) },
    },
    {
      what: 'the record holds a second file on disk beside one of the right size',
      disk: {
        freeBytes: 1e12,
        writable: true,
        answer: { found: true, files: [{ name: '1.blob', bytes: BYTES.length }, { name: '2.blob', bytes: BYTES.length }], writable: true },
      },
      refusal: { code: 'storage_unavailable' },
    },
  ])('is refused with its code when $what, and nothing of it stays', async ({ disk, refusal }) => {
    const storage = desktop(disk);
    const error = await storage.saveMediaAsset({ projectId: 'p', mediaAsset: medium() }).catch((e: unknown) => e);
    expect(error).toMatchObject(refusal);
    expect(await storedOf(storage)).toEqual({ files: [], record: [], asset: null });

    // What the disk keeps whole is stored, and a fresh start reads it.
    Object.assign(disk, { writable: true, writableBeforeWrite: undefined, kept: undefined, answer: undefined, freeBytes: 1e12 });
    await storage.saveMediaAsset({ projectId: 'p', mediaAsset: medium() });
    expect(await (await storedOf(storage)).asset?.file?.text()).toBe(BYTES);
  });

  it.each([
    ['no answer (a shell without the command)', null],
    ['a record without its found flag', { files: [{ name: '1.blob', bytes: BYTES.length }], writable: true }],
    ['a file whose size is not a number', { found: true, files: [{ name: '1.blob', bytes: String(BYTES.length) }], writable: true }],
  ])('reads the copy back in the page when the shell gives %s', async (_what, answer) => {
    const storage = desktop({ freeBytes: 1e12, writable: true, answer });
    faults.cutShort(10);
    await expect(storage.saveMediaAsset({ projectId: 'p', mediaAsset: medium() })).rejects.toMatchObject({
      code: 'storage_unavailable',
      message: expect.stringContaining(`只存下 10 / ${BYTES.length} 字节`),
    });
    expect(await storedOf(storage)).toEqual({ files: [], record: [], asset: null });

    faults.cutShort(null);
    await storage.saveMediaAsset({ projectId: 'p', mediaAsset: medium() });
    expect(await (await storedOf(storage)).asset?.file?.text()).toBe(BYTES);
  });

  it('answers a file stored by reference only once the disk holds it whole, and takes it out when not', async () => {
    const disk: Disk = { freeBytes: 1e12, writable: true, kept: 100 };
    const storage = desktop(disk);
    const file = medium().file;
    await expect(storage.mediaFiles('p').storeFile({ key: 'big', file })).rejects.toMatchObject({ code: 'storage_unavailable' });
    expect(await storage.mediaFiles('p').list()).toEqual([]);
    disk.kept = undefined;
    const stored = await storage.mediaFiles('p').storeFile({ key: 'big', file });
    expect(await stored?.text()).toBe(BYTES);
  });
});

describe('a stored medium read back outside the shell', () => {
  it.each([
    ['fewer bytes than it was given', 10],
    ['none of them', 0],
  ])('a store that kept %s is refused as incomplete, and nothing of it stays', async (_what, kept) => {
    installWindow();
    const storage = new StorageService({ getOPFSRoot: async () => null, createObjectUrl: () => 'blob:x', migrationDisplayMs: 0 });
    faults.cutShort(kept);
    const error = await storage.saveMediaAsset({ projectId: 'p', mediaAsset: medium() }).catch((e: unknown) => e);
    expect(error).toMatchObject({ code: 'storage_unavailable', message: expect.stringContaining(`只存下 ${kept} / ${BYTES.length} 字节`) });
    faults.cutShort(null);
    expect(await storedOf(storage)).toEqual({ files: [], record: [], asset: null });
  });
});

describe('a medium written into the file system', () => {
  const opfsStorage = () => {
    installWindow();
    const opfs = createFakeOPFS();
    return { opfs, storage: new StorageService({ getOPFSRoot: async () => opfs.root, createObjectUrl: () => 'blob:x', migrationDisplayMs: 0 }) };
  };
  // Larger than both ends the check compares, so a change at its last byte is seen by the tail alone.
  const LARGE = 'w'.repeat(3 * 64 * 1024 + 17);

  it.each([
    ['its first byte', BYTES, 0],
    ['its last byte, past the first bytes compared', LARGE, -1],
  ])('whose stored copy has the size but not the bytes given (%s changed) is refused, and nothing of it stays', async (_what, text, at) => {
    const { opfs, storage } = opfsStorage();
    const mediaAsset = { ...medium(), file: new File([text], 'clip.mp4', { type: 'video/mp4' }) };
    opfs.changeByteAt(at);
    await expect(storage.saveMediaAsset({ projectId: 'p', mediaAsset })).rejects.toMatchObject({
      code: 'storage_unavailable',
      message: expect.stringContaining('存储的副本与原文件不一致'),
    });
    expect(await storedOf(storage)).toEqual({ files: [], record: [], asset: null });

    opfs.changeByteAt(null);
    await storage.saveMediaAsset({ projectId: 'p', mediaAsset });
    expect(await (await storedOf(storage)).asset?.file?.text()).toBe(text);
  });

  it.each(['write', 'close'] as const)(
    'that the disk refuses as full at its %s is refused storage_full, its writable given up, and nothing of it stays',
    async (at) => {
      const { opfs, storage } = opfsStorage();
      opfs.refuse({ at, error: new DOMException('The quota has been exceeded.', 'QuotaExceededError') });
      await expect(storage.saveMediaAsset({ projectId: 'p', mediaAsset: medium() })).rejects.toMatchObject({ code: 'storage_full' });
      expect(opfs.openWritables()).toBe(0);
      expect(await storedOf(storage)).toEqual({ files: [], record: [], asset: null });

      opfs.refuse(null);
      await storage.saveMediaAsset({ projectId: 'p', mediaAsset: medium() });
      expect(await (await storedOf(storage)).asset?.file?.text()).toBe(BYTES);
    },
  );
});

describe('a storage whose folder takes no new file', () => {
  it.each([
    ['read-only', 'EROFS'],
    ['immutable or not ours', 'EPERM'],
    ['not ours to write', 'EACCES'],
  ])('(%s) refuses every write before anything is written: storage_read_only', async (_what, writeError) => {
    const disk: Disk = { freeBytes: 1e12, writable: true };
    const storage = desktop(disk);
    const project = buildNewProject({ name: '原来的' });
    await storage.saveProject({ project });
    Object.assign(disk, { writable: false, writeError });

    const renamed = { ...project, metadata: { ...project.metadata, name: '改了的' } };
    await expect(storage.saveProject({ project: renamed })).rejects.toMatchObject({ code: 'storage_read_only' });
    await expect(storage.saveMediaAsset({ projectId: 'p', mediaAsset: medium() })).rejects.toMatchObject({ code: 'storage_read_only' });
    expect(faults.failures()).toBe(0);
    expect((await storage.loadProject({ id: project.metadata.id }))?.metadata.name).toBe('原来的');
    expect(await storedOf(storage)).toEqual({ files: [], record: [], asset: null });

    disk.writable = true;
    await storage.saveProject({ project: renamed });
    expect((await storage.loadProject({ id: project.metadata.id }))?.metadata.name).toBe('改了的');
  });

  it("refuses the engine fallback's writes as well, before anything is written", async () => {
    const volume = { ...ROOMY_VOLUME, writable: false, writeError: 'EROFS' };
    const fallback = engineInternals().createIndexedDbFallbackBridge({ indexedDB: globalThis.indexedDB }, async (cmd: string) =>
      cmd === 'storage_volume' ? volume : null,
    );
    await expect(fallback.createProject({ name: '只读时' })).rejects.toMatchObject({ code: 'storage_read_only' });
    expect(await fallback.listProjects()).toEqual([]);
    volume.writable = true;
    await expect(fallback.createProject({ name: '可写时' })).resolves.toMatchObject({ name: '可写时' });
  });

  it('on a full disk lets the write go on (the room checks and the write itself decide)', async () => {
    const storage = desktop({ freeBytes: 1e12, writable: false, writeError: 'ENOSPC' });
    const project = buildNewProject({ name: '满盘' });
    await storage.saveProject({ project });
    expect((await storage.loadProject({ id: project.metadata.id }))?.metadata.name).toBe('满盘');
  });

  it('that the folder turned into while a write ran names the failure read-only, not the browser\'s bare words', async () => {
    const storage = desktop({ freeBytes: 1e12, writable: false, writeError: 'EROFS', writableBeforeWrite: true });
    faults.fail('unnamed', projectRecords);
    await expect(storage.saveProject({ project: buildNewProject({ name: 'x' }) })).rejects.toMatchObject({ code: 'storage_read_only' });
  });
});
