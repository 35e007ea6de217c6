// Six pictures pasted into the person's project A while an agent opens project B, over the real
// editor, bridge and storage: the switch waits for the paste (within its bound), and what the paste
// finishes after the switch has waited out its bound lands nowhere, even when it finishes while A is
// still open (never in A after the switch's last save of it). Either way no project holds a clip
// whose medium it does not hold, and B holds none of the pasted files.
import { describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { INTAKE_DROPPED_TEXT } from '@/editor/media/intake';
import { unstoredText } from '@/editor/media/unsaved-media';
import { STORAGE_FULL_TOAST } from '@/editor/storage/storage-failure';
import { handleMediaPaste } from '@/editor/media/paste-media';
import type { StorageService } from '@/editor/storage/storage-service';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import type { TimelineElement } from '@/model/timeline/types';
import { buildStoredEditor } from '../core/stored-editor';
import { until } from '../wait';
import { slowPlatform } from './slow-platform';

const FILES = Array.from({ length: 6 }, (_, i) => new File([`p${i}`], `p${i}.png`, { type: 'image/png' }));

const pasteEvent = (files = FILES) =>
  ({ isTrusted: false, clipboardData: { items: files.map((f) => ({ kind: 'file', type: f.type, getAsFile: () => f })) }, preventDefault: () => {} }) as unknown as ClipboardEvent;

/** A stored project's clips' media ids and its stored media's names. */
async function storedOf(storage: StorageService, id: string) {
  const project = await storage.loadProject({ id });
  const clips = project!.scenes.flatMap((s) => getTracksInDisplayOrder(s.tracks).flatMap((t) => t.elements as ReadonlyArray<TimelineElement>));
  const { assets } = await storage.loadProjectMediaAssets({ projectId: id });
  const held = new Set(assets.map((a) => a.id));
  return {
    media: assets.map((a) => a.name).sort(),
    clips: clips.length,
    clipsWithoutMedium: clips.filter((c) => 'mediaId' in c && !held.has(c.mediaId as string)).length,
  };
}

describe('a paste under way when an agent opens another project', () => {
  it.each([
    ['finishes within the wait: it lands whole in A, then B opens', 'within'],
    ['outlasts the wait: B opens, and the paste lands nowhere, the person told', 'outlasts'],
    ['finishes as the switch that waited it out goes on, A still open: it lands nowhere, the person told', 'as it goes'],
  ])('%s', async (_name, when) => {
    const outlasts = when !== 'within';
    const setup = buildStoredEditor();
    const { editor, lifecycle, storage, toast } = setup;
    const b = await lifecycle.createNewProject({ name: 'B' });
    const a = await lifecycle.createNewProject({ name: 'A' });
    const bridge = createZentuAiBridge({ editor });
    const { platform, loadImage, finish } = slowPlatform();

    const pasting = handleMediaPaste(pasteEvent(), { editor, platform, notify: { error: vi.fn() }, toast: { promise: vi.fn() }, activeElement: () => null, waitForPaint: async () => {} });
    await until(() => loadImage.mock.calls.length > 0, 'the pasted files being processed');
    if (outlasts) lifecycle.gestureWaitMs = 30;
    // The paste's files are processed as the switch begins to leave A (its saves held back).
    if (when === 'as it goes') vi.spyOn(editor.save, 'pause').mockImplementationOnce(function (this: typeof editor.save) {
      finish();
      return Object.getPrototypeOf(this).pause.call(this);
    });
    const opening = bridge.openProject({ id: b });
    if (outlasts) await opening;
    else await new Promise((resolve) => setTimeout(resolve, 30));
    // Within the wait, A is still the open project while its paste is processed.
    expect(editor.project.getActive().metadata.id).toBe(outlasts ? b : a);
    finish();
    await pasting;
    await opening;
    await editor.save.flush();

    expect(editor.project.getActive().metadata.id).toBe(b);
    expect([editor.media.getAssets(), editor.scenes.getActiveScene().tracks.overlay]).toEqual([[], []]);
    expect(await storedOf(storage, b)).toEqual({ media: [], clips: 0, clipsWithoutMedium: 0 });
    const names = FILES.map((f) => f.name);
    expect(await storedOf(storage, a)).toEqual(outlasts ? { media: [], clips: 0, clipsWithoutMedium: 0 } : { media: names, clips: 6, clipsWithoutMedium: 0 });
    expect(toast.error.mock.calls).toEqual(outlasts ? [[INTAKE_DROPPED_TEXT]] : []);
  });
});

describe('pasted files read, their bytes still being stored, when the gate lets a switch by', () => {
  // The gate's wait is over (30 ms) while the six files' bytes are held in the store; they are let
  // through only when the switch asks for them. A is stored, and given up, holding every clip with its
  // medium: never a clip whose medium is not stored.
  it.each([
    ['an agent opens B', 'open'],
    ['the person leaves (退出项目)', 'exit'],
  ])('%s: A is stored with the pasted files whole', async (_name, how) => {
    const { editor, lifecycle, storage } = buildStoredEditor();
    const b = await lifecycle.createNewProject({ name: 'B' });
    const a = await lifecycle.createNewProject({ name: 'A' });
    const bridge = createZentuAiBridge({ editor });
    const { platform, finish } = slowPlatform();
    finish();
    const held: Array<() => void> = [];
    const save = storage.saveMediaAsset.bind(storage);
    vi.spyOn(storage, 'saveMediaAsset').mockImplementation((args) => new Promise<void>((resolve) => held.push(() => resolve(save(args)))));
    const letThrough = () => held.splice(0).forEach((go) => go());
    const asked = editor.interaction.mediaStored.bind(editor.interaction);
    vi.spyOn(editor.interaction, 'mediaStored').mockImplementation(() => (letThrough(), asked()));

    const pasting = handleMediaPaste(pasteEvent(), { editor, platform, notify: { error: vi.fn() }, toast: { promise: vi.fn() }, activeElement: () => null, waitForPaint: async () => {} });
    await until(() => held.length === FILES.length, 'every pasted file being stored');
    lifecycle.gestureWaitMs = 30;
    if (how === 'open') await bridge.openProject({ id: b });
    else await lifecycle.prepareExit();

    const names = FILES.map((f) => f.name);
    expect(await storedOf(storage, a)).toEqual({ media: names, clips: 6, clipsWithoutMedium: 0 });
    letThrough();
    await pasting;
    if (how === 'exit') lifecycle.closeProject();
  });
});

describe('a pasted file undone and redone (its bytes deleted, then stored again) before A is left', () => {
  // The redo's store is held until the switch or 退出项目 asks for the media of A: the switch's last
  // save must come after it, whatever the paste's own intake (ended long ago) says.
  it.each([
    { case: 'an agent opens B after the redo', how: 'open', undoOnly: false, fails: false },
    { case: '退出项目 after the redo', how: 'exit', undoOnly: false, fails: false },
    { case: '退出项目 after the undo alone', how: 'exit', undoOnly: true, fails: false },
    { case: '退出项目 after a redo whose store the disk refuses', how: 'exit', undoOnly: false, fails: true },
  ])('$case: A is stored with the file and its clip whole, or with neither', async ({ how, undoOnly, fails }) => {
    const { editor, lifecycle, storage, editorStorage, toast } = buildStoredEditor();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const b = await lifecycle.createNewProject({ name: 'B' });
    const a = await lifecycle.createNewProject({ name: 'A' });
    const { platform, finish } = slowPlatform();
    finish();
    const [file] = FILES;
    await handleMediaPaste(pasteEvent([file]), { editor, platform, notify: { error: vi.fn() }, toast: { promise: vi.fn() }, activeElement: () => null, waitForPaint: async () => {} });
    expect(await storedOf(storage, a)).toMatchObject({ media: [file.name] });
    const assetId = editor.media.getAssets()[0].id;
    const clipsInEditor = () => getTracksInDisplayOrder(editor.scenes.getActiveScene().tracks).flatMap((t) => t.elements as ReadonlyArray<TimelineElement>).length;

    // From here on every write of the medium's bytes (the undo's deletion, the redo's store) is held;
    // what happened when is noted.
    const events: string[] = [];
    const held: Array<() => void> = [];
    const hold = <T,>(write: () => Promise<T>, what: string) =>
      new Promise<T>((resolve, reject) => held.push(() => write().then((v) => (events.push(what), resolve(v)), reject)));
    const save = editorStorage.saveMediaAsset.bind(editorStorage);
    const quota = Object.assign(new Error('quota exceeded'), { name: 'QuotaExceededError' });
    vi.spyOn(editorStorage, 'saveMediaAsset').mockImplementation((args) => hold(() => (fails ? Promise.reject(quota) : save(args)), 'bytes stored'));
    const remove = editorStorage.deleteMediaAsset.bind(editorStorage);
    vi.spyOn(editorStorage, 'deleteMediaAsset').mockImplementation((args) => hold(() => remove(args), 'bytes deleted'));
    const saveProject = storage.saveProject.bind(storage);
    vi.spyOn(storage, 'saveProject').mockImplementation((args) => {
      const clips = args.project.scenes.flatMap((s) => getTracksInDisplayOrder(s.tracks).flatMap((t) => t.elements as ReadonlyArray<TimelineElement>));
      if (args.project.metadata.id === a) events.push(clips.some((c) => 'mediaId' in c && c.mediaId === assetId) ? 'A saved with the clip' : 'A saved');
      return saveProject(args);
    });
    const asked = editor.interaction.mediaStored.bind(editor.interaction);
    // Held writes go through only while the first ask for A's media waits (the redo's store follows the undo's deletion).
    vi.spyOn(editor.interaction, 'mediaStored').mockImplementationOnce(() => {
      const letThrough = () => held.splice(0).forEach((go) => go());
      letThrough();
      const timer = setInterval(letThrough, 1);
      return asked().finally(() => clearInterval(timer));
    });

    editor.command.undo();
    if (!undoOnly) editor.command.redo();
    const whole = !undoOnly && !fails;
    if (how === 'open') await createZentuAiBridge({ editor }).openProject({ id: b });
    else {
      await lifecycle.prepareExit();
      if (fails) {
        // Taken back out as a first store's failure is: no undo or redo step brings the clip back.
        expect([editor.media.getAssets(), clipsInEditor()]).toEqual([[], 0]);
        expect([editor.command.canUndo(), editor.command.canRedo()]).toEqual([false, false]);
      }
      lifecycle.closeProject();
    }

    // A was left only once the medium's bytes were written (or refused, and it taken back out), and its last save holds what was kept.
    expect(events).toContain(whole ? 'bytes stored' : 'bytes deleted');
    expect(events.filter((e) => e.startsWith('A saved')).at(-1)).toBe(whole ? 'A saved with the clip' : 'A saved');
    expect(await storedOf(storage, a)).toEqual(whole ? { media: [file.name], clips: 1, clipsWithoutMedium: 0 } : { media: [], clips: 0, clipsWithoutMedium: 0 });
    if (whole) expect((await storage.loadMediaAsset({ projectId: a, id: assetId }))?.file?.size).toBe(file.size);
    expect(toast.error.mock.calls).toEqual(fails ? [[unstoredText(file.name), { description: STORAGE_FULL_TOAST }]] : []);
  });
});

describe('a pasted file redone while 退出项目 saves A', () => {
  it('A is stored holding the clip only once the redo has stored its bytes', async () => {
    const { editor, lifecycle, storage, editorStorage } = buildStoredEditor();
    await lifecycle.createNewProject({ name: 'A' });
    const a = editor.project.getActive().metadata.id;
    const { platform, finish } = slowPlatform();
    finish();
    const [file] = FILES;
    await handleMediaPaste(pasteEvent([file]), { editor, platform, notify: { error: vi.fn() }, toast: { promise: vi.fn() }, activeElement: () => null, waitForPaint: async () => {} });
    const assetId = editor.media.getAssets()[0].id;
    editor.command.undo();
    await editor.interaction.mediaStored();
    expect((await storedOf(storage, a)).media).toEqual([]);

    // The redo's store is held until someone asks for A's media; the redo comes in during the first save of A.
    const events: string[] = [];
    const held: Array<() => void> = [];
    const save = editorStorage.saveMediaAsset.bind(editorStorage);
    vi.spyOn(editorStorage, 'saveMediaAsset').mockImplementation(
      (args) => new Promise((resolve, reject) => held.push(() => save(args).then((v) => (events.push('bytes stored'), resolve(v)), reject))),
    );
    const saveProject = storage.saveProject.bind(storage);
    let redone = false;
    vi.spyOn(storage, 'saveProject').mockImplementation((args) => {
      const clips = args.project.scenes.flatMap((s) => getTracksInDisplayOrder(s.tracks).flatMap((t) => t.elements as ReadonlyArray<TimelineElement>));
      if (args.project.metadata.id === a) events.push(clips.some((c) => 'mediaId' in c && c.mediaId === assetId) ? 'A saved with the clip' : 'A saved');
      if (!redone) {
        redone = true;
        editor.command.redo();
      }
      return saveProject(args);
    });
    const asked = editor.interaction.mediaStored.bind(editor.interaction);
    vi.spyOn(editor.interaction, 'mediaStored').mockImplementation(() => {
      held.splice(0).forEach((go) => go());
      return asked();
    });

    await lifecycle.prepareExit();
    lifecycle.closeProject();

    expect(redone).toBe(true);
    expect(events).toContain('bytes stored');
    expect(events.indexOf('A saved with the clip')).toBeGreaterThan(events.indexOf('bytes stored'));
    expect(await storedOf(storage, a)).toEqual({ media: [file.name], clips: 1, clipsWithoutMedium: 0 });
  });
});
