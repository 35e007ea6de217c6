import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ProjectStore } from '@/editor/storage/project-store';
import { CURRENT_PROJECT_VERSION, migrations, runStorageMigrations } from '@/editor/storage/migrations/runner';
import type { MigrationProgress, ProjectRecord } from '@/editor/storage/migrations/types';
import { StorageService } from '@/editor/storage/storage-service';

type J = Record<string, any>;

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
});

/** A connection of another document: it keeps the database open when asked to close. */
function openDatabase(name: string, store: string): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(name, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(store, { keyPath: 'id' });
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

const projects = () => new ProjectStore();
const meta = { id: 'p1', name: 'P', createdAt: '2020-01-01T00:00:00.000Z', updatedAt: '2020-01-01T00:00:00.000Z' };

/** A record at `version` with one main scene holding `tracks`. */
function fixture(version: number, tracks: unknown, extra: J = {}): J {
  return {
    id: 'p1',
    metadata: { ...meta, duration: 0 },
    settings: { fps: 30, canvasSize: { width: 1920, height: 1080 }, background: { type: 'color', color: '#000000' } },
    scenes: [{ id: 's1', name: 'Main scene', isMain: true, tracks, bookmarks: [], createdAt: meta.createdAt, updatedAt: meta.updatedAt }],
    currentSceneId: 's1',
    version,
    ...extra,
  };
}
const listOf = (type: string, elements: J[], extra: J = {}) => [{ id: 't1', name: 'T', type, elements, ...extra }];
const recOf = (type: string, elements: J[]) => ({
  overlay: type === 'video' || type === 'audio' ? [] : [{ id: 't1', name: 'T', type, elements }],
  main: { id: 'm', name: 'Main', type: 'video', elements: type === 'video' ? elements : [] },
  audio: type === 'audio' ? [{ id: 't1', name: 'T', type, elements }] : [],
});
const tracksFor = (version: number, type: string, elements: J[]) => (version < 24 ? listOf(type, elements) : recOf(type, elements));
const firstElement = (p: J): J => {
  const tracks = p.scenes[0].tracks;
  const all = Array.isArray(tracks) ? tracks : [...tracks.overlay, tracks.main, ...tracks.audio];
  return all.find((t: J) => t.elements.length > 0).elements[0];
};

async function step(from: number, record: J): Promise<J> {
  const result = await migrations[from].run({ projectId: 'p1', project: record });
  expect(result.skipped, result.reason).toBe(false);
  expect(result.project.version).toBe(from + 1);
  return result.project as J;
}

const withElement = (version: number, type: string, element: J) => fixture(version, tracksFor(version, type, [{ id: 'e1', type, ...element }]));

describe('each step from a fixture of its version', () => {
  it('0 → 1 gives a scene-less record one main scene', async () => {
    const out = await step(0, { id: 'p1', metadata: { ...meta } });
    expect(out.scenes).toHaveLength(1);
    expect(out.scenes[0]).toMatchObject({ name: 'Main scene', isMain: true, tracks: [], bookmarks: [] });
    expect(out.currentSceneId).toBe(out.scenes[0].id);
    expect(out.metadata.updatedAt).not.toBe(meta.updatedAt);
  });

  it('1 → 2 builds metadata and settings from top-level fields and moves legacy bookmarks', async () => {
    const out = await step(1, {
      id: 'p1',
      name: 'Legacy',
      createdAt: new Date(5),
      fps: 25,
      backgroundType: 'blur',
      bookmarks: [1, 2],
      scenes: [{ id: 's1', name: 'A', isMain: true, tracks: [{ id: 'x', type: 'video', elements: [] }], bookmarks: [] }],
    });
    expect(out.metadata).toMatchObject({ id: 'p1', name: 'Legacy', createdAt: new Date(5).toISOString() });
    expect(out.settings).toEqual({ fps: 25, canvasSize: { width: 1920, height: 1080 }, background: { type: 'blur', blurIntensity: 10 }, originalCanvasSize: null });
    expect(out.scenes[0].bookmarks).toEqual([1, 2]);
    expect(out.currentSceneId).toBe('s1');
  });

  it('2 → 3 computes the duration from the main scene', async () => {
    const record = withElement(2, 'video', { startTime: 2, duration: 3 });
    delete record.metadata.duration;
    expect((await step(2, record)).metadata.duration).toBe(5);
  });

  it.each([
    ['normal', '400'],
    [' BOLD ', '700'],
    [600, '600'],
    ['300', '300'],
    ['heavy', 'heavy'],
  ])('3 → 4 font weight %j becomes %j', async (weight, expected) => {
    expect(firstElement(await step(3, withElement(3, 'text', { fontWeight: weight }))).fontWeight).toBe(expected);
  });

  it.each([
    [{ iconName: 'star', color: 'red' }, 'icons:star'],
    [{ stickerId: 'emoji:smile' }, 'emoji:smile'],
    [{ stickerId: 'mdi:home' }, 'icons:mdi:home'],
    [{}, undefined],
  ])('4 → 5 sticker %j gets stickerId %j', async (props, expected) => {
    const el = firstElement(await step(4, withElement(4, 'sticker', props)));
    expect(el.stickerId).toBe(expected);
    expect(el.iconName).toBeUndefined();
    expect(el.color).toBeUndefined();
  });

  it('5 → 6 plain-number bookmarks become records', async () => {
    const record = fixture(5, []);
    record.scenes[0].bookmarks = [1.5, { time: 2 }];
    expect((await step(5, record)).scenes[0].bookmarks).toEqual([{ time: 1.5 }, { time: 2 }]);
  });

  it('6 → 7 text gets a background record', async () => {
    const el = firstElement(await step(6, withElement(6, 'text', { backgroundColor: '#ff0000' })));
    expect(el.background).toEqual({ color: '#ff0000', cornerRadius: 0, paddingX: 8, paddingY: 4, offsetX: 0, offsetY: 0 });
    expect(el.backgroundColor).toBeUndefined();
  });

  it('7 → 8 source duration from trims and duration', async () => {
    expect(firstElement(await step(7, withElement(7, 'video', { duration: 4, trimStart: 1 }))).sourceDuration).toBe(5);
  });

  it.each([
    ['transparent', false],
    ['#fff', true],
  ])('8 → 9 text background %s gets enabled %s', async (color, enabled) => {
    expect(firstElement(await step(8, withElement(8, 'text', { background: { color } }))).background.enabled).toBe(enabled);
  });

  it('9 → 10 changes only the version', async () => {
    const record = withElement(9, 'video', { duration: 1 });
    expect(await step(9, record)).toEqual({ ...record, version: 10 });
  });

  it('10 → 11 splits scale into scaleX/scaleY, values and animation channel', async () => {
    const keyframes = [{ id: 'k', time: 0, value: 2, interpolation: 'linear' }];
    const el = firstElement(
      await step(10, withElement(10, 'video', { transform: { scale: 2 }, animations: { channels: { 'transform.scale': { valueKind: 'number', keyframes } } } })),
    );
    expect(el.transform).toEqual({ scaleX: 2, scaleY: 2 });
    expect(Object.keys(el.animations.channels).sort()).toEqual(['transform.scaleX', 'transform.scaleY']);
  });

  it('11 → 12 merges position x/y channels into one vector channel', async () => {
    const channels = {
      'transform.position.x': { valueKind: 'number', keyframes: [{ id: 'x0', time: 0, value: 0 }, { id: 'x2', time: 2, value: 20 }] },
      'transform.position.y': { valueKind: 'number', keyframes: [{ id: 'y1', time: 1, value: 7, interpolation: 'hold' }, { id: 'y2', time: 2.0005, value: 9 }] },
    };
    const el = firstElement(await step(11, withElement(11, 'video', { transform: { position: { x: 0, y: 3 } }, animations: { channels } })));
    const merged = el.animations.channels['transform.position'];
    expect(merged.valueKind).toBe('vector');
    expect(merged.keyframes.map((k: J) => [k.id, k.value.x, k.value.y, k.interpolation])).toEqual([
      ['x0', 0, 7, 'linear'],
      ['y1', 10, 7, 'hold'],
      ['x2', 20, 9, 'linear'],
    ]);
  });

  it('12 → 13 moves mask feather, inversion and stroke into params', async () => {
    const el = firstElement(await step(12, withElement(12, 'video', { masks: [{ type: 'rect', params: { a: 1 }, feather: 3, stroke: { width: 2 } }] })));
    expect(el.masks[0]).toEqual({ type: 'rect', params: { a: 1, feather: 3, inverted: false, strokeColor: '#ffffff', strokeWidth: 2 } });
  });

  it('13 → 14 turns a split mask position and angle into x and y', async () => {
    const el = firstElement(await step(13, withElement(13, 'video', { masks: [{ type: 'split', params: { position: 0.75, rotation: 90 } }] })));
    expect(el.masks[0].params.x).toBeCloseTo(0, 10);
    expect(el.masks[0].params.y).toBeCloseTo(0.25, 10);
    expect(el.masks[0].params.position).toBeUndefined();
  });

  it('14 → 15 stickers get an intrinsic size', async () => {
    expect(firstElement(await step(14, withElement(14, 'sticker', { intrinsicWidth: 50 })))).toMatchObject({ intrinsicWidth: 200, intrinsicHeight: 200 });
  });

  it('15 → 16 sticker tracks become graphic tracks', async () => {
    expect((await step(15, fixture(15, listOf('sticker', [])))).scenes[0].tracks[0].type).toBe('graphic');
  });

  it('16 → 17 mask params get a stroke alignment', async () => {
    expect(firstElement(await step(16, withElement(16, 'video', { masks: [{ type: 'rect', params: {} }] }))).masks[0].params.strokeAlign).toBe('center');
  });

  it.each([
    [0.5, -6.0206],
    [20, 20],
    [0, -60],
    [Number.POSITIVE_INFINITY, 0],
    ['1', 0],
    [1, 0],
  ])('17 → 18 gain %s becomes %s dB', async (volume, db) => {
    expect(firstElement(await step(17, withElement(17, 'audio', { volume }))).volume).toBeCloseTo(db, 3);
  });

  it('18 → 19 adds the canvas size mode', async () => {
    expect((await step(18, fixture(18, []))).settings).toMatchObject({ canvasSizeMode: 'preset', lastCustomCanvasSize: null });
  });

  it('19 → 20 video source audio defaults on', async () => {
    expect(firstElement(await step(19, withElement(19, 'video', {}))).isSourceAudioEnabled).toBe(true);
  });

  it.each([
    [10, 50],
    [undefined, 50],
    [4, 20],
  ])('20 → 21 blur intensity %s becomes %s', async (blurIntensity, expected) => {
    const record = fixture(20, []);
    record.settings.background = { type: 'blur', blurIntensity };
    expect((await step(20, record)).settings.background.blurIntensity).toBe(expected);
  });

  it('21 → 22 converts path-keyed channels to bindings and channels', async () => {
    const channels = {
      opacity: { valueKind: 'number', keyframes: [{ id: 'a', time: 0, value: 1, interpolation: 'hold' }, { id: 'bad', time: 'x', value: 1 }] },
      color: { valueKind: 'color', keyframes: [{ id: 'c', time: 1, value: '#ffffff' }, { id: 'd', time: 2, value: 'nope' }] },
      'transform.position': { valueKind: 'vector', keyframes: [{ id: 'v', time: 0, value: { x: 1, y: 2 } }] },
      visible: { valueKind: 'discrete', keyframes: [{ id: 'b', time: 0, value: true }] },
    };
    const el = firstElement(await step(21, withElement(21, 'text', { animations: { channels } })));
    expect(el.animations.bindings.opacity).toEqual({ path: 'opacity', kind: 'number', components: { value: 'opacity:value' } });
    expect(el.animations.channels['opacity:value']).toEqual({
      kind: 'scalar',
      keys: [{ id: 'a', time: 0, value: 1, segmentToNext: 'step', tangentMode: 'flat' }],
    });
    expect(el.animations.bindings.color).toMatchObject({ kind: 'color', colorSpace: 'srgb-linear' });
    expect(el.animations.channels['color:r'].keys).toHaveLength(1);
    expect(el.animations.channels['color:a'].keys[0].value).toBe(1);
    expect(el.animations.bindings['transform.position'].kind).toBe('vector2');
    expect(el.animations.channels['transform.position:y'].keys[0].value).toBe(2);
    expect(el.animations.channels['visible:value']).toEqual({ kind: 'discrete', keys: [{ id: 'b', time: 0, value: true }] });

    const empty = firstElement(await step(21, withElement(21, 'text', { animations: { channels: { opacity: { valueKind: 'number', keyframes: [] } } } })));
    expect(empty.animations).toBeUndefined();
  });

  it.each([
    [29.97, { numerator: 30000, denominator: 1001 }],
    [12.5, { numerator: 25, denominator: 2 }],
    [24, { numerator: 24, denominator: 1 }],
    [-3, -3],
  ])('22 → 23 converts seconds to ticks and fps %s to a rate', async (fps, rate) => {
    const record = withElement(22, 'video', { duration: 1.5, startTime: 0.25, animations: { bindings: {}, channels: { 'o:value': { kind: 'scalar', keys: [{ time: 0.5, rightHandle: { dt: 0.1 } }] } } } });
    record.settings.fps = fps;
    record.metadata.duration = 2;
    record.timelineViewState = { playheadTime: 1 };
    record.scenes[0].bookmarks = [{ time: 1, duration: 0.5 }];
    const out = await step(22, record);
    const el = firstElement(out);
    expect([el.duration, el.startTime, out.metadata.duration, out.timelineViewState.playheadTime]).toEqual([180000, 30000, 240000, 120000]);
    expect(el.animations.channels['o:value'].keys[0]).toEqual({ time: 60000, rightHandle: { dt: 12000 } });
    expect(out.scenes[0].bookmarks).toEqual([{ time: 120000, duration: 60000 }]);
    expect(out.settings.fps).toEqual(rate);
  });

  it('23 → 24 splits the track list into main, overlay and audio', async () => {
    const tracks = [
      { id: 'txt', type: 'text', elements: [] },
      { id: 'v1', type: 'video', elements: [] },
      { id: 'v2', type: 'video', isMain: true, elements: [] },
      { id: 'a', type: 'audio', elements: [] },
    ];
    const out = await step(23, fixture(23, tracks));
    expect(out.scenes[0].tracks.main).toEqual({ id: 'v2', type: 'video', elements: [] });
    expect(out.scenes[0].tracks.overlay.map((t: J) => t.id)).toEqual(['txt', 'v1']);
    expect(out.scenes[0].tracks.audio.map((t: J) => t.id)).toEqual(['a']);
    const none = await step(23, fixture(23, [{ id: 'a', type: 'audio', elements: [] }]));
    expect(none.scenes[0].tracks.main).toMatchObject({ name: 'Main', type: 'video', elements: [], muted: false, hidden: false });
  });

  it('24 → 25 splits a vector position binding into two number bindings', async () => {
    const animations = {
      bindings: { 'transform.position': { path: 'transform.position', kind: 'vector2', components: { x: 'transform.position:x', y: 'transform.position:y' } } },
      channels: { 'transform.position:x': { kind: 'scalar', keys: [1] }, 'transform.position:y': { kind: 'scalar', keys: [2] } },
    };
    const el = firstElement(await step(24, withElement(24, 'video', { animations })));
    expect(Object.keys(el.animations.bindings).sort()).toEqual(['transform.positionX', 'transform.positionY']);
    expect(el.animations.channels).toEqual({
      'transform.positionX:value': { kind: 'scalar', keys: [1] },
      'transform.positionY:value': { kind: 'scalar', keys: [2] },
    });
  });

  it('25 → 26 repairs tracks stored under numeric keys', async () => {
    const tracks = { 0: { id: 'v', type: 'video', elements: [] }, 1: { id: 't', type: 'text', elements: [] }, 2: { id: 'a', type: 'audio', elements: [] } };
    const out = await step(25, fixture(25, tracks));
    expect(out.scenes[0].tracks.main.id).toBe('v');
    expect(out.scenes[0].tracks.overlay.map((t: J) => t.id)).toEqual(['t']);
    expect(out.scenes[0].tracks.audio.map((t: J) => t.id)).toEqual(['a']);
  });

  it.each([
    ['not json', []],
    [JSON.stringify([{ id: 'a', x: 1, y: 2, inX: 0, inY: 0, outX: 0, outY: 0, extra: 1 }, { id: 'b', x: 'bad' }]), [{ id: 'a', x: 1, y: 2, inX: 0, inY: 0, outX: 0, outY: 0 }]],
  ])('26 → 27 parses a custom mask path %#', async (path, points) => {
    const el = firstElement(await step(26, withElement(26, 'video', { masks: [{ type: 'custom', params: { path } }] })));
    expect(el.masks[0].params.path).toEqual(points);
  });

  it('27 → 28 rounds tick values', async () => {
    expect(firstElement(await step(27, withElement(27, 'video', { duration: 1000.6, startTime: 3.2 })))).toMatchObject({ duration: 1001, startTime: 3 });
  });

  it('28 → 29 copies element properties into params', async () => {
    const el = firstElement(
      await step(28, withElement(28, 'text', { transform: { position: { x: 1, y: 2 }, scaleX: 1, scaleY: 1, rotate: 5 }, opacity: 0.5, content: 'hi', background: { enabled: true, color: '#000' }, params: { keep: 1 } })),
    );
    expect(el.params).toEqual({
      keep: 1,
      'transform.positionX': 1,
      'transform.positionY': 2,
      'transform.scaleX': 1,
      'transform.scaleY': 1,
      'transform.rotate': 5,
      opacity: 0.5,
      content: 'hi',
      'background.enabled': true,
      'background.color': '#000',
    });
    expect(el.content).toBe('hi');
  });

  it('29 → 30 names each bound channel by its path', async () => {
    const animations = {
      bindings: {
        opacity: { path: 'opacity', kind: 'number', components: { value: 'opacity:value' } },
        color: { path: 'color', kind: 'color', components: { r: 'color:r', g: 'color:g' } },
        lost: { path: 'lost', kind: 'number', components: { value: 'missing' } },
      },
      channels: { 'opacity:value': { kind: 'scalar', keys: [1] }, 'color:r': { kind: 'scalar', keys: [2] }, 'color:g': { kind: 'scalar', keys: [3] } },
    };
    const el = firstElement(await step(29, withElement(29, 'text', { animations })));
    expect(el.animations.opacity).toEqual({ keys: [1] });
    expect(el.animations.color).toEqual({ r: { keys: [2] }, g: { keys: [3] } });
    expect(el.animations.lost).toBeUndefined();
    expect(el.animations.bindings).toEqual(animations.bindings);
  });

  it('30 → 31 renames custom masks to freeform', async () => {
    expect(firstElement(await step(30, withElement(30, 'video', { masks: [{ type: 'custom', params: {} }] }))).masks[0].type).toBe('freeform');
  });
});

describe('skip rules', () => {
  it.each([
    [5, { metadata: { name: 'x' }, version: 5 }, 'no project id'],
    [5, { id: 'p', version: 9 }, 'already v6'],
    [0, { id: 'p', version: 0, scenes: [{}] }, 'already has scenes'],
    [1, { id: 'p', scenes: [{}], version: '20', metadata: {}, settings: {} }, 'already v2'],
    [2, { id: 'p', version: 2, metadata: { duration: 5 } }, 'already v3'],
    [22, { id: 'p', version: 22.5 }, 'not v22'],
  ])('step %s skips %j as %s', async (from, record, reason) => {
    const result = await migrations[from].run({ projectId: null, project: record });
    expect(result).toMatchObject({ skipped: true, reason });
  });
});

describe('runner', () => {
  it('reads the projects while another connection still holds the legacy database, which goes once that closes', async () => {
    vi.resetModules();
    const fresh = await import('@/editor/storage/migrations/runner');
    const legacy = await openDatabase(fresh.LEGACY_META_DB, 'meta');
    await projects().set({ key: 'p1', value: fixture(31, recOf('video', [])) });
    expect(await fresh.runStorageMigrations({ migrations: fresh.migrations, projects: projects() })).toMatchObject({ migratedCount: 0 });
    const names = async () => (await indexedDB.databases()).map((d) => d.name);
    expect(await names()).toContain(fresh.LEGACY_META_DB);
    legacy.close();
    await vi.waitFor(async () => expect(await names()).not.toContain(fresh.LEGACY_META_DB));
  });

  it('brings a version-0 record through all 31 steps to an empty main scene with defaults', async () => {
    await projects().set({ key: 'p0', value: { id: 'p0', metadata: { id: 'p0', name: 'Zero' } } });
    const progress: MigrationProgress[] = [];
    const sleep = vi.fn(async () => {});
    const { migratedCount } = await runStorageMigrations({ migrations, projects: projects(), onProgress: (p) => progress.push(p), sleep });
    expect(migratedCount).toBe(31);
    const out = (await projects().get('p0')) as J;
    expect(out.version).toBe(CURRENT_PROJECT_VERSION);
    expect(out.scenes).toHaveLength(1);
    expect(out.scenes[0].tracks).toMatchObject({ overlay: [], audio: [], main: { name: 'Main', type: 'video', elements: [] } });
    expect(out.settings).toEqual({
      fps: { numerator: 30, denominator: 1 },
      canvasSize: { width: 1920, height: 1080 },
      background: { type: 'color', color: '#000000' },
      originalCanvasSize: null,
      canvasSizeMode: 'preset',
      lastCustomCanvasSize: null,
    });
    expect(out.metadata.duration).toBe(0);
    expect(progress[0]).toEqual({ isMigrating: true, fromVersion: 0, toVersion: 31, projectName: 'Zero' });
    expect(progress.at(-1)).toEqual({ isMigrating: false, fromVersion: null, toVersion: null, projectName: null });
    expect(sleep).toHaveBeenCalledOnce();
    // The result loads as a current project.
    const loaded = await new StorageService({ migrationDisplayMs: 0 }).loadProject({ id: 'p0' });
    expect(loaded?.metadata.name).toBe('Zero');
  });

  it('leaves current records alone and reports nothing', async () => {
    const current = fixture(31, recOf('video', []));
    await projects().set({ key: 'p1', value: current });
    const progress = vi.fn();
    const reads = vi.spyOn(ProjectStore.prototype, 'get');
    expect(await runStorageMigrations({ migrations, projects: projects(), onProgress: progress })).toEqual({ migratedCount: 0, refused: new Map() });
    // Current records are known from their list entries: none is read.
    expect(reads).not.toHaveBeenCalled();
    reads.mockRestore();
    expect(progress).not.toHaveBeenCalled();
    expect(await projects().get('p1')).toEqual(current);
  });

  it('stops a record at a skipping step, leaves it unwritten and notes why on its list entry', async () => {
    const odd = { id: 'p', metadata: { id: 'p', name: 'odd' }, settings: {}, scenes: [{ id: 's' }], version: '20' };
    await projects().set({ key: 'p', value: odd });
    const why = 'the upgrade from version 1 to 2 refused it: already v2';
    expect(await runStorageMigrations({ migrations, projects: projects(), sleep: async () => {} })).toEqual({
      migratedCount: 0,
      refused: new Map([['p', why]]),
    });
    expect(await projects().get('p')).toEqual(odd);
    expect(await projects().entries()).toMatchObject([{ id: 'p', version: '20', format: 1, refused: why }]);
  });

  it('a step that throws on one record leaves it at its version and migrates the others', async () => {
    await projects().set({ key: 'a', value: fixture(30, recOf('video', [])) });
    await projects().set({ key: 'b', value: fixture(30, recOf('video', [])) });
    const throwing = { from: 30, to: 31, run: vi.fn(async ({ project }: { project: ProjectRecord }) => {
      if ((project as J).id === 'a') throw new Error('bad data');
      return { project: { ...project, version: 31 }, skipped: false };
    }) };
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await runStorageMigrations({ migrations: [throwing], projects: projects(), sleep: async () => {} })).toMatchObject({ migratedCount: 1 });
    expect(((await projects().get('a')) as J).version).toBe(30);
    expect(((await projects().get('b')) as J).version).toBe(31);
    expect(error).toHaveBeenCalledWith('Migration v30→v31 failed for project a:', expect.any(Error));
    expect((await projects().entries()).map((e) => [e.id, e.format, e.refused])).toEqual([
      ['a', 30, 'the upgrade from version 30 to 31 failed: bad data'],
      ['b', 31, undefined],
    ]);
    error.mockRestore();
  });

  it('a failed write keeps the legacy timeline databases and the record at its old version', async () => {
    const legacy = await openDatabase('video-editor-timelines-p1', 'timeline');
    await new Promise<void>((resolve) => {
      const tx = legacy.transaction('timeline', 'readwrite');
      tx.objectStore('timeline').put({ id: 'timeline', tracks: [{ id: 'lt', type: 'media', elements: [{ id: 'le', type: 'media', mediaId: 'm1', duration: 2 }] }] });
      tx.oncomplete = () => resolve();
    });
    legacy.close();
    const v1 = { id: 'p1', name: 'Old', scenes: [{ id: 's1', name: 'Main', isMain: true }] };
    await projects().set({ key: 'p1', value: v1 });

    const adapter = projects();
    const realSet = adapter.set.bind(adapter);
    adapter.set = vi.fn().mockRejectedValueOnce(new Error('disk full')).mockImplementation(realSet);
    await expect(runStorageMigrations({ migrations, projects: adapter, sleep: async () => {} })).rejects.toThrow('disk full');
    expect(((await projects().get('p1')) as J).version).toBeUndefined();
    const databases = (await indexedDB.databases()).map((d) => d.name);
    expect(databases).toContain('video-editor-timelines-p1');

    // The next run succeeds, converts the legacy timeline and only then removes its database.
    const { migratedCount } = await runStorageMigrations({ migrations, projects: projects(), sleep: async () => {} });
    expect(migratedCount).toBe(30);
    const out = (await projects().get('p1')) as J;
    expect(out.version).toBe(31);
    expect(out.scenes[0].tracks.main.elements[0]).toMatchObject({ id: 'le', type: 'video', mediaId: 'm1', duration: 240000, sourceDuration: 240000 });
    expect((await indexedDB.databases()).map((d) => d.name)).not.toContain('video-editor-timelines-p1');
  });
});
