// The one commit of an agent's change around the person's work, over the real editor, bridge and
// storage: what the person pastes, which scene they show and what they undo while an agent's change
// is being stored lands after it, and a store that refuses the change takes back the agent's own
// steps whole (in the scene it was made in) and nothing of the person's; a call whose project is
// left under it names only the media the store holds there; and a call its caller gave up while its
// media were being read, or while its change was being stored, lands nothing.
import { File as NodeFile } from 'node:buffer';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import type { ZentuAiMediaProcessor } from '@/editor/ai-editing/automation/media-processor';
import { HELD_WRITE_DROPPED } from '@/editor/core/held-writes';
import { handleMediaPaste } from '@/editor/media/paste-media';
import type { MediaProcessingPlatform } from '@/editor/media/process-media';
import type { StorageService } from '@/editor/storage/storage-service';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import { leaveWithoutSaving } from '@/ui/shell/editor/exit-project';
import type { TScene } from '@/model/project/types';
import type { TimelineElement } from '@/model/timeline/types';
import { injectStoreFaults, projectRecords } from '../storage/faulty-store';
import { mediaBase64 } from '../automation/helpers';
import { settled, until } from '../wait';
import { buildStoredEditor, type StoredEditorSetup } from './stored-editor';

let faults: ReturnType<typeof injectStoreFaults>;
beforeAll(() => {
  faults = injectStoreFaults();
});
afterAll(() => faults.restore());
beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  faults.heal();
  vi.restoreAllMocks();
});

/** Every video an agent imports reads as 4 s long; a read of a file named in `held` waits for `release`. */
function reader(held: ReadonlySet<string> = new Set()) {
  let release = () => {};
  const released = new Promise<void>((resolve) => (release = resolve));
  const reading: string[] = [];
  const processMedia: ZentuAiMediaProcessor = async ({ file }) => {
    reading.push(file.name);
    if (held.has(file.name)) await released;
    return { name: file.name, type: 'video', file: new NodeFile(['{}'], file.name, { type: file.type }) as unknown as File, url: `blob:${file.name}`, duration: 4 };
  };
  return { processMedia, release, reading };
}

const platform: MediaProcessingPlatform = {
  canStoreFile: async () => ({ canStore: true, reason: 'enough-space', availableBytes: null }),
  createObjectUrl: () => 'blob:pasted',
  revokeObjectUrl: () => {},
  loadImage: async () => ({ width: 100, height: 50, image: {} as CanvasImageSource }),
  renderThumbnail: () => 'data:image/jpeg;t',
  readVideoFile: async () => Promise.reject(new Error('unused')),
  readMediaDuration: async () => 3,
  yieldToEventLoop: async () => {},
};
const pasteEvent = (file: File) =>
  ({ isTrusted: false, clipboardData: { items: [{ kind: 'file', type: file.type, getAsFile: () => file }] }, preventDefault: () => {} }) as unknown as ClipboardEvent;

/**
 * The editor's next save waits for `letStore`: it stores the project once let (or, with
 * `writeFirst`, stores it first and then waits). `wrote` says whether it has stored it yet;
 * `flush` is the editor's own save, held back by nothing.
 */
function holdNextSave(editor: StoredEditorSetup['editor'], { writeFirst = false } = {}) {
  let wrote = false;
  let letStore!: () => void;
  const storing = new Promise<void>((resolve) => (letStore = resolve));
  const flush = editor.save.flush.bind(editor.save);
  vi.spyOn(editor.save, 'flush').mockImplementationOnce(async () => {
    if (writeFirst) await flush();
    wrote = writeFirst;
    await storing;
    if (!writeFirst) await flush();
  });
  return { letStore, flush, wrote: () => wrote };
}

/** A stored project 我的项目 whose main track holds a clip of a.mp4 (2 s), put there through the agent's bridge it comes with. */
async function projectWithClip() {
  const setup = buildStoredEditor();
  const id = await setup.lifecycle.createNewProject({ name: '我的项目' });
  const bridge = createZentuAiBridge({ editor: setup.editor, processMedia: reader().processMedia });
  await bridge.applyProject({ media: [{ id: 'a', name: 'a.mp4', base64: mediaBase64({}) }], timeline: { main: [{ mediaId: 'a', duration: 2 }] } });
  return { ...setup, id, bridge };
}

const clipNames = (scene: Pick<TScene, 'tracks'> | undefined) =>
  scene ? getTracksInDisplayOrder(scene.tracks).flatMap((t) => (t.elements as ReadonlyArray<TimelineElement>).map((e) => e.name)) : [];
const storedMedia = async (storage: StorageService, id: string) => (await storage.loadProjectMediaAssets({ projectId: id })).assets.map((a) => a.name).sort();

describe("a person's paste, scene and undo while an agent's change is being stored, which the store refuses", () => {
  it("lands after the refusal: the agent's change is gone whole, from the scene it was made in too, and the person's work stands", async () => {
    // Scene 1 holds the person's clip of a; scene 2 is empty; the person's last step set the background.
    const { editor, storage, id, bridge } = await projectWithClip();
    const first = editor.scenes.getActiveScene().id;
    const second = editor.scenes.createScene({ name: '第二场景' });
    editor.command.clear();
    const canvas = editor.project.getActive().settings.canvasSize;
    editor.project.updateSettings({ settings: { background: { type: 'color', color: '#112233' } } });
    await editor.save.flush();

    // The agent clears scene 1 for its own clip on another canvas; its store is refused once the person has acted.
    faults.fail('full', projectRecords);
    const { letStore, flush } = holdNextSave(editor);
    const call = bridge
      .applyProject({
        clearTimeline: true,
        media: [{ id: 'b', name: 'b.mp4', base64: mediaBase64({}) }],
        timeline: { main: [{ mediaId: 'b', duration: 4 }] },
        canvasSize: { width: 720, height: 1280 },
      })
      .catch((error: { code?: string }) => error);
    await until(() => editor.interaction.holdsWrites(), "the agent's change being stored");
    expect(clipNames(editor.scenes.getActiveScene())).toEqual(['b.mp4']);

    // Scene 2, then Ctrl+V there, then Ctrl+Z; the pasted picture is ready after that.
    editor.scenes.switchToScene({ sceneId: second });
    const pasting = handleMediaPaste(pasteEvent(new File(['p'], 'p.png', { type: 'image/png' })), {
      editor,
      platform,
      notify: { error: vi.fn() },
      toast: { promise: vi.fn() },
      activeElement: () => null,
      waitForPaint: async () => {},
    });
    editor.command.undo();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect([editor.media.getAssets().map((a) => a.name), editor.project.getActive().settings.background]).toEqual([['a.mp4', 'b.mp4'], { type: 'color', color: '#112233' }]);

    letStore();
    expect(await call).toMatchObject({ code: 'storage_full' });
    await pasting;
    const scenes = () => Object.fromEntries(editor.scenes.getScenes().map((s) => [s.id, clipNames(s)]));
    expect({ shown: editor.scenes.getActiveScene().id, scenes: scenes(), media: editor.media.getAssets().map((a) => a.name).sort() }).toEqual({
      shown: second,
      scenes: { [first]: ['a.mp4'], [second]: ['p.png'] },
      media: ['a.mp4', 'p.png'],
    });
    // The person's undo took back their own last step; the canvas is the pasted picture's, laid on an
    // empty scene, not the agent's.
    expect(editor.project.getActive().settings).toMatchObject({ background: { type: 'color', color: '#000000' }, canvasSize: { width: 100, height: 50 } });
    expect(canvas).not.toEqual({ width: 100, height: 50 });

    // Ctrl+Z from here takes back the paste and then nothing; a redo brings back only the paste.
    editor.command.undo();
    editor.command.undo();
    expect([scenes(), editor.command.canUndo()]).toEqual([{ [first]: ['a.mp4'], [second]: [] }, false]);
    editor.command.redo();
    expect([scenes(), editor.command.canRedo()]).toEqual([{ [first]: ['a.mp4'], [second]: ['p.png'] }, false]);

    // The disk takes writes again: what is stored is the person's, nothing of the agent's.
    faults.heal();
    await flush();
    const record = await storage.loadProject({ id: editor.project.getActive().metadata.id });
    expect(Object.fromEntries(record!.scenes.map((s) => [s.id, clipNames(s)]))).toEqual(scenes());
    expect(await storedMedia(storage, id)).toEqual(['a.mp4', 'p.png']);
  });
});

describe("a drag let go while an agent's change is being stored", () => {
  it('keeps showing where it goes, holds nobody back, outlasts a cancel of its control, and lands as one step of the person\'s over what the refused store leaves', async () => {
    const { editor, bridge } = await projectWithClip();
    editor.command.clear();
    await editor.save.flush();
    const tracks = () => editor.scenes.getActiveScene().tracks;
    const main = () => tracks().main;
    const [clip] = main().elements;

    faults.fail('read-only', projectRecords);
    const { letStore } = holdNextSave(editor);
    const call = bridge.applyTimeline({ timeline: { main: [{ mediaId: clip.mediaId, timelineStart: 10, duration: 1 }] } }).catch((error: { code?: string }) => error);
    await until(() => editor.interaction.holdsWrites(), "the agent's change being stored");

    // The person drags their clip 3 s later and lets go while the store runs.
    const session = editor.interaction.openSession();
    session.preview({ elements: [{ trackId: main().id, elementId: clip.id, patch: { startTime: clip.startTime + 3 * 120_000 } }] });
    expect(session.release()).toBe(true);
    const shown = () => editor.interaction.previewTracks(tracks()).main.elements.map((e) => [e.id === clip.id ? 'a' : 'agent', e.startTime / 120_000]);
    expect([editor.interaction.isActive(), shown()]).toEqual([false, [['a', 3], ['agent', 10]]]);
    expect(main().elements.map((e) => e.startTime / 120_000)).toEqual([0, 10]);
    // Its control goes away meanwhile (a cancel on unmount): what was let go stays let go, and shown.
    session.cancel();
    expect(shown()).toEqual([['a', 3], ['agent', 10]]);

    letStore();
    expect(await call).toMatchObject({ code: 'storage_read_only' });
    expect([main().elements.map((e) => [e.id, e.startTime / 120_000]), shown(), editor.command.mark().length]).toEqual([[[clip.id, 3]], [['a', 3]], 1]);
    editor.command.undo();
    expect(main().elements.map((e) => [e.id, e.startTime / 120_000])).toEqual([[clip.id, 0]]);
  });
});

describe('a project left while an agent imports several files into it', () => {
  it('is named with only the media its store holds, each with its id', async () => {
    const { editor, lifecycle, storage, editorStorage } = buildStoredEditor();
    const id = await lifecycle.createNewProject({ name: 'WFA2' });
    const files = reader(new Set(['v4.mp4']));
    const bridge = createZentuAiBridge({ editor, processMedia: files.processMedia });
    // The fourth copy is not kept by the store, though its write answered.
    const stage = editorStorage.stageMediaAsset.bind(editorStorage);
    vi.spyOn(editorStorage, 'stageMediaAsset').mockImplementation(async (args) => {
      await stage(args);
      if (args.asset.name === 'v4.mp4') await editorStorage.storage.deleteMediaRecord({ projectId: args.projectId, id: args.asset.id });
    });
    const media = ['v1', 'v2', 'v3', 'v4'].map((name) => ({ id: name, name: `${name}.mp4`, base64: mediaBase64({}) }));
    const call = bridge.applyProject({ media, timeline: { main: media.map((m, i) => ({ mediaId: m.id, timelineStart: i * 4 })) } }).catch((error: Error & { code?: string }) => error);
    await until(() => files.reading.includes('v4.mp4'), 'the fourth file being read');
    await lifecycle.createNewProject({ name: '另一个' });
    files.release();

    const left = (await call) as Error & { code?: string };
    const stored = (await storage.loadProjectMediaAssets({ projectId: id })).assets;
    expect(stored.map((a) => a.name).sort()).toEqual(['v1.mp4', 'v2.mp4', 'v3.mp4']);
    expect(left.code).toBe('project_mismatch');
    const named = stored
      .sort((x, y) => x.name!.localeCompare(y.name!))
      .map((a) => `${a.name}（mediaId ${a.id}）`)
      .join('、');
    expect(left.message).toContain(`没有放置任何片段：素材 ${named}已存入项目「WFA2」（id ${id}）`);
    expect(left.message).not.toContain('v4');
  });
});

describe('a call its caller gave up while its media were being read', () => {
  it('lands nothing, and what it stored is deleted', async () => {
    const { editor, lifecycle, storage } = buildStoredEditor();
    const id = await lifecycle.createNewProject({ name: '我的项目' });
    const files = reader(new Set(['slow.mp4']));
    const bridge = createZentuAiBridge({ editor, processMedia: files.processMedia }) as unknown as Record<string, (args: unknown, road: unknown) => Promise<unknown>>;
    const engine = new AbortController();
    const media = [
      { id: 'q', name: 'quick.mp4', base64: mediaBase64({}) },
      { id: 's', name: 'slow.mp4', base64: mediaBase64({}) },
    ];
    const call = bridge.importMedia({ media }, { answerBy: Date.now() + 60_000, signal: engine.signal }).catch((error: { code?: string }) => error);
    await until(() => files.reading.includes('slow.mp4'), 'the second file being read');
    // The engine answered the call's time limit: its signal is aborted while the read goes on.
    engine.abort();
    files.release();
    expect(await call).toMatchObject({ code: 'call_abandoned' });
    await editor.save.flush();
    expect([editor.media.getAssets(), editor.command.canUndo(), await storedMedia(storage, id)]).toEqual([[], false, []]);
  });
});

describe("a call its caller gave up while its change was being stored", () => {
  it('is taken back once its store answers: nothing shown, undoable or stored', async () => {
    const { editor, lifecycle, storage } = buildStoredEditor();
    const id = await lifecycle.createNewProject({ name: '我的项目' });
    const bridge = createZentuAiBridge({ editor, processMedia: reader().processMedia }) as unknown as Record<string, (args: unknown, road: unknown) => Promise<unknown>>;
    await bridge.importMedia({ media: [{ id: 'a', name: 'a.mp4', base64: mediaBase64({}) }] }, { answerBy: Date.now() + 60_000 });
    editor.command.clear();
    await editor.save.flush();

    // The engine answers the call's time limit while its clip is being written to the store.
    const engine = new AbortController();
    const save = storage.saveProject.bind(storage);
    vi.spyOn(storage, 'saveProject').mockImplementationOnce(async (args) => {
      engine.abort();
      return save(args);
    });
    const timeline = { main: [{ mediaId: editor.media.getAssets()[0]!.id, timelineStart: 10, duration: 2 }] };
    const answer = await bridge.applyTimeline({ timeline }, { answerBy: Date.now() + 60_000, signal: engine.signal }).catch((error: { code?: string }) => error);

    expect(answer).toMatchObject({ code: 'call_abandoned' });
    expect([clipNames(editor.scenes.getActiveScene()), editor.command.canUndo(), editor.interaction.holdsWrites()]).toEqual([[], false, false]);
    const record = await storage.loadProject({ id });
    expect([clipNames(record!.scenes[0]), await storedMedia(storage, id)]).toEqual([[], ['a.mp4']]);
  });
});

describe("a project the person leaves without saving while an agent's change is being stored", () => {
  // A clip placed, or a canvas set (a change that places no clip).
  const PLACE = { clip: true, canvas: false } as const;
  it.each([
    ['its clip, before its store wrote it', false, PLACE.clip],
    ['its clip, once its store wrote it', true, PLACE.clip],
    ['its canvas, before its store wrote it', false, PLACE.canvas],
    ['its canvas, once its store wrote it', true, PLACE.canvas],
  ])('%s: the call is told what the store holds there, and the write the person made meanwhile is dropped', async (_when, written, clip) => {
    const { editor, lifecycle, storage, id, bridge } = await projectWithClip();
    editor.command.clear();
    await editor.save.flush();
    const { background, canvasSize: canvas } = editor.project.getActive().settings;

    // The agent's store waits for the test, before or after it writes the project.
    const { letStore, wrote } = holdNextSave(editor, { writeFirst: written });
    const timeline = { main: [{ mediaId: editor.media.getAssets()[0]!.id, timelineStart: 10, duration: 1 }] };
    const call = bridge.applyTimeline(clip ? { timeline } : { canvasSize: { width: 720, height: 1280 } }).catch((error: Error & { code?: string }) => error);
    await until(() => editor.interaction.holdsWrites() && wrote() === written, "the agent's change being stored");

    // The person sets the background (held), then leaves the project without saving.
    const held = editor.interaction.writeSoon(() => editor.project.updateSettings({ settings: { background: { type: 'color', color: '#112233' } } }));
    const heldOutcome = held.then(
      () => 'made',
      (error: Error) => error.message,
    );
    leaveWithoutSaving(lifecycle, () => {});
    letStore();

    const answer = (await call) as Error & { code?: string };

    const project = `项目「我的项目」（id ${id}）`;
    expect([answer.code, answer.message]).toEqual([
      'project_mismatch',
      written
        ? `调用进行中当前项目被切换，本次调用的改动已保存在${project}中。现在打开的是另一个项目；不要原样重试，要继续编辑那个项目请先打开它（projects/open）。`
        : `调用进行中当前项目被切换，本次调用没有在${project}中保存任何内容。现在打开的是另一个项目；要继续，请先打开那个项目（projects/open），再带上 projectId ${id} 原样重试。`,
    ]);
    expect(await settled(heldOutcome)).toBe(true);
    expect(await heldOutcome).toBe(HELD_WRITE_DROPPED);
    expect([editor.project.getActiveOrNull(), editor.interaction.holdsWrites()]).toEqual([null, false]);
    const record = await storage.loadProject({ id });
    expect([clipNames(record!.scenes[0]), record!.settings.background, record!.settings.canvasSize]).toEqual([
      written && clip ? ['a.mp4', 'a.mp4'] : ['a.mp4'],
      background,
      written && !clip ? { width: 720, height: 1280 } : canvas,
    ]);
  });
});

describe("a project the person leaves and deletes while an agent's change is being stored", () => {
  it('is named gone: the call is told nothing of it was kept, and the project is stored nowhere', async () => {
    const { editor, lifecycle, storage, id, bridge } = await projectWithClip();
    await editor.save.flush();

    const { letStore } = holdNextSave(editor);
    const call = bridge.applyTimeline({ canvasSize: { width: 720, height: 1280 } }).catch((error: Error & { code?: string }) => error);
    await until(() => editor.interaction.holdsWrites(), "the agent's change being stored");
    leaveWithoutSaving(lifecycle, () => {});
    await lifecycle.deleteProjects({ ids: [id] });
    letStore();

    const answer = (await call) as Error & { code?: string };
    expect([answer.code, answer.message]).toEqual(['project_mismatch', `项目 ${id} 在调用进行中被关闭并删除：本次调用存入的素材和片段都没有保留。`]);
    expect([await storage.loadProject({ id }), editor.project.getActiveOrNull(), editor.interaction.holdsWrites()]).toEqual([null, null, false]);
  });
});

describe('media an agent imports into a project left while they are being stored, when the store cannot say which it holds', () => {
  it('are named nowhere: the call is told nothing was stored there', async () => {
    const { editor, lifecycle, storage } = buildStoredEditor();
    const id = await lifecycle.createNewProject({ name: '我的项目' });
    const bridge = createZentuAiBridge({ editor, processMedia: reader().processMedia });
    const { letStore } = holdNextSave(editor);
    vi.spyOn(storage, 'storedMediaIds').mockRejectedValue(new DOMException('The database connection is closing.', 'InvalidStateError'));
    const call = bridge.importMedia({ media: [{ id: 'b', name: 'b.mp4', base64: mediaBase64({}) }] }).catch((error: Error & { code?: string }) => error);
    await until(() => editor.interaction.holdsWrites(), "the agent's change being stored");
    leaveWithoutSaving(lifecycle, () => {});
    letStore();

    const answer = (await call) as Error & { code?: string };
    expect([answer.code, answer.message]).toEqual([
      'project_mismatch',
      `调用进行中当前项目被切换，本次调用没有在项目「我的项目」（id ${id}）中保存任何内容。现在打开的是另一个项目；要继续，请先打开那个项目（projects/open），再带上 projectId ${id} 原样重试。`,
    ]);
  });
});

describe("a scene the person shows while an agent's change is being stored, which the store refuses", () => {
  it("stays shown: the agent's steps are taken back in their own scene, behind it", async () => {
    const { editor, bridge } = await projectWithClip();
    const first = editor.scenes.getActiveScene().id;
    const second = editor.scenes.createScene({ name: '第二场景' });
    editor.scenes.switchToScene({ sceneId: first });
    editor.command.clear();
    await editor.save.flush();

    faults.fail('full', projectRecords);
    const { letStore } = holdNextSave(editor);
    const timeline = { main: [{ mediaId: editor.media.getAssets()[0]!.id, timelineStart: 10, duration: 1 }] };
    const call = bridge.applyTimeline({ timeline }).catch((error: { code?: string }) => error);
    await until(() => editor.interaction.holdsWrites(), "the agent's change being stored");
    editor.scenes.switchToScene({ sceneId: second });
    letStore();

    expect(await call).toMatchObject({ code: 'storage_full' });
    const scenes = Object.fromEntries(editor.scenes.getScenes().map((s) => [s.id, clipNames(s)]));
    expect([editor.scenes.getActiveScene().id, scenes]).toEqual([second, { [first]: ['a.mp4'], [second]: [] }]);
  });
});
