// Agent writes taken by the engine's call scheduler through the document's front onto the real
// bridge, editor and storage, bound to the project and planned against the room as they stood when
// the page took them: a person's switch or trim while a write waits in the queue gets nothing of it,
// an agent's own create carries the writes sent behind it into the new project (behind one that
// opened nothing, they are refused and land nowhere, unless they name their project; behind an open
// of the project it was taken in, the person's edits since it was taken are still room taken), an agent's
// own clips placed meanwhile take no room from it, and another agent's switch ahead of it binds it to
// nothing: it stays bound to the project its own agent had open, and is refused when that is left.
// The scheduler's own answers as it takes a call, the writes it skips once their caller gave them up,
// and its report of the running write are checked on the same page.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { createBridgeFront } from '@/editor/ai-editing/automation/bridge-front';
import { announceProject, forgetClosedProject } from '@/editor/ai-editing/automation/bridge-window';
import { CallArrival, noteArrival } from '@/editor/ai-editing/automation/call-arrival';
import { createCallScheduler, type TakenCall } from '@/editor/ai-editing/automation/call-scheduler';
import { currentProjectSummary } from '@/editor/ai-editing/automation/snapshot';
import { ROOM_TAKEN_CODE } from '@/editor/ai-editing/automation/room';
import { PROJECT_MISMATCH_CODE } from '@/editor/core/interaction';
import type { EditorCore } from '@/editor/core/editor-core';
import type { TProject } from '@/model/project/types';
import { S, setTracks, tracksOf, video, VIDEO_ASSET } from '../core/fixtures';
import { buildStoredEditor } from '../core/stored-editor';
import { fixtureProcessor, installWindow, mediaBase64, until } from './helpers';

afterEach(() => vi.unstubAllGlobals());

type Answer = { ok: boolean; value: any };

/**
 * The person's project "我的项目", open and holding the video medium, with the page's bridge attached
 * to the document's front and the engine's scheduler taking calls through it. An import's reading
 * waits until `releaseImport` (its write runs meanwhile). Without `front`, the page published its
 * bridge alone: the engine calls it directly and cannot tell which project is open.
 */
async function scheduledPage({ front: published = true } = {}) {
  installWindow();
  vi.stubGlobal('fetch', vi.fn(async () => new Response('{}', { status: 503 })));
  const setup = buildStoredEditor();
  const { editor } = setup;
  const id = await setup.lifecycle.createNewProject({ name: '我的项目' });
  editor.media.setAssets({ assets: [VIDEO_ASSET] });
  let releaseImport!: () => void;
  const importHeld = new Promise<void>((resolve) => (releaseImport = resolve));
  let importing = false;
  const bridge = createZentuAiBridge({
    editor,
    processMedia: async (input) => {
      importing = true;
      await importHeld;
      return fixtureProcessor(input);
    },
  });
  const front = createBridgeFront({});
  await front.attachEditor({ load: async () => bridge, on: () => () => {} }).load();
  // As the runtime does once the editor is attached: the front then names the open project, and
  // none once the person closed it.
  announceProject(currentProjectSummary(editor));
  forgetClosedProject(editor);

  const answers = new Map<string, Answer>();
  const started = new Set<string>();
  const scheduler = createCallScheduler({
    waitForBridge: async () => (published ? front.bridge : bridge),
    front: () => (published ? front : null),
    limit: (running) => Promise.resolve(running),
    waiting: () => {},
    running: (call: TakenCall) => void started.add(call.call_id),
    answer: async (call: TakenCall, value: unknown) => void answers.set(call.call_id, { ok: true, value }),
    fail: async (call: TakenCall, value: unknown) => void answers.set(call.call_id, { ok: false, value }),
    answerItself: async () => {},
    warn: () => {},
    ...(published ? { currentProject: () => front.state().projectId } : {}),
  });
  let n = 0;
  /** Takes a call of `caller` (by default the one agent of these tests). */
  const take = (method: string, args?: unknown, caller = 'mcp:1') => {
    const call_id = `call_${++n}`;
    scheduler.take({ call_id, method, args, caller });
    return call_id;
  };
  /** Takes a call as the desktop sent it, its caller named by any value or not at all. */
  const takeAs = ({ call_id = `call_${++n}`, ...call }: Omit<TakenCall, 'call_id' | 'caller'> & { call_id?: string; caller?: unknown }) => {
    scheduler.take({ ...call, call_id } as TakenCall);
    return call_id;
  };
  const answerOf = async (callId: string) => {
    await until(() => answers.has(callId), `the answer to ${callId}`);
    return answers.get(callId)!;
  };
  return {
    ...setup,
    id,
    take,
    takeAs,
    cancel: (callId: string) => scheduler.cancel(callId),
    runningCall: () => scheduler.runningCall(),
    hasStarted: (callId: string) => started.has(callId),
    answers,
    answerOf,
    releaseImport,
    isImporting: () => importing,
  };
}

const clipAt = (start: number, duration = 2) => ({ timeline: { main: [{ mediaId: VIDEO_ASSET.id, timelineStart: start, duration }] } });
const importOne = { media: [{ id: 'tmp', name: 'clip.mp4', base64: mediaBase64({ duration: 10, width: 640, height: 360, hasAudio: true }) }] };
const mainOf = (tracks: { main: { elements: ReadonlyArray<{ id: string; startTime: number; duration: number }> } }) =>
  tracks.main.elements.map((e) => [e.startTime / S, e.duration / S]);
const storedMain = (project: TProject | null) => (project ? mainOf(project.scenes[0].tracks) : null);

/** The person's trim of a's end out to 5 s, pressed, moved and released as one gesture. */
function trimATo5s(editor: EditorCore): void {
  const trim = editor.interaction.openSession({ kind: 'gesture' });
  trim.preview({ elements: [{ trackId: tracksOf(editor).main.id, elementId: 'a', patch: { duration: 5 * S } }] });
  trim.release();
}

describe('a write queued behind another', () => {
  it("is refused when the person opened another project while it waited, and nothing of it lands there; reads go on beside it", async () => {
    const page = await scheduledPage();
    const { editor, lifecycle, storage, id } = page;
    const importing = page.take('importMedia', importOne);
    const placing = page.take('applyTimeline', clipAt(0));
    const current = page.take('getCurrentProject');
    await until(page.isImporting, 'the import reading its medium');
    // A read taken beside the writes answers at once, with the project open.
    expect(await page.answerOf(current)).toMatchObject({ ok: true, value: { id } });
    expect(page.answers.has(placing)).toBe(false);

    // The person opens a project of their own holding the same medium.
    const other = await lifecycle.createNewProject({ name: '另一个项目' });
    editor.media.setAssets({ assets: [VIDEO_ASSET] });
    const snapshot = page.take('getProjectSnapshot');
    page.releaseImport();

    const refused = await page.answerOf(placing);
    expect(refused.ok).toBe(false);
    expect(refused.value.code).toBe(PROJECT_MISMATCH_CODE);
    expect(refused.value.message).toBe(
      `applyTimeline: project ${id} ("我的项目") is no longer open (project ${other} is), so it was not run. ` +
        `Nothing of the call was stored in project ${id} ("我的项目"). Nothing was stored in project ${other}.`,
    );
    expect((await page.answerOf(importing)).value.code).toBe(PROJECT_MISMATCH_CODE);
    // A read is bound to no project: taken after the switch, it reads the person's.
    expect((await page.answerOf(snapshot)).value.project.id).toBe(other);

    expect([editor.project.getActive().metadata.id, mainOf(tracksOf(editor))]).toEqual([other, []]);
    await editor.save.flush();
    expect(storedMain(await storage.loadProject({ id: other }))).toEqual([]);
    expect(storedMain(await storage.loadProject({ id }))).toEqual([]);
  });

  it.each([false, true])("is refused with room_taken when the person trimmed into its span while it waited, and changes nothing (naming the open project: %s)", async (named) => {
    const page = await scheduledPage();
    const { editor } = page;
    setTracks(editor, { main: [video('a', 0, 2, { sourceDuration: 30 * S })] });
    const importing = page.take('importMedia', importOne);
    const placing = page.take('applyTimeline', named ? { ...clipAt(4), projectId: page.id } : clipAt(4));
    await until(page.isImporting, 'the import reading its medium');
    // The person pulls the end of a out to 5 s, over the 4–6 s the queued write asks for.
    trimATo5s(editor);
    page.releaseImport();

    expect((await page.answerOf(importing)).ok).toBe(true);
    const refused = await page.answerOf(placing);
    expect(refused.ok).toBe(false);
    expect(refused.value.code).toBe(ROOM_TAKEN_CODE);
    expect(refused.value.message).toMatch(/^timeline\.main\[0\] \(media m-video\) would go at 4–6 s .*element "a" \(a\) there, now at 0–5 s/);
    expect(tracksOf(editor).main.elements.map((e) => [e.id, e.startTime / S, e.duration / S])).toEqual([['a', 0, 5]]);
  });

  it("lands over the agent's own clip placed meanwhile: what an agent placed is no room the person took", async () => {
    const page = await scheduledPage();
    const first = page.take('applyTimeline', clipAt(4));
    const second = page.take('applyTimeline', clipAt(5));
    expect([(await page.answerOf(first)).ok, (await page.answerOf(second)).value]).toEqual([true, expect.objectContaining({ insertedMainCount: 1 })]);
    expect(mainOf(tracksOf(page.editor))).toEqual([
      [4, 2],
      [5, 2],
    ]);
  });
});

describe('a write taken behind an agent’s switch', () => {
  // The desktop names a caller by its text; calls naming none, or naming one by anything else, are one caller.
  it.each([
    ['the same caller', 'mcp:1', 'mcp:1'],
    ['a caller of null and none', null, undefined],
    ['a caller that is no text and an empty one', 7, ''],
  ])('lands in the project the switch opened, though the write names none (%s)', async (_, switcher, writer) => {
    const page = await scheduledPage();
    const { editor, storage, id } = page;
    const mine = editor.project.getActive().settings.canvasSize;
    const creating = page.takeAs({ method: 'createProject', args: { name: '代理的项目' }, caller: switcher });
    const writing = page.takeAs({ method: 'applyTimeline', args: { canvasSize: { width: 720, height: 1280 } }, caller: writer });
    const created = await page.answerOf(creating);
    expect(await page.answerOf(writing)).toMatchObject({ ok: true });
    expect(editor.project.getActive().metadata.id).toBe(created.value.id);
    expect(editor.project.getActive().settings.canvasSize).toEqual({ width: 720, height: 1280 });
    await editor.save.flush();
    expect((await storage.loadProject({ id }))?.settings.canvasSize).toEqual(mine);
  });

  // Either way the agent meant the project the write was taken in, as it knew it then.
  it.each([
    { switches: 'an open of the open project', create: false },
    { switches: 'a create and then an open of the project the write was taken in', create: true },
  ])('behind $switches, is refused with room_taken when the person trimmed into its span before the switches ended', async ({ create }) => {
    const page = await scheduledPage();
    const { editor, storage, id } = page;
    setTracks(editor, { main: [video('a', 0, 2, { sourceDuration: 30 * S })] });
    // A is opened again from the store, so its medium is stored.
    if (create) await page.editorStorage.saveMediaAsset({ projectId: id, asset: { ...VIDEO_ASSET, file: new File(['v'], 'v.mp4', { type: 'video/mp4' }) } });
    const importing = page.take('importMedia', importOne);
    const creating = create ? page.take('createProject', { name: '代理的项目' }) : null;
    const opening = page.take('openProject', { id });
    const placing = page.take('applyTimeline', clipAt(4));
    await until(page.isImporting, 'the import reading its medium');
    // The agent sent its clip for 4–6 s while a ended at 2 s; the person pulls a out to 5 s before the open runs.
    trimATo5s(editor);
    page.releaseImport();

    expect([(await page.answerOf(importing)).ok, (await page.answerOf(opening)).ok]).toEqual([true, true]);
    if (creating) expect((await page.answerOf(creating)).ok).toBe(true);
    expect(editor.project.getActive().metadata.id).toBe(id);
    const refused = await page.answerOf(placing);
    expect(refused.value.code).toBe(ROOM_TAKEN_CODE);
    expect(refused.value.message).toMatch(/element "a" \(a\) there, now at 0–5 s/);
    expect(mainOf(tracksOf(editor))).toEqual([[0, 5]]);
    await editor.save.flush();
    expect(storedMain(await storage.loadProject({ id }))).toEqual([[0, 5]]);
  });
  // Each open's end hands the notes made before on: the one as the first open ended is the arrival.
  it('behind two opens of another project, is refused with room_taken when the person trimmed into its span between them', async () => {
    const page = await scheduledPage();
    const { editor, lifecycle, storage, id } = page;
    // The person's second project, holding a at 0–2 s, is stored; 我的项目 is open again.
    const other = await lifecycle.createNewProject({ name: '第二个项目' });
    editor.media.setAssets({ assets: [VIDEO_ASSET] });
    setTracks(editor, { main: [video('a', 0, 2, { sourceDuration: 30 * S })] });
    await page.editorStorage.saveMediaAsset({ projectId: other, asset: { ...VIDEO_ASSET, file: new File(['v'], 'v.mp4', { type: 'video/mp4' }) } });
    await editor.save.flush();
    await lifecycle.loadProject({ id });
    const first = page.take('openProject', { id: other });
    const importing = page.take('importMedia', importOne);
    const second = page.take('openProject', { id: other });
    const placing = page.take('applyTimeline', clipAt(4));
    await until(page.isImporting, 'the import reading its medium');
    // The agent planned its clip for 4–6 s against the project as its first open left it.
    trimATo5s(editor);
    page.releaseImport();

    expect(await Promise.all([first, importing, second].map(async (callId) => (await page.answerOf(callId)).ok))).toEqual([true, true, true]);
    const refused = await page.answerOf(placing);
    expect(refused.value.code).toBe(ROOM_TAKEN_CODE);
    expect(refused.value.message).toMatch(/element "a" \(a\) there, now at 0–5 s/);
    expect([editor.project.getActive().metadata.id, mainOf(tracksOf(editor))]).toEqual([other, [[0, 5]]]);
    await editor.save.flush();
    expect(storedMain(await storage.loadProject({ id: other }))).toEqual([[0, 5]]);
  });
});

describe('a write taken behind an agent’s switch that opened nothing', () => {
  const music = { name: 'song.mp3', base64: mediaBase64({ duration: 12 }), duration: 6 };
  const elementsOf = (tracks: { main: { elements: ReadonlyArray<unknown> }; audio: ReadonlyArray<{ elements: ReadonlyArray<unknown> }> }) =>
    tracks.main.elements.length + tracks.audio.reduce((n, track) => n + track.elements.length, 0);

  // The agent meant the project its open would have opened; with that open refused, the music is
  // refused in its turn and lands in no project: not the one open as it was taken, not one the
  // agent's create opened before, not one the person opened meanwhile.
  it.each([
    ['alone', false, false],
    ['behind a create that opened a project', true, false],
    ['while the person opened another project', false, true],
  ])('is refused, and nothing of it is stored anywhere (%s)', async (_, createFirst, personSwitches) => {
    const page = await scheduledPage();
    const { editor, lifecycle, storage, id } = page;
    const importing = page.take('importMedia', importOne);
    const creating = createFirst ? page.take('createProject', { name: '代理的项目' }) : null;
    const opening = page.take('openProject', { id: 'no-such-project' });
    const scoring = page.take('applyBgm', music);
    await until(page.isImporting, 'the import reading its medium');
    const other = personSwitches ? await lifecycle.createNewProject({ name: '新项目1' }) : null;
    page.releaseImport();

    expect((await page.answerOf(opening)).value.code).toBe('project_not_found');
    const refused = await page.answerOf(scoring);
    expect([refused.ok, refused.value.code]).toEqual([false, PROJECT_MISMATCH_CODE]);
    expect(refused.value.message).toBe(
      `applyBgm was not run: the openProject taken before it (callId ${opening}) did not open a project, ` +
        'and the call was meant for the project that switch would have opened. Nothing of the call was stored in any project.',
    );

    const created = creating ? (await page.answerOf(creating)).value.id : null;
    expect((await page.answerOf(importing)).ok).toBe(!personSwitches);
    expect(editor.project.getActive().metadata.id).toBe(other ?? created ?? id);
    expect(elementsOf(tracksOf(editor))).toBe(0);
    await editor.save.flush();
    for (const project of [id, created, other].filter((p): p is string => p !== null)) {
      expect(elementsOf((await storage.loadProject({ id: project }))!.scenes[0].tracks)).toBe(0);
    }
  });

  // The desktop gave the create up before it started (its caller was told it timed out): the write
  // sent before then was meant for the project it would have made; one sent after it was not.
  it('binds no write taken once it was given up before it started: that one lands in the project open', async () => {
    const page = await scheduledPage();
    const { editor, storage, id } = page;
    const importing = page.take('importMedia', importOne);
    const creating = page.take('createProject', { name: '代理的项目' });
    const before = page.take('applyTimeline', clipAt(0));
    await until(page.isImporting, 'the import reading its medium');
    page.cancel(creating);
    const after = page.take('applyTimeline', clipAt(3));
    page.releaseImport();

    expect((await page.answerOf(before)).value.code).toBe(PROJECT_MISMATCH_CODE);
    expect(await page.answerOf(after)).toMatchObject({ ok: true });
    expect((await page.answerOf(importing)).ok).toBe(true);
    expect(page.answers.has(creating)).toBe(false);
    expect(editor.project.getActive().metadata.id).toBe(id);
    expect(mainOf(tracksOf(editor))).toEqual([[3, 2]]);
    await editor.save.flush();
    expect(storedMain(await storage.loadProject({ id }))).toEqual([[3, 2]]);
    expect((await storage.loadAllProjectsMetadata()).map((p) => p.name)).not.toContain('代理的项目');
  });

  it('still lands in the project it names: a write naming its project is bound to that one', async () => {
    const page = await scheduledPage();
    const { editor, storage, id } = page;
    page.releaseImport();
    const opening = page.take('openProject', { id: 'no-such-project' });
    const scoring = page.take('applyBgm', { ...music, projectId: id });
    expect((await page.answerOf(opening)).ok).toBe(false);
    expect(await page.answerOf(scoring)).toMatchObject({ ok: true });
    expect(elementsOf(tracksOf(editor))).toBe(1);
    await editor.save.flush();
    expect(elementsOf((await storage.loadProject({ id }))!.scenes[0].tracks)).toBe(1);
  });
});

describe('a write taken behind another agent’s switch', () => {
  it("is refused when that switch left its agent's project, and nothing of it is stored in either project", async () => {
    const page = await scheduledPage();
    const { editor, storage, id } = page;
    const mine = editor.project.getActive().settings.canvasSize;
    const creating = page.take('createProject', { name: '另一个代理的项目' }, 'mcp:2');
    const writing = page.take('applyTimeline', { canvasSize: { width: 720, height: 1280 }, ...clipAt(0) });
    const theirs = page.take('applyTimeline', { canvasSize: { width: 1080, height: 1080 } }, 'mcp:2');
    const created = (await page.answerOf(creating)).value.id;

    const refused = await page.answerOf(writing);
    expect([refused.ok, refused.value.code]).toEqual([false, PROJECT_MISMATCH_CODE]);
    expect(refused.value.message).toMatch(new RegExp(`^applyTimeline was not run: another agent's createProject taken before it \\(callId ${creating}\\) switched the open project to project ${created}\\.`));
    expect(refused.value.message).toContain(`its own caller last had open, project ${id}, which is not open now (project ${created} is)`);
    // The other agent's own write is bound to its own switch, as before.
    expect(await page.answerOf(theirs)).toMatchObject({ ok: true });
    expect([editor.project.getActive().metadata.id, editor.project.getActive().settings.canvasSize, mainOf(tracksOf(editor))]).toEqual([created, { width: 1080, height: 1080 }, []]);
    await editor.save.flush();
    expect((await storage.loadProject({ id }))?.settings.canvasSize).toEqual(mine);
    expect(storedMain(await storage.loadProject({ id }))).toEqual([]);
    expect(storedMain(await storage.loadProject({ id: created }))).toEqual([]);
  });

  // What the refusal says of the project the write was meant for, and of the one open in its turn.
  it.each([
    {
      case: 'the page cannot tell which project is open',
      front: false,
      says: () => 'its own caller last had open, the project open when it was taken, which is not open now (another project is).',
    },
    { case: 'the person closed the project that switch opened', closeMeanwhile: true, says: (id: string) => `its own caller last had open, project ${id}, which is not open now (no project is).` },
    {
      case: 'no project was open as it was taken',
      closeFirst: true,
      says: (_id: string, created: string) => `its own caller last had open, no project, which is not open now (project ${created} is).`,
    },
  ])('is refused, naming the project it was meant for and the one open, and is stored nowhere ($case)', async ({ front = true, closeFirst = false, closeMeanwhile = false, says }) => {
    const page = await scheduledPage({ front });
    const { editor, storage, id } = page;
    if (closeFirst) editor.project.closeProject();
    const creating = page.take('createProject', { name: '另一个代理的项目' }, 'mcp:2');
    const importing = closeMeanwhile ? page.take('importMedia', importOne, 'mcp:2') : null;
    const writing = page.take('applyTimeline', clipAt(0));
    const created = (await page.answerOf(creating)).value.id;
    if (importing) {
      await until(page.isImporting, 'the import reading its medium');
      editor.project.closeProject();
    }
    page.releaseImport();

    const refused = await page.answerOf(writing);
    expect([refused.ok, refused.value.code]).toEqual([false, PROJECT_MISMATCH_CODE]);
    expect(refused.value.message).toContain(`(callId ${creating}) switched the open project to project ${created}. A call that names no projectId acts only on the project ${says(id, created)}`);
    for (const project of [id, created]) expect(storedMain(await storage.loadProject({ id: project }))).toEqual([]);
    if (!closeMeanwhile) expect(mainOf(tracksOf(editor))).toEqual([]);
  });

  it("lands in the project open as it was taken behind another agent's write that switches nothing, running then", async () => {
    const page = await scheduledPage();
    const { editor, storage, id } = page;
    const importing = page.take('importMedia', importOne, 'mcp:2');
    await until(page.isImporting, 'the import reading its medium');
    const placing = page.take('applyTimeline', clipAt(4));
    page.releaseImport();
    expect((await page.answerOf(importing)).ok).toBe(true);
    expect(await page.answerOf(placing)).toMatchObject({ ok: true });
    expect(mainOf(tracksOf(editor))).toEqual([[4, 2]]);
    await editor.save.flush();
    expect(storedMain(await storage.loadProject({ id }))).toEqual([[4, 2]]);
  });

  it('lands where it was meant when that switch opened the project already open', async () => {
    const page = await scheduledPage();
    const { editor, storage, id } = page;
    const opening = page.take('openProject', { id }, 'mcp:2');
    const placing = page.take('applyTimeline', clipAt(4));
    expect((await page.answerOf(opening)).ok).toBe(true);
    expect(await page.answerOf(placing)).toMatchObject({ ok: true });
    expect(mainOf(tracksOf(editor))).toEqual([[4, 2]]);
    await editor.save.flush();
    expect(storedMain(await storage.loadProject({ id }))).toEqual([[4, 2]]);
  });
});

describe('a call as it is taken', () => {
  it('that takes no arguments is answered, whatever lists it was sent', async () => {
    const page = await scheduledPage();
    const current = page.take('getCurrentProject', { ids: new Array(10_001).fill(page.id) });
    expect(await page.answerOf(current)).toMatchObject({ ok: true, value: { id: page.id } });
  });

  it("naming a projectId that is no text, is refused at once while an agent's switch waits for the person's typing, and changes nothing", async () => {
    const page = await scheduledPage();
    const { editor, id } = page;
    editor.drafts.begin({});
    editor.drafts.noteInput();
    const creating = page.take('createProject', { name: '代理的项目' });
    await until(() => page.hasStarted(creating), 'the create running');
    const placing = page.take('applyTimeline', { ...clipAt(0), projectId: 7 });
    expect((await page.answerOf(placing)).value.code).toBe('invalid_project_id');
    expect(page.answers.has(creating)).toBe(false);
    expect(editor.project.getActive().metadata.id).toBe(id);
    expect((await page.answerOf(creating)).ok).toBe(true);
    expect(mainOf(tracksOf(editor))).toEqual([]);
  });
});

describe('writes their caller gave up on before they started', () => {
  // The engine remembers the last 256 cancels, and every one of a write still waiting in the line.
  it.each([
    ['while they wait in the line', 300, true],
    ['before the engine took them', 256, false],
  ])('are skipped (%s): none of %i runs or is answered, and the write after them lands', async (_, count, takenFirst) => {
    const page = await scheduledPage();
    const { editor, storage, id } = page;
    const importing = page.take('importMedia', importOne);
    await until(page.isImporting, 'the import reading its medium');
    let next = 0;
    const givenUp = Array.from({ length: count }, () => `given-up-${++next}`);
    const takeThem = () => givenUp.forEach((call_id) => page.takeAs({ call_id, method: 'applyTimeline', args: clipAt(0), caller: 'mcp:1' }));
    if (takenFirst) takeThem();
    for (const callId of givenUp) page.cancel(callId);
    if (!takenFirst) takeThem();
    const placing = page.take('applyTimeline', clipAt(4));
    page.releaseImport();

    expect([(await page.answerOf(importing)).ok, (await page.answerOf(placing)).ok]).toEqual([true, true]);
    expect(givenUp.filter((callId) => page.answers.has(callId))).toEqual([]);
    expect(mainOf(tracksOf(editor))).toEqual([[4, 2]]);
    await editor.save.flush();
    expect(storedMain(await storage.loadProject({ id }))).toEqual([[4, 2]]);
  });
});

describe('the running write', () => {
  it("is reported with the export's progress as the page tells it, and no more once it has answered", async () => {
    const page = await scheduledPage();
    const { editor } = page;
    setTracks(editor, { main: [video('v', 0, 2)] });
    let finish!: (bytes: ArrayBuffer | null) => void;
    editor.rendererActions.setFrameRenderer({
      renderStill: async () => null,
      mixAudio: async () => null,
      startExport: ({ onProgress }) => {
        onProgress(0.5);
        return { result: new Promise<ArrayBuffer | null>((resolve) => (finish = resolve)), cancel: () => finish(null) };
      },
    });
    const exporting = page.take('exportProject', { download: false, options: { includeAudio: false } });
    await until(() => page.runningCall()?.progress === 0.5, "the export's progress");
    expect(page.runningCall()).toEqual({ callId: exporting, method: 'exportProject', progress: 0.5 });
    finish(new Uint8Array([1, 2, 3]).buffer);
    expect(await page.answerOf(exporting)).toMatchObject({ ok: true, value: { success: true, byteLength: 3 } });
    expect(page.runningCall()).toBeNull();
  });
});

describe('the notes of arrivals the page keeps up', () => {
  it("given the notes made before, answers the latest of the open project's, handed alone or in a list; another editor's note is none of its", async () => {
    const { editor, lifecycle } = buildStoredEditor();
    await lifecycle.createNewProject({ name: '我的项目' });
    const watch = vi.spyOn(editor.interaction, 'watchAgentChanges');
    const earlier = noteArrival(editor);
    const later = noteArrival(editor);
    const open = editor.project.getActive().metadata;
    const foreign = new CallArrival(buildStoredEditor().editor, open.id, open.name, new Map());
    expect(noteArrival(editor, earlier)).toBe(earlier);
    expect(noteArrival(editor, [earlier, later, foreign])).toBe(later);
    const fresh = noteArrival(editor, [foreign]);
    expect([fresh === foreign, fresh.editor === editor, fresh.projectId]).toEqual([false, true, open.id]);
    // One watch of the agents' changes keeps every note of the editor up, however many it holds.
    expect(watch).toHaveBeenCalledTimes(1);
  });

  it("an agent's change in another project moves no note's ground, though that project's scenes bear the same ids", async () => {
    const { editor, lifecycle, storage } = buildStoredEditor();
    const id = await lifecycle.createNewProject({ name: '我的项目' });
    setTracks(editor, { main: [video('a', 0, 2)] });
    await editor.save.flush();
    const note = noteArrival(editor);
    const ground = note.ground;
    // A copy of the project under another id: its scenes keep their ids.
    const stored = structuredClone((await storage.loadProject({ id }))!);
    await storage.saveProject({ project: { ...stored, metadata: { ...stored.metadata, id: 'copy', name: '副本' } } });
    await lifecycle.loadProject({ id: 'copy' });
    await editor.interaction.agentTurn({}, () => setTracks(editor, { main: [video('a', 0, 2), video('b', 4, 2)] }));
    expect(mainOf(tracksOf(editor))).toEqual([
      [0, 2],
      [4, 2],
    ]);
    expect(note.ground).toBe(ground);
  });

  it("a scene the person deleted after the arrival leaves the note's other scenes kept up by an agent's change", async () => {
    const { editor, lifecycle } = buildStoredEditor();
    await lifecycle.createNewProject({ name: '我的项目' });
    const second = editor.scenes.createScene({ name: '场景二' });
    const main = editor.scenes.getActiveScene().id;
    const note = noteArrival(editor);
    editor.scenes.deleteScene({ sceneId: second });

    await editor.interaction.agentTurn({}, () => setTracks(editor, { main: [video('b', 4, 2)] }));
    expect(mainOf(note.ground.get(main)!)).toEqual([[4, 2]]);
  });

  it("lets go of a note its call dropped once it is collected: an agent's change after that lands and keeps the live notes up", async () => {
    // The collector, as a WeakRef's holder sees it: a referent let go derefs to undefined.
    const collected = new Set<object>();
    class CollectableRef<T extends object> {
      constructor(private readonly value: T) {}
      deref(): T | undefined {
        return collected.has(this.value) ? undefined : this.value;
      }
    }
    vi.stubGlobal('WeakRef', CollectableRef);
    const { editor, lifecycle } = buildStoredEditor();
    await lifecycle.createNewProject({ name: '我的项目' });
    setTracks(editor, { main: [video('a', 0, 2)] });
    const dropped = noteArrival(editor);
    const live = noteArrival(editor);
    collected.add(dropped);

    await editor.interaction.agentTurn({}, () => setTracks(editor, { main: [video('a', 0, 2), video('b', 4, 2)] }));
    expect(mainOf(tracksOf(editor))).toEqual([
      [0, 2],
      [4, 2],
    ]);
    // The agent's clip is laid over the live note's ground: no room the person took.
    expect(mainOf(live.ground.get(editor.scenes.getActiveScene().id)!)).toEqual([
      [0, 2],
      [4, 2],
    ]);
  });
});
