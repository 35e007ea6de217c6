import { IDBFactory } from 'fake-indexeddb';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { StorageService } from '@/editor/storage/storage-service';
import { BLANK_TEXTS } from '../texts/blank-cases';
import { engineInternals } from './load-engine';

const { createIndexedDbFallbackBridge } = engineInternals();

let win: any;
let bridge: any;
const invoke = vi.fn(async (command: string) => (command === 'desktop_info' ? { platform: 'linux' } : null));

beforeEach(() => {
  win = { indexedDB: new IDBFactory(), crypto: globalThis.crypto };
  bridge = createIndexedDbFallbackBridge(win, invoke);
});

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

/** Opens a database as an outside writer does: at whatever version it is, made (at version 1) when missing. */
async function openDb(name: string, store: string): Promise<IDBDatabase> {
  const req = win.indexedDB.open(name);
  req.onupgradeneeded = () => {
    if (!req.result.objectStoreNames.contains(store)) req.result.createObjectStore(store, { keyPath: 'id' });
  };
  return request<IDBDatabase>(req);
}

async function allRecords(): Promise<any[]> {
  const db = await openDb('video-editor-projects', 'projects');
  const records = await request(db.transaction('projects').objectStore('projects').getAll());
  db.close();
  return records;
}

async function putRecords(dbName: string, store: string, records: any[]) {
  const db = await openDb(dbName, store);
  const tx = db.transaction(store, 'readwrite');
  records.forEach((r) => tx.objectStore(store).put(r));
  await new Promise((resolve) => (tx.oncomplete = resolve));
  db.close();
}

describe('fallback project reads and creation', () => {
  it('creates and saves the standby project on an empty store, in the editor format', async () => {
    const current = await bridge.getCurrentProject();
    expect(current).toMatchObject({ name: 'AI代理待命项目', durationSeconds: 0, isCurrent: true, bridgeMode: 'fallback_indexeddb' });
    const [record] = await allRecords();
    expect(record.id).toBe(current.id);
    expect(record.metadata).toMatchObject({ id: current.id, name: 'AI代理待命项目', duration: 0 });
    expect(new Date(record.metadata.createdAt).toISOString()).toBe(record.metadata.createdAt);
    expect(record.version).toBe(31);
    expect(record.media).toEqual([]);
    expect(record.settings).toEqual({
      fps: { numerator: 30, denominator: 1 },
      canvasSize: { width: 1920, height: 1080 },
      canvasSizeMode: 'preset',
      lastCustomCanvasSize: null,
      originalCanvasSize: null,
      background: { type: 'color', color: '#000000' },
    });
    const [scene] = record.scenes;
    expect(record.currentSceneId).toBe(scene.id);
    expect(scene).toMatchObject({ name: 'Main scene', isMain: true, bookmarks: [] });
    expect(scene.tracks.main).toMatchObject({ name: 'Main Track', type: 'video', elements: [], muted: false, hidden: false });
    expect(scene.tracks.audio).toEqual([]);
    expect(scene.tracks.overlay).toEqual([]);
  });

  it('makes one standby project for calls that find the store empty at the same time', async () => {
    const answers = await Promise.all([bridge.getCurrentProject(), bridge.getProjectSnapshot(), bridge.validateProject()]);
    const records = await allRecords();
    expect(records).toHaveLength(1);
    expect([answers[0].id, answers[1].project.id, answers[2].project.project.id]).toEqual([records[0].id, records[0].id, records[0].id]);
  });

  it('lists stored projects newest first, skipping records without metadata, and opens by id', async () => {
    const older = { id: 'a', version: 31, metadata: { id: 'a', name: 'A', duration: 240000, createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' }, scenes: [] };
    const newer = { id: 'b', version: 31, metadata: { id: 'b', name: 'B', duration: 0, createdAt: '2026-02-01T00:00:00.000Z', updatedAt: '2026-02-01T00:00:00.000Z' } };
    await putRecords('video-editor-projects', 'projects', [older, newer, { id: 'broken', name: 'no metadata' }]);
    const list = await bridge.listProjects();
    expect(list.map((p: any) => p.id)).toEqual(['b', 'a']);
    expect(list[1].durationSeconds).toBe(2);

    expect((await bridge.getCurrentProject()).id).toBe('b');
    expect(await bridge.openProject({ id: 'a' })).toMatchObject({ id: 'a', isCurrent: true });
    expect((await bridge.getProjectSnapshot()).project.id).toBe('a');
    await expect(bridge.openProject({ id: 'zz' })).rejects.toMatchObject({ message: 'Project not found: zz', code: 'project_not_found' });
  });

  it('leaves a record of an older format to the editor, as the editor does, and serves the others', async () => {
    const old = { id: 'o', version: 20, metadata: { id: 'o', name: 'Old', createdAt: '2026-03-01T00:00:00.000Z', updatedAt: '2026-03-01T00:00:00.000Z' }, scenes: [] };
    const current = { id: 'c', version: 31, metadata: { id: 'c', name: 'Current', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' }, scenes: [] };
    await putRecords('video-editor-projects', 'projects', [old, current]);
    expect((await bridge.listProjects()).map((p: any) => p.id)).toEqual(['c']);
    // The newest record is the old one; the newest the bridge can read is current.
    expect((await bridge.getCurrentProject()).id).toBe('c');
    await expect(bridge.openProject({ id: 'o' })).rejects.toThrow(
      'Project o is stored in format version 20, which only the editor can upgrade to version 31; open it once the editor has started',
    );
    await bridge.createProject({ name: 'New' });
    expect((await allRecords()).find((r) => r.id === 'o')).toEqual(old);
  });

  it('refuses to open a record of an older format as not found, as the project gate refuses its id, and stays where it was', async () => {
    const old = { id: 'o', version: 20, metadata: { id: 'o', name: 'Old', createdAt: '2026-03-01T00:00:00.000Z', updatedAt: '2026-03-01T00:00:00.000Z' }, scenes: [] };
    const current = { id: 'c', version: 31, metadata: { id: 'c', name: 'Current', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' }, scenes: [] };
    await putRecords('video-editor-projects', 'projects', [old, current]);
    expect((await bridge.getCurrentProject()).id).toBe('c');
    await expect(bridge.openProject({ id: 'o' })).rejects.toMatchObject({
      code: 'project_not_found',
      message: 'Project o is stored in format version 20, which only the editor can upgrade to version 31; open it once the editor has started',
    });
    expect((await bridge.getCurrentProject()).id).toBe('c');
    expect(await allRecords()).toEqual([current, old].sort((a, b) => a.id.localeCompare(b.id)));
  });

  // Version 20 is the older record of the tests above; one whose version is text the editor's run may still take until it has tried.
  const olderThan = 'which only the editor can upgrade to version 31; open it once the editor has started';
  it.each([
    ['32', {}, false, 'newer than version 31, the newest this version of the app reads: a newer version of the app saved it, and this one cannot open it'],
    ['-1', {}, false, 'older than version 0, the oldest the editor upgrades from: it cannot be opened'],
    ['2.5', {}, false, 'which the editor cannot upgrade to version 31 (no upgrade step starts at format version 2.5): it cannot be opened'],
    ['"20"', { settings: {}, scenes: [{ id: 's' }] }, false, olderThan],
    [
      '"20"',
      { settings: {}, scenes: [{ id: 's' }] },
      true,
      'which the editor cannot upgrade to version 31 (the upgrade from version 1 to 2 refused it: already v2): it cannot be opened',
    ],
  ])('leaves out and refuses a record at format version %s (%j, the editor ran: %s), saying what is true of it', async (version, extra, editorRan, why) => {
    const odd = { id: 'o', version: JSON.parse(version), metadata: { id: 'o', name: 'Odd', createdAt: '2026-03-01T00:00:00.000Z', updatedAt: '2026-03-01T00:00:00.000Z' }, ...extra };
    const current = { id: 'c', version: 31, metadata: { id: 'c', name: 'Current', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' }, scenes: [] };
    await putRecords('video-editor-projects', 'projects', [odd, current]);
    if (editorRan) {
      vi.stubGlobal('indexedDB', win.indexedDB);
      await new StorageService({ migrationDisplayMs: 0 }).ensureMigrations();
      vi.unstubAllGlobals();
    }
    expect((await bridge.listProjects()).map((p: any) => p.id)).toEqual(['c']);
    await expect(bridge.openProject({ id: 'o' })).rejects.toMatchObject({ code: 'project_not_found', message: `Project o is stored in format version ${version}, ${why}` });
    expect((await bridge.getCurrentProject()).id).toBe('c');
    expect((await allRecords()).find((r) => r.id === 'o')).toEqual(odd);
  });

  it.each([[{ id: '' }], [{}], [{ id: 7 }], [undefined]])('refuses openProject(%j) as the editor does, before reading or changing anything', async (args) => {
    const created = await bridge.createProject({ name: 'Kept' });
    const before = await allRecords();
    await expect(bridge.openProject(args)).rejects.toMatchObject({ message: 'openProject requires a project id.', code: 'invalid_argument' });
    expect((await bridge.getCurrentProject()).id).toBe(created.id);
    expect(await allRecords()).toEqual(before);
  });

  it('marks in its list the project it acts on: the newest before any choice, then the one opened or made', async () => {
    const a = { id: 'a', version: 31, metadata: { id: 'a', name: 'A', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' }, scenes: [] };
    const b = { id: 'b', version: 31, metadata: { id: 'b', name: 'B', createdAt: '2026-02-01T00:00:00.000Z', updatedAt: '2026-02-01T00:00:00.000Z' }, scenes: [] };
    expect(await bridge.listProjects()).toEqual([]);
    expect(await allRecords()).toEqual([]);
    await putRecords('video-editor-projects', 'projects', [a, b]);
    const current = async () => (await bridge.listProjects()).filter((p: any) => p.isCurrent).map((p: any) => p.id);
    expect(await current()).toEqual(['b']);
    expect((await bridge.getCurrentProject()).id).toBe('b');
    await bridge.openProject({ id: 'a' });
    expect(await current()).toEqual(['a']);
    const made = await bridge.createProject({ name: 'C' });
    expect(await current()).toEqual([made.id]);
  });

  it('createProject saves a named project and makes it current', async () => {
    const created = await bridge.createProject({ name: '旅行 Vlog' });
    expect(created).toMatchObject({ name: '旅行 Vlog', isCurrent: true });
    expect((await bridge.getCurrentProject()).id).toBe(created.id);
    expect((await allRecords()).map((r) => r.metadata.name)).toEqual(['旅行 Vlog']);
  });

  it('createProject gives a name that shows nothing the unnamed project name, and no name the standby one', async () => {
    for (const [, name] of BLANK_TEXTS) expect((await bridge.createProject({ name })).name).toBe('未命名项目');
    expect((await bridge.createProject({})).name).toBe('AI代理待命项目');
    const stored = (await allRecords()).map((r) => r.metadata.name).sort();
    expect(stored).toEqual(['AI代理待命项目', ...BLANK_TEXTS.map(() => '未命名项目')]);
  });

  it('createProject refuses a name no project may take, storing nothing', async () => {
    await expect(bridge.createProject({ name: 'x'.repeat(101) })).rejects.toMatchObject({
      code: 'invalid_argument',
      message: 'createProject name must hold at most 100 characters (got 101)',
    });
    await expect(bridge.createProject({ name: 'a\u0000b' })).rejects.toThrow('createProject name must hold no control character (got U+0000 at character 2)');
    expect(await allRecords()).toEqual([]);
  });
});

describe('fallback media import', () => {
  it('derives type, MIME type and name from the item', async () => {
    const result = await bridge.importMedia({
      media: [
        { id: 't1', url: 'https://cdn.example/music/song.MP3' },
        { id: 't2', url: 'https://cdn.example/music/song.MP3?sig=1' },
        { id: 't3', localPath: 'C:\\clips\\beach.MOV', durationSeconds: 12.5, width: 1920, height: 1080, sizeBytes: 10 },
        { id: 't4', name: 'cover.png', base64: 'AAAA' },
        { id: 't5', type: 'audio' },
      ],
    });
    const byTemp = Object.fromEntries(result.imported.map((r: any) => [r.tempId, r]));
    expect(byTemp.t1).toMatchObject({ type: 'audio', name: 'song.MP3', sourceType: 'url', hasAudio: true });
    // The type comes from the address without its query: still the audio file.
    expect(byTemp.t2).toMatchObject({ type: 'audio', name: 'song.MP3' });
    expect(byTemp.t3).toMatchObject({ type: 'video', name: 'beach.MOV', durationSeconds: 12.5, width: 1920, sizeBytes: 10 });
    expect(byTemp.t3.source).toEqual({ type: 'localPath', path: 'C:\\clips\\beach.MOV' });
    expect(byTemp.t4).toMatchObject({ type: 'image', sourceType: 'base64' });
    expect(result.failed).toEqual([{ tempId: 't5', name: 'media', reason: 'missing media source', code: 'import_failed' }]);
    expect(result.assets[0]).toMatchObject({ externalId: 't1', mediaId: byTemp.t1.mediaId });
    expect(Object.keys(result.assets[0])[0]).toBe('externalId');
    expect(result.idMap).toMatchObject({ t1: byTemp.t1.mediaId, t3: byTemp.t3.mediaId });
    expect(result.bridgeMode).toBe('fallback_indexeddb');

    const [record] = await allRecords();
    const stored = Object.fromEntries(record.media.map((m: any) => [m.id, m]));
    expect(stored[byTemp.t1.mediaId].mimeType).toBe('audio/mpeg');
    expect(stored[byTemp.t2.mediaId].mimeType).toBe('audio/mpeg');
    expect(stored[byTemp.t3.mediaId]).toMatchObject({ mimeType: 'video/quicktime', duration: 1500000 });
    expect(stored[byTemp.t4.mediaId].source).toEqual({ type: 'base64' });
  });
});

describe('fallback media import by path', () => {
  it('records the file the shell finds at a path, and refuses a path naming no file before recording anything', async () => {
    const disk: Record<string, { size: number; modified_ms: number }> = { '/m/a.mp4': { size: 2048, modified_ms: 1_700_000_000_123.5 } };
    const shell = vi.fn(async (command: string, args?: any) => {
      if (command !== 'read_media_file_base64') return null;
      const file = disk[args.path];
      if (!file) throw 'Path does not exist.';
      expect(args).toEqual({ path: args.path, offset: 0, length: 0 });
      return { path: args.path, name: 'a.mp4', mime_type: 'video/mp4', ...file, base64: '', offset: 0, length: 0 };
    });
    const looking = createIndexedDbFallbackBridge(win, shell);
    const { imported } = await looking.importMedia([{ id: 'a', tauriPath: '/m/a.mp4' }]);
    expect(imported[0]).toMatchObject({ sizeBytes: 2048, source: { type: 'tauriPath', path: '/m/a.mp4', size: 2048, modifiedMs: 1_700_000_000_123.5 } });
    const before = await allRecords();
    for (const call of [
      () => looking.importMedia([{ id: 'b', tauriPath: '/m/a.mp4' }, { id: 'gone', tauriPath: '/m/gone.mp4' }]),
      () => looking.applyProject({ media: [{ id: 'gone', tauriPath: '/m/gone.mp4' }], timeline: { main: [{ mediaId: 'gone', duration: 1 }] } }),
    ]) {
      await expect(call()).rejects.toMatchObject({ message: 'media file not found: /m/gone.mp4', code: 'file_not_found' });
      expect(await allRecords()).toEqual(before);
    }
  });
});

describe('fallback timeline writes', () => {
  async function importTenSecondClip() {
    const { imported } = await bridge.importMedia([{ id: 'clip', tauriPath: '/m/a.mp4', durationSeconds: 10 }]);
    return imported[0].mediaId as string;
  }

  it('places a clip with times in ticks and reports unknown media', async () => {
    const mediaId = await importTenSecondClip();
    const songId = (await bridge.importMedia([{ url: 'https://cdn.example/song.mp3?sig=1', durationSeconds: 30 }])).imported[0].mediaId;
    const result = await bridge.applyTimeline({
      timeline: {
        main: [
          { mediaId, timelineStart: 2, sourceStart: 1, sourceEnd: 4, volumeDb: -6, muted: false },
          { mediaId: 'ghost' },
          { mediaId: 'ghost' },
        ],
        // Video media has no place on an audio track, as in the editor.
        audio: [{ mediaId: songId, start: 0, duration: 3 }, { mediaId }],
      },
    });
    expect(result).toMatchObject({ insertedMainCount: 1, insertedAudioCount: 1, missingMediaIds: ['ghost', mediaId] });
    const [record] = await allRecords();
    const tracks = record.scenes[0].tracks;
    expect(tracks.main.elements[0]).toMatchObject({
      type: 'video',
      mediaId,
      startTime: 240000,
      duration: 360000,
      trimStart: 120000,
      trimEnd: 720000,
      sourceDuration: 1200000,
      isSourceAudioEnabled: true,
      params: { volume: -6, muted: false },
    });
    expect(tracks.audio[0]).toMatchObject({ name: 'AI Audio', type: 'audio' });
    expect(tracks.audio[0].elements[0]).toMatchObject({ type: 'audio', duration: 360000 });
    expect(record.metadata.duration).toBe(600000);
    expect(result.project.timeline.main[0]).toMatchObject({ startSeconds: 2, durationSeconds: 3, volumeDb: -6, sourceAudioEnabled: true });
  });

  it('reads clip numbers given as text as the checks do, as the editor does', async () => {
    const mediaId = await importTenSecondClip();
    const result = await bridge.applyTimeline({
      timeline: { main: [{ mediaId, timelineStart: '5', duration: '3', sourceStart: '1', volumeDb: '-6' }] },
    });
    expect(result.project.timeline.main[0]).toMatchObject({ startSeconds: 5, durationSeconds: 3, trimStartSeconds: 1, trimEndSeconds: 6, volumeDb: -6 });
    const [record] = await allRecords();
    expect(record.scenes[0].tracks.main.elements[0]).toMatchObject({ startTime: 600000, duration: 360000, trimStart: 120000, params: { volume: -6 } });
  });

  it('clears, resizes, mutes source audio and sorts by start time', async () => {
    const mediaId = await importTenSecondClip();
    await bridge.applyTimeline({ timeline: { main: [{ mediaId, start: 5 }] } });
    const result = await bridge.applyTimeline({
      clearTimeline: true,
      canvasSize: { width: '1080', height: 1080 },
      muteAllVideoSourceAudio: true,
      timeline: { main: [{ mediaId, start: 4, duration: 1 }, { mediaId, start: 1, duration: 1 }] },
    });
    expect(result.project.timeline.main.map((e: any) => e.startSeconds)).toEqual([1, 4]);
    expect(result.project.timeline.main.every((e: any) => e.sourceAudioEnabled === false)).toBe(true);
    const [record] = await allRecords();
    expect(record.settings).toMatchObject({
      canvasSize: { width: 1080, height: 1080 },
      canvasSizeMode: 'custom',
      lastCustomCanvasSize: { width: 1080, height: 1080 },
    });
  });

  it.each([
    [{ canvasSize: { width: 100000, height: 1e6 } }, 'canvasSize.width must be an even whole number of pixels from 2 to 8192 (got 100000)'],
    [{ canvasSize: { width: 1080, height: 'tall' } }, 'canvasSize.height must be an even whole number of pixels from 2 to 8192 (got "tall")'],
    [{ canvasSize: { width: 1081, height: 1920 } }, 'canvasSize.width must be an even whole number of pixels from 2 to 8192 (got 1081)'],
    [{ timeline: { main: [{ mediaId: 'x', start: 1e12 }] } }, 'timeline.main[0].start must be a finite number of seconds, at most 86400 (24 h) (got 1000000000000)'],
    [{ timeline: { audio: [{ mediaId: 'x', duration: Infinity }] } }, 'timeline.audio[0].duration must be a finite number of seconds, at most 86400 (24 h) (got Infinity)'],
    [{ timeline: { main: [{ mediaId: 'x', volumeDb: 1e12 }] } }, 'timeline.main[0].volumeDb must be a gain in dB from -60 to 20 (got 1000000000000)'],
    [{ timeline: { audio: [{ mediaId: 'x', volume: '1000' }] } }, 'timeline.audio[0].volume must be a gain in dB from -60 to 20 (got "1000")'],
    [{ timeline: 'x' }, 'timeline must be an object with main and audio clip lists (got "x")'],
    [{ timeline: { main: 'x' } }, 'timeline.main must be a list of clips (got "x")'],
    [{ timeline: { audio: [7] } }, 'timeline.audio[0] must be a clip object (got 7)'],
    [{ timeline: { main: [{ mediaId: 'x', sourceStart: 3, sourceEnd: 2 }] } }, 'timeline.main[0].sourceEnd must lie after its sourceStart, 3 s (got 2)'],
  ])('refuses %o before any change, through applyTimeline and applyProject alike', async (input, message) => {
    const mediaId = await importTenSecondClip();
    await bridge.applyTimeline({ canvasSize: { width: 720, height: 1280 }, timeline: { main: [{ mediaId }] } });
    const before = await allRecords();
    const refusal = { message: expect.stringContaining(message), code: 'invalid_argument' };
    await expect(bridge.applyTimeline({ timeline: { main: [{ mediaId }] }, ...input })).rejects.toMatchObject(refusal);
    await expect(bridge.applyProject({ media: [{ id: 'tmp', localPath: '/m/b.mp4' }], ...input })).rejects.toMatchObject(refusal);
    expect(await allRecords()).toEqual(before);
  });

  it.each([
    ['importMedia', { media: 'a.mp4' }, 'importMedia media must be a list of media items (got "a.mp4")'],
    ['importMedia', 'a.mp4', 'importMedia takes an object with a media list, or the list itself (got "a.mp4")'],
    ['applyProject', { media: 'a.mp4' }, 'applyProject media must be a list of media items (got "a.mp4")'],
    ['applyProject', 'a.mp4', 'applyProject takes an object of named arguments (got "a.mp4")'],
    ['applyTimeline', ['x'], 'applyTimeline takes an object of named arguments (got ["x"])'],
  ])('%s refuses %j before any change', async (method, args, message) => {
    await importTenSecondClip();
    const before = await allRecords();
    await expect(bridge[method](args)).rejects.toMatchObject({ message, code: 'invalid_argument' });
    expect(await allRecords()).toEqual(before);
  });

  it('refuses a clip starting at or past its medium\'s known length, with the media list as it was', async () => {
    const mediaId = await importTenSecondClip();
    const [record] = await allRecords();
    // The editor's own record of a medium (read from its file) knows its length better than the clip
    // that uses it; a medium only a clip knows has no known length.
    await putRecords(`video-editor-media-${record.id}`, 'media-metadata', [{ id: 'editor-media', name: 'e.mp4', type: 'video', duration: 6 }]);
    const clip = (id: string, seconds: number) => ({ id: `e-${id}`, type: 'video', mediaId: id, startTime: 0, duration: 120000, trimStart: 0, trimEnd: 0, sourceDuration: seconds * 120000, params: {} });
    record.scenes[0].tracks.main.elements = [clip('editor-media', 20), clip('implied', 2)];
    await putRecords('video-editor-projects', 'projects', [record]);
    const before = await allRecords();
    const refused = (message: string) => ({ message, code: 'invalid_argument' });
    await expect(bridge.applyTimeline({ timeline: { main: [{ mediaId, sourceStart: 10, duration: 1 }] } })).rejects.toMatchObject(
      refused('timeline.main[0].sourceStart must lie before the end of media "a.mp4" at 10 s (got 10)'),
    );
    await expect(bridge.applyTimeline({ timeline: { main: [{ mediaId: 'editor-media', sourceStart: 7, duration: 1 }] } })).rejects.toMatchObject(
      refused('timeline.main[0].sourceStart must lie before the end of media "editor-media" at 6 s (got 7)'),
    );
    await expect(
      bridge.applyProject({ media: [{ id: 'song', tauriPath: '/m/song.mp3', durationSeconds: 12 }], timeline: { audio: [{ mediaId: 'song', sourceStart: 20, duration: 1 }] } }),
    ).rejects.toMatchObject(refused('timeline.audio[0].sourceStart must lie before the end of media "song.mp3" at 12 s (got 20)'));
    // A medium only a clip knows has no known length: a start inside it is refused as well.
    await expect(bridge.applyTimeline({ timeline: { main: [{ mediaId: 'implied', sourceStart: 5, duration: 1 }] } })).rejects.toMatchObject({
      message: expect.stringContaining('timeline.main[0].sourceStart must be 0 while the length of media "implied" is not known yet (got 5)'),
      code: 'invalid_argument',
    });
    expect(await allRecords()).toEqual(before);
  });

  it('gives clips of media imported without a length the source length they ask for', async () => {
    const result = await bridge.applyProject({
      media: [{ id: 'a', tauriPath: '/m/a.mp4' }, { id: 's', tauriPath: '/m/s.wav' }],
      timeline: { main: [{ mediaId: 'a', duration: 2.5 }, { mediaId: 'a', sourceStart: 0, sourceEnd: 3, start: 2.5 }], audio: [{ mediaId: 's', duration: 4.5 }] },
    });
    expect(result.timeline).toMatchObject({ insertedMainCount: 2, insertedAudioCount: 1, missingMediaIds: [], skippedClips: [] });
    const [record] = await allRecords();
    const [first, second] = record.scenes[0].tracks.main.elements;
    expect([first.duration, first.trimStart, first.trimEnd, first.sourceDuration]).toEqual([300000, 0, 0, 300000]);
    expect([second.duration, second.trimStart, second.trimEnd, second.sourceDuration]).toEqual([360000, 0, 0, 360000]);
    expect(record.scenes[0].tracks.audio[0].elements[0]).toMatchObject({ duration: 540000, sourceDuration: 540000 });
    // Without a duration the clip would last 0 s: refused, naming it, and nothing is written.
    const before = await allRecords();
    await expect(bridge.applyTimeline({ timeline: { main: [{ mediaId: result.media.idMap.a }] } })).rejects.toMatchObject({
      message: expect.stringContaining('timeline.main[0] (media '),
      code: 'invalid_argument',
    });
    expect(await allRecords()).toEqual(before);
  });

  it('applyProject places media through the import ids', async () => {
    const result = await bridge.applyProject({
      media: [{ id: 'tmp-1', localPath: '/m/intro.mp4', durationSeconds: 4 }],
      timeline: { main: [{ mediaId: 'tmp-1', start: 0 }], audio: [] },
    });
    const mediaId = result.media.idMap['tmp-1'];
    expect(result.timeline.insertedMainCount).toBe(1);
    expect(result.project.timeline.main[0].mediaId).toBe(mediaId);
    expect(result.captionTrackId).toBeNull();
    expect(result.project.media[0]).toMatchObject({ id: mediaId, sourceType: 'localPath', durationSeconds: 4 });
  });
});

describe('fallback captions and unread lengths', () => {
  const timeline = { main: [{ mediaId: 'tmp', duration: 2 }] };

  it.each([
    ['captions', { captions: [{ text: '第一句', duration: 1 }] }],
    ['srtText', { srtText: '1\n00:00:00,000 --> 00:00:01,000\n第一句\n' }],
    ['captions and srtText', { captions: [{ text: '\u2800', duration: 1 }], srtText: '第一句' }],
  ])('applyProject refuses %s before reading or writing anything', async (named, input) => {
    await bridge.createProject({ name: '字幕' });
    const before = await allRecords();
    await expect(bridge.applyProject({ media: [{ id: 'tmp', tauriPath: '/m/a.mp4', durationSeconds: 4 }], timeline, ...input })).rejects.toMatchObject({
      code: 'invalid_argument',
      message: expect.stringContaining(`applyProject ${named} cannot be stored while the editor has not started`),
    });
    expect(await allRecords()).toEqual(before);
  });

  it('applyProject with no captions asked (an empty list, subtitle text that shows nothing) writes the rest with no caption track', async () => {
    for (const [, srtText] of BLANK_TEXTS) {
      const result = await bridge.applyProject({ media: [{ id: 'tmp', tauriPath: '/m/a.mp4', durationSeconds: 4 }], timeline, captions: [], srtText, clearTimeline: true });
      expect(result).toMatchObject({ captionTrackId: null, timeline: { insertedMainCount: 1 } });
    }
    const [record] = await allRecords();
    expect(record.scenes[0].tracks.overlay).toEqual([]);
    expect(record.media).toHaveLength(BLANK_TEXTS.length);
  });

  it('refuses a start inside media kept by reference whose length it has not read, and places it from 0 or with a given length', async () => {
    await bridge.importMedia([{ id: 'old', tauriPath: '/m/old.wav' }]);
    const oldId = (await allRecords())[0].media[0].id;
    const before = await allRecords();
    const unknown = (at: string, name: string, got: number) => ({
      code: 'invalid_argument',
      message: expect.stringContaining(`${at}.sourceStart must be 0 while the length of media "${name}" is not known yet (got ${got})`),
    });
    await expect(bridge.applyProject({ media: [{ id: 'a', tauriPath: '/m/a.mp4' }], timeline: { main: [{ mediaId: 'a', sourceStart: 2, duration: 1 }] } })).rejects.toMatchObject(
      unknown('timeline.main[0]', 'a.mp4', 2),
    );
    await expect(bridge.applyTimeline({ timeline: { audio: [{ mediaId: oldId, duration: 1 }, { mediaId: oldId, sourceStart: 0.5, duration: 1 }] } })).rejects.toMatchObject(
      unknown('timeline.audio[1]', 'old.wav', 0.5),
    );
    expect(await allRecords()).toEqual(before);

    const placed = await bridge.applyProject({
      media: [{ id: 'a', tauriPath: '/m/a.mp4' }, { id: 'b', tauriPath: '/m/b.mp4', durationSeconds: 10 }],
      timeline: { main: [{ mediaId: 'a', sourceStart: 0, duration: 1 }, { mediaId: 'b', sourceStart: 2, duration: 1, start: 1 }], audio: [{ mediaId: oldId, duration: 1 }] },
    });
    expect(placed.timeline).toMatchObject({ insertedMainCount: 2, insertedAudioCount: 1 });
    const [record] = await allRecords();
    expect(record.scenes[0].tracks.main.elements.map((e: any) => e.trimStart)).toEqual([0, 240000]);
  });
});

describe('fallback validation and reduced methods', () => {
  it('reports media that the project does not hold', async () => {
    const created = await bridge.createProject({ name: 'v' });
    // A validation writes nothing: no media database is made for the project. A web view leaves an
    // empty database behind any open of one that does not exist, even one whose making is called
    // off, so the absent database is not opened at all.
    const open = vi.spyOn(win.indexedDB, 'open');
    expect(await bridge.validateProject()).toMatchObject({ ok: true, errors: [] });
    expect((await win.indexedDB.databases()).map((d: IDBDatabaseInfo) => d.name)).toEqual(['video-editor-projects']);
    expect(open.mock.calls.map(([name]) => name)).not.toContain(`video-editor-media-${created.id}`);
    open.mockRestore();

    const [record] = await allRecords();
    record.scenes[0].tracks.main.elements = [
      { id: 'e1', type: 'video', mediaId: 'editor-media', startTime: 0, duration: 120000, params: {} },
      { id: 'e2', type: 'video', mediaId: 'gone', startTime: 0, duration: 120000, params: {} },
      { id: 'e3', type: 'text', startTime: 0, duration: 120000, params: {} },
    ];
    record.scenes[0].tracks.overlay = [
      { id: 'ov', type: 'video', name: 'Overlay', elements: [{ id: 'e4', type: 'video', mediaId: 'gone-overlay', startTime: 0, duration: 120000, params: {} }] },
    ];
    await putRecords('video-editor-projects', 'projects', [record]);
    await putRecords(`video-editor-media-${created.id}`, 'media-metadata', [{ id: 'editor-media', name: 'a.mp4', type: 'video' }]);

    const result = await bridge.validateProject();
    expect(result).toMatchObject({
      ok: false,
      errors: ['Missing media IDs: gone, gone-overlay'],
      warnings: ['fallback_indexeddb validation is structural only'],
      bridgeMode: 'fallback_indexeddb',
    });
  });

  it('rejects what needs the full editor with the text native callers recognise', async () => {
    const text = (m: string) =>
      `${m} requires the full frontend zentuAI bridge; fallback_indexeddb supports project reads, lightweight media_import, and basic timeline writes only.`;
    await expect(bridge.exportProject({})).rejects.toThrow(text('exportProject'));
    await expect(bridge.localMedia.listFolder('/x')).rejects.toThrow(text('localMedia.listFolder'));
    await expect(bridge.applyBgm({})).rejects.toThrow(text('applyBgm'));
    expect(bridge.player.getState()).toEqual({ playing: false, timeSeconds: 0, bridgeMode: 'fallback_indexeddb' });
    expect(await bridge.localMedia.desktopInfo()).toEqual({ platform: 'linux' });
    expect(await bridge.getMorviCloudSession()).toBeNull();
    expect(bridge.getCapabilities().methods).toContain('applyProject');
  });
});
