// An agent's write as the page's bridge hands it to the gate, over the real editor and storage: the
// project it is bound to (the one its arguments name, or the one open when the page noted its
// arrival), the refusals given at once behind a held gesture (those its project's media or a blank
// goal tell included), the time its caller waits, and the note of its arrival.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { AGENT_WAIT_MS, AGENT_WRITE_CANCELLED_TEXT } from '@/editor/core/interaction';
import { AGENTS_CLIP, clipsOf, clipsOfProject, heldProject, personsProject } from './persons-project';
import { VIDEO_ASSET } from './fixtures';
import { BLANK_TEXTS } from '../texts/blank-cases';
import { settled } from '../wait';

afterEach(() => vi.useRealTimers());

type Bridge = ReturnType<typeof createZentuAiBridge>;
/** Bridge methods with the road the engine passes beside the arguments. */
type WithRoad = Record<string, (args: unknown, road?: unknown) => unknown>;
const withRoad = (bridge: Bridge) => bridge as unknown as WithRoad;

const SRT = '1\n00:00:01,000 --> 00:00:02,000\n你好\n';

describe("a write naming a project, behind the person's held gesture", () => {
  it('naming another project is refused at once with both ids, ending nothing; importSrt too', async () => {
    const { editor, bridge, storage, id, cancelled } = await heldProject();
    const placing = bridge.applyTimeline({ ...AGENTS_CLIP, projectId: 'elsewhere' });
    expect(await settled(placing)).toBe(true);
    await expect(placing).rejects.toMatchObject({
      code: 'project_mismatch',
      message: `applyTimeline target project mismatch: expected ${id}, got elsewhere`,
    });
    const captions = bridge.importSrt({ srtText: SRT, projectId: 'elsewhere' });
    expect(await settled(captions)).toBe(true);
    await expect(captions).rejects.toMatchObject({ code: 'project_mismatch' });
    // A refusal of its arguments is importSrt's own, given at once as well.
    const blank = bridge.importSrt({ srtText: '' });
    expect(await settled(blank)).toBe(true);
    await expect(blank).rejects.toThrow(/srtText/);
    expect([cancelled.mock.calls.length, editor.interaction.hasGesture(), clipsOf(editor)]).toEqual([0, true, [['a', 0, 2]]]);
    await editor.save.flush();
    expect(clipsOfProject(await storage.loadProject({ id }))).toEqual([['a', 0, 2]]);
  });

  it('naming the open project, or an empty id, waits for the release and lands', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { editor, bridge, id, cancelled } = await heldProject();
    const named = bridge.applyTimeline({ ...AGENTS_CLIP, projectId: id });
    const blank = bridge.applyTimeline({ timeline: { main: [{ ...AGENTS_CLIP.timeline.main[0], timelineStart: 20 }] }, projectId: '' });
    // An id that is no string names no project either.
    const numbered = bridge.applyTimeline({ timeline: { main: [{ ...AGENTS_CLIP.timeline.main[0], timelineStart: 30 }] }, projectId: 7 } as never);
    await vi.advanceTimersByTimeAsync(1_000);
    expect([await settled(named), await settled(blank), await settled(numbered)]).toEqual([false, false, false]);
    editor.interaction.cancel();
    await Promise.all([named, blank, numbered]);
    expect(cancelled).toHaveBeenCalledTimes(1);
    expect(clipsOf(editor)).toEqual([
      ['a', 0, 2],
      ['video', 10, 1],
      ['video', 20, 1],
      ['video', 30, 1],
    ]);
  });

  it('an export whose options are refused is answered at once, behind the gesture, with that refusal', async () => {
    const { editor, bridge, cancelled } = await heldProject();
    const answer = bridge.exportProject({ options: { fps: -3 } } as never);
    expect(await settled(answer)).toBe(true);
    expect(await answer).toMatchObject({ success: false });
    expect([cancelled.mock.calls.length, editor.interaction.hasGesture()]).toEqual([0, true]);
  });
});

/** Music of 4 s beside the person's 30 s video. */
const MUSIC = { id: 'm-music', type: 'audio', name: 'song.mp3', duration: 4 } as const;
const past = (at: string, media: string, length: number) => `${at}sourceStart must lie before the end of media "${media}" at ${length} s (got 999)`;

describe("a write its project's media refuse, behind the person's held gesture", () => {
  it.each([
    ['applyTimeline, a clip starting past its video', 'applyTimeline', { timeline: { main: [{ mediaId: VIDEO_ASSET.id, sourceStart: 999, duration: 1 }] } }, past('timeline.main[0].', 'v.mp4', 30)],
    ['applyProject, a clip of a medium it holds', 'applyProject', { timeline: { audio: [{ mediaId: MUSIC.id, sourceStart: 999 }] } }, `applyProject ${past('timeline.audio[0].', 'song.mp3', 4)}`],
    ['applyBgm, music starting past its end', 'applyBgm', { mediaId: MUSIC.id, sourceStart: 999 }, past('', 'song.mp3', 4)],
    ['applyBgm, a video for music', 'applyBgm', { mediaId: VIDEO_ASSET.id }, 'BGM 必须是音频素材，当前素材类型是 video。'],
    ['applyBgm, more looped clips than one call lays', 'applyBgm', { mediaId: MUSIC.id, duration: 86_400, sourceEnd: 0.5 }, 'would lay 172800 clips'],
  ])('%s: refused at once, the gesture still held and nothing changed or stored', async (_case, method, args, refusal) => {
    const { editor, bridge, storage, id, cancelled } = await heldProject();
    editor.media.setAssets({ assets: [VIDEO_ASSET, MUSIC] });
    await editor.save.flush();
    const call = (bridge as unknown as Record<string, (a: unknown) => Promise<unknown>>)[method](args);
    expect(await settled(call)).toBe(true);
    await expect(call).rejects.toMatchObject({ code: 'invalid_argument', message: expect.stringContaining(refusal) });
    expect([cancelled.mock.calls.length, editor.interaction.hasGesture(), clipsOf(editor), editor.media.getAssets().length]).toEqual([0, true, [['a', 0, 2]], 2]);
    await editor.save.flush();
    const stored = await storage.loadProject({ id });
    expect([clipsOfProject(stored), stored?.scenes[0].tracks.audio]).toEqual([[['a', 0, 2]], []]);
  });

  it('what the tracks or media still to come decide waits for the release: a clip of a medium the project lacks is then skipped', async () => {
    const { editor, bridge, cancelled } = await heldProject();
    const placing = bridge.applyTimeline({ timeline: { main: [{ mediaId: 'coming', sourceStart: 999, duration: 1 }, AGENTS_CLIP.timeline.main[0]] } });
    expect(await settled(placing)).toBe(false);
    editor.interaction.cancel();
    await expect(placing).resolves.toMatchObject({ insertedMainCount: 1, missingMediaIds: ['coming'] });
    expect([cancelled.mock.calls.length, clipsOf(editor)]).toEqual([1, [['a', 0, 2], ['video', 10, 1]]]);
  });

  it("a write naming another project is not judged by the open project's media", async () => {
    const { bridge, id } = await heldProject();
    await expect(bridge.applyTimeline({ ...AGENTS_CLIP, projectId: 'elsewhere', timeline: { main: [{ mediaId: VIDEO_ASSET.id, sourceStart: 999 }] } })).rejects.toMatchObject({
      code: 'project_mismatch',
      message: `applyTimeline target project mismatch: expected ${id}, got elsewhere`,
    });
  });
});

describe("a goal that shows nothing, behind the person's held gesture", () => {
  it.each(BLANK_TEXTS)('(%s) is refused at once by the workflow and the review, changing nothing', async (_label, goal) => {
    const { editor, bridge, storage, id, cancelled } = await heldProject();
    const canvas = editor.project.getActive().settings.canvasSize;
    for (const method of ['runAiEditingWorkflow', 'reviewAiEditingCut'] as const) {
      const call = bridge[method]({ goal } as never) as Promise<unknown>;
      expect(await settled(call)).toBe(true);
      await expect(call).rejects.toMatchObject({ code: 'invalid_argument', message: `${method} requires a non-empty goal.` });
    }
    expect([cancelled.mock.calls.length, editor.interaction.hasGesture(), clipsOf(editor), editor.project.getActive().settings.canvasSize]).toEqual([0, true, [['a', 0, 2]], canvas]);
    await editor.save.flush();
    expect((await storage.loadProject({ id }))?.settings.canvasSize).toEqual(canvas);
  });
});

describe('a write with nothing in flight', () => {
  it('runs at once: importSrt shows its captions in the same turn and answers once they are stored; a write without checks of its own runs too', async () => {
    const { editor, bridge, storage, id } = await personsProject();
    const answer = bridge.importSrt({ srtText: SRT });
    expect(editor.scenes.getActiveScene().tracks.overlay.some((t) => t.type === 'text')).toBe(true);
    expect(answer).toBeInstanceOf(Promise);
    await expect(answer).resolves.toMatchObject({ insertedCount: 1 });
    const stored = await storage.loadProject({ id });
    expect(stored!.scenes[0].tracks.overlay.some((t) => t.type === 'text')).toBe(true);
    await expect(Promise.resolve(bridge.muteAllVideoSourceAudio())).resolves.toBeDefined();
    expect(editor.scenes.getActiveScene().tracks.overlay.some((t) => t.type === 'text')).toBe(true);
  });
});

describe('the time a write waits', () => {
  it.each([
    ['a caller who waits 3 s', 3_000, 3_000],
    ['no usable answer time (not a number)', 'soon', AGENT_WAIT_MS],
    ['no usable answer time (not finite)', Infinity, AGENT_WAIT_MS],
  ])('%s: the write waits %s then ends the held gesture at its first change', async (_name, answerIn, waits) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const { editor, bridge, info, cancelled } = await heldProject();
    const answerBy = typeof answerIn === 'number' ? Date.now() + answerIn : answerIn;
    const writing = withRoad(bridge).applyTimeline(AGENTS_CLIP, { answerBy }) as Promise<unknown>;
    await vi.advanceTimersByTimeAsync((waits as number) - 1);
    expect(await settled(writing)).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await writing;
    expect([cancelled.mock.calls.length, info.mock.calls, clipsOf(editor)]).toEqual([1, [[AGENT_WRITE_CANCELLED_TEXT]], [['a', 0, 2], ['video', 10, 1]]]);
  });
});

describe("a write bound by the page's note of its arrival", () => {
  it('noted while no project was open, it is refused no_current_project in the project opened since, which it leaves as it was', async () => {
    const { editor, lifecycle, bridge, storage, id } = await personsProject();
    await editor.save.flush();
    lifecycle.closeProject();
    const note = withRoad(bridge).noteArrival('applyTimeline');
    await lifecycle.loadProject({ id });
    await expect(withRoad(bridge).applyTimeline(AGENTS_CLIP, { answerBy: Date.now() + 60_000, arrival: note })).rejects.toMatchObject({ code: 'no_current_project' });
    expect(clipsOf(editor)).toEqual([['a', 0, 2]]);
    await editor.save.flush();
    expect(clipsOfProject(await storage.loadProject({ id }))).toEqual([['a', 0, 2]]);
  });

  it("noted in a project the person has since left, it is refused at once, saying it was not run and what it stored where; a note of another page's editor binds nothing", async () => {
    const { editor, lifecycle, bridge, id } = await personsProject();
    const note = withRoad(bridge).noteArrival('applyTimeline');
    const other = await lifecycle.createNewProject({ name: '另一个' });
    editor.media.setAssets({ assets: editor.media.getAssets() });
    await expect(withRoad(bridge).applyTimeline(AGENTS_CLIP, { answerBy: Date.now() + 60_000, arrival: note })).rejects.toMatchObject({
      code: 'project_mismatch',
      message:
        `applyTimeline: project ${id} ("我的项目") is no longer open (project ${other} is), so it was not run. ` +
        `Nothing of the call was stored in project ${id} ("我的项目"). Nothing was stored in project ${other}.`,
    });
    // A note of the open project beside arguments naming another is not the call's ground: the named one binds it.
    const fresh = withRoad(bridge).noteArrival('applyTimeline');
    await expect(withRoad(bridge).applyTimeline({ ...AGENTS_CLIP, projectId: 'elsewhere' }, { answerBy: Date.now() + 60_000, arrival: fresh })).rejects.toMatchObject({
      message: `applyTimeline target project mismatch: expected ${other}, got elsewhere`,
    });
    // Another editor's note is no note of this page's: the write is bound as it reaches the gate.
    const elsewhere = await personsProject();
    const foreign = withRoad(elsewhere.bridge).noteArrival('applyTimeline');
    await expect(withRoad(bridge).applyTimeline({ canvasSize: { width: 720, height: 1280 } }, { answerBy: Date.now() + 60_000, arrival: foreign })).resolves.toBeDefined();
    expect(editor.project.getActive().settings.canvasSize).toEqual({ width: 720, height: 1280 });
  });
});
