// Agent calls over the real bridge, editor and storage, bound to the project they arrived in and
// sharing room by rule: a person who opens another project while the AI workflow or the captions
// from speech run gets nothing of them, and the agent is told what was stored where; a clip placed
// where the person's release just took the room is refused; a call refused for its arguments is
// refused at once behind a held gesture and ends nothing; a write meeting 退出项目, or taken with no
// project open, lands nowhere and is answered with its code; an open the person leaves before it
// answers names the project it opened.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { ROOM_TAKEN_CODE } from '@/editor/ai-editing/automation/room';
import type { AiEditingCutReviewResult, AiEditingPlan } from '@/editor/ai-editing/jobs/schemas';
import type { AiEditingAssetSummary, AiEditingAssetUnderstandingReport } from '@/editor/ai-editing/jobs/types';
import { applyAiEditingPlanToTimeline } from '@/editor/ai-editing/plan/apply';
import type { AiWorkflowDeps } from '@/editor/ai-editing/workflow/deps';
import { runAiEditingWorkflow } from '@/editor/ai-editing/workflow/editing-workflow';
import type { EditorCore } from '@/editor/core/editor-core';
import { PROJECT_MISMATCH_CODE } from '@/editor/core/interaction';
import type { TProject } from '@/model/project/types';
import { S, setTracks, tracksOf, video, VIDEO_ASSET } from '../core/fixtures';
import { buildStoredEditor } from '../core/stored-editor';
import { fixtureProcessor, installWindow, mediaBase64, recordWindowEvents, until } from './helpers';
import { PROJECT_ID_KEY } from '@/editor/ai-editing/automation/bridge-window';
import { leaveEditor } from '@/ui/shell/editor/exit-project';
import { SWITCH_WORK_MS, SwitchTooSlowError } from '@/editor/lifecycle/project-switch';
import { settled } from '../wait';

afterEach(() => vi.unstubAllGlobals());

/** The person's project "我的项目", open, holding the video asset and nothing on its timeline. */
async function personsProject() {
  installWindow();
  vi.stubGlobal('fetch', vi.fn(async () => new Response('{}', { status: 503 })));
  const setup = buildStoredEditor();
  const id = await setup.lifecycle.createNewProject({ name: '我的项目' });
  setup.editor.media.setAssets({ assets: [VIDEO_ASSET] });
  return { ...setup, id };
}

const startsOf = (project: TProject | null) => project?.scenes[0].tracks.main.elements.map((e) => [e.startTime / S, e.duration / S]) ?? null;

const segment = (startSeconds: number, endSeconds: number) => ({ startSeconds, endSeconds, assetId: VIDEO_ASSET.id, visualIntent: '口播' });
const plan = (summary: string, segments: ReturnType<typeof segment>[]): AiEditingPlan => ({ summary, timeline: segments, missingAssets: [], riskReview: [], manualReview: [] });

/** The workflow's page parts with the plan application real; the analysis, plans and reviews given, each review asking for its revision. */
function workflowDeps(onRender: (round: number) => Promise<void>): AiWorkflowDeps {
  const summary = { id: VIDEO_ASSET.id, name: 'v.mp4', type: 'video', hasAudio: true, tags: [] } as AiEditingAssetSummary;
  const revisions = [plan('第一轮', [segment(0, 3)]), plan('第二轮', [segment(0, 2)])];
  let rounds = 0;
  const review = (): AiEditingCutReviewResult => ({ decision: 'revise', score: 60, findings: [], mustFix: [], suggestedChanges: [], manualReview: [], revisedPlan: revisions[rounds - 1] });
  return {
    buildAssetSummaries: () => [summary],
    buildAssetSummariesWithAnalysis: async () => [summary],
    summarizeAssetUnderstanding: () => ({ agentNextAction: 'plan_with_assets', agentNextStep: '', warnings: [], missingSignals: [], status: 'complete' }) as unknown as AiEditingAssetUnderstandingReport,
    buildInitialEditingPlan: () => plan('粗剪', [segment(0, 4)]),
    applyAiEditingPlanToTimeline,
    buildFallbackCutReview: review,
    attachCutQualityGate: ({ review: r }) => ({
      ...r,
      qualityGate: { status: 'revise', nextAction: 'run_revision', score: 60, threshold: 82, reasons: [], blockingIssues: [], warnings: [], metrics: { durationSeconds: 4, analyzedAssetRatio: 1, previewFrameCount: 1, mustFixCount: 0 } },
    }),
    renderTimelineFrames: async (_editor, times) => {
      rounds += 1;
      await onRender(rounds);
      return times.map((t) => ({ timeSeconds: t, dataUrl: `data:image/jpeg;base64,${t}` }));
    },
    hasDocument: () => true,
    now: () => 1_700_000_000_000,
  };
}

describe('an agent call bound to its project', () => {
  it('the AI workflow whose second review round finds another project open stores nothing there, and says which of its steps landed where', async () => {
    const { editor, lifecycle, storage, id } = await personsProject();
    const mine = editor.project.getActive().settings.canvasSize;
    let other = '';
    // While the second round renders its frames, the person opens a project of their own.
    const deps = workflowDeps(async (round) => {
      if (round === 2) other = await lifecycle.createNewProject({ name: '另一个项目' });
    });
    const running = runAiEditingWorkflow(editor, deps, { goal: '探店', reviewIterations: 3, autoPlayPreview: false });
    const refusal = await running.then(
      () => null,
      (error: { code?: string; message: string }) => error,
    );
    expect(refusal?.code).toBe(PROJECT_MISMATCH_CODE);
    expect(refusal?.message).toBe(
      `runAiEditingWorkflow: project ${id} ("我的项目") is no longer open (project ${other} is), so review round 2's revised cut was not stored. ` +
        `Stored in project ${id} ("我的项目") before it was left: the 720x1280 canvas and the first cut; review round 1's revised cut. Nothing was stored in project ${other}.`,
    );
    // The person's project holds nothing of the workflow: no clip, its own canvas.
    expect(editor.project.getActive().metadata.id).toBe(other);
    expect([tracksOf(editor).main.elements, editor.project.getActive().settings.canvasSize]).toEqual([[], mine]);
    await editor.save.flush();
    expect(startsOf(await storage.loadProject({ id: other }))).toEqual([]);
    // The workflow's own project keeps what was said: round 1's 3 s cut on the vertical canvas.
    const own = await storage.loadProject({ id });
    expect([startsOf(own), own?.settings.canvasSize]).toEqual([[[0, 3]], { width: 720, height: 1280 }]);
  });

  it('captions heard in a project the person has left meanwhile are stored nowhere', async () => {
    const { editor, lifecycle, storage, id } = await personsProject();
    setTracks(editor, { main: [video('v1', 0, 3)] });
    let other = '';
    const bridge = createZentuAiBridge({
      editor,
      nativeCaptions: {
        timelineSamples: async () => new Float32Array(16000),
        transcribe: async () => {
          other = await lifecycle.createNewProject({ name: '另一个项目' });
          return { text: '你好', segments: [{ text: '你好', start: 0, end: 1 }], language: 'zh' };
        },
      },
    });
    await expect(bridge.replaceCaptionsFromNativeAudio({})).rejects.toMatchObject({
      code: PROJECT_MISMATCH_CODE,
      message: expect.stringContaining(`so the caption track it transcribed was not stored. Nothing of the call was stored in project ${id}`),
    });
    await editor.save.flush();
    for (const project of [await storage.loadProject({ id }), await storage.loadProject({ id: other })]) {
      expect(project?.scenes[0].tracks.overlay).toEqual([]);
    }
  });
});

describe('music an agent brings in for a project the person leaves while it is read', () => {
  it('stays stored in that project, and the call says so by name and id; nothing lands in the one now open', async () => {
    const { editor, lifecycle, storage, id } = await personsProject();
    let other = '';
    const bridge = createZentuAiBridge({
      editor,
      processMedia: async (input) => {
        const read = await fixtureProcessor(input);
        other = await lifecycle.createNewProject({ name: '另一个项目' });
        return read;
      },
    });
    const refusal = await bridge.applyBgm({ name: 'song.mp3', base64: mediaBase64({ duration: 12 }), duration: 4 }).then(
      () => null,
      (error: Error & { code?: string }) => error,
    );
    const stored = (await storage.loadProjectMediaAssets({ projectId: id })).assets.filter((a) => a.name === 'song.mp3');
    expect(stored).toHaveLength(1);
    expect([refusal?.code, refusal?.message]).toEqual([PROJECT_MISMATCH_CODE, expect.stringContaining(`素材 song.mp3（mediaId ${stored[0].id}）已存入项目「我的项目」（id ${id}）`)]);
    expect([editor.project.getActive().metadata.id, editor.media.getAssets(), tracksOf(editor).audio]).toEqual([other, [], []]);
  });
});

describe('room shared by rule', () => {
  it("refuses a clip where the person's trim, released while the call waited, took the room, and changes nothing", async () => {
    const { editor } = await personsProject();
    const bridge = createZentuAiBridge({ editor });
    setTracks(editor, { main: [video('a', 0, 2, { sourceDuration: 30 * S })] });
    const mainId = tracksOf(editor).main.id;
    // The person pulls the end of a out to 5 s; the agent asks for a clip at 4 to 6 s meanwhile.
    const trim = editor.interaction.openSession({ kind: 'gesture' });
    trim.preview({ elements: [{ trackId: mainId, elementId: 'a', patch: { duration: 5 * S } }] });
    const placing = bridge.applyTimeline({ timeline: { main: [{ mediaId: VIDEO_ASSET.id, timelineStart: 4, duration: 2 }] } });
    expect(await settled(placing)).toBe(false);
    trim.release();
    await expect(placing).rejects.toMatchObject({
      code: ROOM_TAKEN_CODE,
      message: expect.stringMatching(/^timeline\.main\[0\] \(media m-video\) would go at 4–6 s .*element "a" \(a\) there, now at 0–5 s/),
    });
    expect(tracksOf(editor).main.elements.map((e) => [e.id, e.startTime / S, e.duration / S])).toEqual([['a', 0, 5]]);
    // Where the room is still free the agent's clip goes where it asked.
    await bridge.applyTimeline({ timeline: { main: [{ mediaId: VIDEO_ASSET.id, timelineStart: 6, duration: 2 }] } });
    expect(tracksOf(editor).main.elements.map((e) => [e.startTime / S, e.duration / S])).toEqual([[0, 5], [6, 2]]);
  });
});

describe('a call refused before the gate', () => {
  it('is answered at once behind a held gesture and ends nothing', async () => {
    const { editor } = await personsProject();
    const bridge = createZentuAiBridge({ editor });
    const onEnd = vi.fn();
    const drag = editor.interaction.openSession({ kind: 'gesture', onEnd });
    const refused = [
      bridge.applyTimeline({ timeline: { main: [{ mediaId: VIDEO_ASSET.id, volumeDb: 999 }] } }),
      bridge.applyAudioMix({ updates: [] }),
      bridge.runAiEditingWorkflow({ goal: '  ' }),
      bridge.applyTimeline({ projectId: 'another', timeline: {} }),
    ];
    // An export's refused options are answered, not thrown, and at once too.
    const exporting = bridge.exportProject({ options: { fps: 999 } });
    expect(await settled(exporting)).toBe(true);
    await expect(exporting).resolves.toMatchObject({ success: false, code: 'invalid_argument' });
    for (const call of refused) expect(await settled(call)).toBe(true);
    await expect(Promise.all(refused.map((call) => call.catch((error: { code: string }) => error.code)))).resolves.toEqual([
      'invalid_argument',
      'invalid_argument',
      'invalid_argument',
      PROJECT_MISMATCH_CODE,
    ]);
    // The gesture is the person's still, and still holds the next write back.
    expect([drag.isOpen(), onEnd.mock.calls.length, editor.interaction.isIdle()]).toEqual([true, 0, false]);
    drag.cancel();
  });
});

describe("a write within its caller's wait", () => {
  afterEach(() => vi.useRealTimers());

  it('behind a held drag waits only until its caller stops waiting, then lands and ends the drag', async () => {
    const { editor } = await personsProject();
    const bridge = createZentuAiBridge({ editor });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const onEnd = vi.fn();
    editor.interaction.openSession({ kind: 'gesture', onEnd });
    const road = { answerBy: Date.now() + 3_000 };
    const placing = (bridge.applyTimeline as (args: unknown, road: unknown) => Promise<unknown>)({ timeline: { main: [{ mediaId: VIDEO_ASSET.id, timelineStart: 0, duration: 1 }] } }, road);
    await vi.advanceTimersByTimeAsync(2_999);
    expect([await settled(placing), tracksOf(editor).main.elements.length]).toEqual([false, 0]);
    await vi.advanceTimersByTimeAsync(1);
    await until(() => tracksOf(editor).main.elements.length === 1, "the agent's clip", { step: () => vi.advanceTimersByTimeAsync(0) });
    expect(onEnd).toHaveBeenCalledWith('cancelled');
  });
});

describe("a switch within its caller's wait", () => {
  afterEach(() => vi.useRealTimers());

  it('waits for steady typing only until what its caller waits, less the time kept for the work, then switches', async () => {
    const { editor, lifecycle, id } = await personsProject();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    editor.drafts.begin({});
    editor.drafts.noteInput();
    const keys = setInterval(() => editor.drafts.noteInput(), 300);
    const start = Date.now();
    let switchedAt: number | null = null;
    void lifecycle.createNewProject({ name: '代理的项目', answerBy: start + SWITCH_WORK_MS + 3_000 }).then(() => (switchedAt = Date.now()));
    await vi.advanceTimersByTimeAsync(2_999);
    expect([switchedAt, editor.project.getActive().metadata.id]).toEqual([null, id]);
    await vi.advanceTimersByTimeAsync(1);
    await until(() => switchedAt !== null, 'the switch', { step: () => vi.advanceTimersByTimeAsync(0) });
    expect(switchedAt! - start).toBe(3_000);
    clearInterval(keys);
  });

  it('that cannot store the open project before its caller stops waiting fails, and the project stays open', async () => {
    const { editor, lifecycle, storage, id } = await personsProject();
    setTracks(editor, { main: [video('unsaved', 0, 1)] });
    // The store answers only once the test is over, with a failure (so the test leaves no save running).
    let answerAtLast!: (error: Error) => void;
    vi.spyOn(storage, 'saveProject').mockReturnValue(new Promise<never>((_, reject) => (answerAtLast = reject)));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const switching = lifecycle.createNewProject({ name: '代理的项目', answerBy: Date.now() + 8_000 });
    const outcome = switching.then(
      () => 'switched',
      (error: Error) => error,
    );
    await vi.advanceTimersByTimeAsync(8_000);
    expect(await outcome).toBeInstanceOf(SwitchTooSlowError);
    expect((await outcome as SwitchTooSlowError).code).toBe('project_busy');
    expect(editor.project.getActive().metadata.id).toBe(id);
    answerAtLast(new Error('the store answered after the test'));
  });

  it('stores what the person releases, and a field opened and left, while it stores the open project, before it leaves it', async () => {
    const { editor, lifecycle, storage, id } = await personsProject();
    setTracks(editor, { main: [video('before', 0, 1)] });
    // The open project's save is held until the person has acted; later saves run as they come.
    const save = storage.saveProject.bind(storage);
    let letSaveGo!: () => void;
    const held = new Promise<void>((resolve) => (letSaveGo = resolve));
    let saving = false;
    vi.spyOn(storage, 'saveProject').mockImplementation(async (args) => {
      if (args.project.metadata.id === id && !saving) {
        saving = true;
        await held;
      }
      return save(args);
    });
    const switching = lifecycle.createNewProject({ name: '代理的项目', answerBy: Date.now() + 30_000 });
    await until(() => saving, 'the last save');
    const trim = editor.interaction.openSession({ kind: 'gesture' });
    trim.preview({ elements: [{ trackId: tracksOf(editor).main.id, elementId: 'before', patch: { duration: 2 * S } }] });
    trim.release();
    editor.drafts.begin({ commit: () => void setTracks(editor, { main: [video('before', 0, 2), video('picked', 2, 1)] }) });
    letSaveGo();
    await switching;
    expect(editor.project.getActive().metadata.id).not.toBe(id);
    expect(editor.drafts.count()).toBe(0);
    expect(startsOf(await storage.loadProject({ id }))).toEqual([
      [0, 2],
      [2, 1],
    ]);
  });
});

describe('a write whose project the person leaves (退出项目)', () => {
  const oneClip = { timeline: { main: [{ mediaId: VIDEO_ASSET.id, timelineStart: 0, duration: 1 }] } };

  it('coming while the project is stored for leaving waits until it is closed, then is refused and nothing of it shows or is stored', async () => {
    const { editor, lifecycle, storage, id } = await personsProject();
    const bridge = createZentuAiBridge({ editor });
    const leaving = lifecycle.prepareExit();
    await until(() => !editor.interaction.isOpenToAgents(), 'the exit past the gate');
    const placing = bridge.applyTimeline(oneClip);
    await leaving;
    expect([await settled(placing), tracksOf(editor).main.elements.length]).toEqual([false, 0]);
    lifecycle.closeProject();
    await expect(placing).rejects.toMatchObject({ code: PROJECT_MISMATCH_CODE });
    expect(startsOf(await storage.loadProject({ id }))).toEqual([]);
  });

  it('taken while no project is open is refused no_current_project in its turn, though the person opened one meanwhile', async () => {
    const { editor, lifecycle, storage, id } = await personsProject();
    const bridge = createZentuAiBridge({ editor });
    await lifecycle.prepareExit();
    lifecycle.closeProject();
    const arrival = bridge.noteArrival('applyTimeline');
    await lifecycle.loadProject({ id });
    const write = bridge.applyTimeline as (args: unknown, road: unknown) => Promise<unknown>;
    await expect(write(oneClip, { answerBy: Date.now() + 60_000, arrival })).rejects.toMatchObject({ code: 'no_current_project' });
    await editor.save.flush();
    expect([tracksOf(editor).main.elements.length, startsOf(await storage.loadProject({ id }))]).toEqual([0, []]);
  });
  it("an agent's open that the person leaves before it has loaded answers with the project it opened, no longer current, and no project event names it", async () => {
    const { editor, lifecycle, storage, id } = await personsProject();
    const other = await lifecycle.createNewProject({ name: '另一个' });
    await lifecycle.loadProject({ id });
    const events = recordWindowEvents(window as unknown as EventTarget);
    const bridge = createZentuAiBridge({ editor });
    // The open swaps to the other project, then waits on reading its media while the person leaves.
    let letMediaLoad: (() => void) | null = null;
    const read = storage.loadProjectMediaAssets.bind(storage);
    vi.spyOn(storage, 'loadProjectMediaAssets').mockImplementation(async (args) => {
      if (args.projectId === other) await new Promise<void>((resolve) => (letMediaLoad = resolve));
      return read(args);
    });
    const opening = bridge.openProject({ id: other });
    await until(() => letMediaLoad !== null, "the read of the other project's media, after the swap");
    expect(editor.project.getActive().metadata.id).toBe(other);
    await leaveEditor(lifecycle, () => {});
    letMediaLoad!();
    expect(await opening).toMatchObject({ id: other, name: '另一个', isCurrent: false });
    expect([editor.project.getActiveOrNull(), events, (window as unknown as Record<string, unknown>)[PROJECT_ID_KEY]]).toEqual([null, [], undefined]);
    expect((await storage.loadProject({ id: other }))?.metadata.name).toBe('另一个');
  });
});
