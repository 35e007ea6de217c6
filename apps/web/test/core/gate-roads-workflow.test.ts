// The AI workflow's and the cut review's commits over the real bridge, editor and storage, with the
// page's plan application: the review's revised cut replaces the timeline in the call's project, the
// workflow's whole run is undone to the canvas the person had, and a run whose project is left (before
// it starts, or while a review captures the cut, the person's 退出项目 among it) says which of its steps
// were stored where.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AgentCall } from '@/editor/ai-editing/automation/agent-call';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import type { AiEditingCutReviewResult, AiEditingPlan } from '@/editor/ai-editing/jobs/schemas';
import type { AiEditingAssetUnderstandingReport } from '@/editor/ai-editing/jobs/types';
import { reviewAiEditingCut } from '@/editor/ai-editing/workflow/cut-review';
import type { AiWorkflowDeps } from '@/editor/ai-editing/workflow/deps';
import { runAiEditingWorkflow } from '@/editor/ai-editing/workflow/editing-workflow';
import { createPageWorkflowDeps } from '@/editor/ai-editing/workflow/page-workflow-deps';
import type { SceneTracks } from '@/model/timeline/types';
import { installWindow } from '../automation/helpers';
import { until } from '../wait';
import { S, video, VIDEO_ASSET } from './fixtures';
import { leaveEditor } from '@/ui/shell/editor/exit-project';
import { personsProject } from './persons-project';

// jsdom decodes no video and draws no frame: the material reads as understood from its own record,
// the review judges the cut by the revised plan below, and its captures of the timeline wait for the
// test when `seams.held` is set. The plan's application, the gate and storage are the page's own.
const seams = vi.hoisted(() => ({ held: false, capturing: false, release: () => {} }));
vi.mock('@/editor/ai-editing/workflow/page-workflow-deps', async (importOriginal) => {
  const real = (await importOriginal<typeof import('@/editor/ai-editing/workflow/page-workflow-deps')>()).createPageWorkflowDeps();
  const plan = (start: number, end: number): AiEditingPlan => ({
    summary: '',
    timeline: [{ assetId: 'm-video', startSeconds: start, endSeconds: end, visualIntent: '讲解' }],
    missingAssets: [],
    riskReview: [],
    manualReview: [],
  });
  const review: AiEditingCutReviewResult = { decision: 'revise', score: 70, findings: [], mustFix: [], suggestedChanges: [], manualReview: [], revisedPlan: plan(4, 6) };
  const deps: AiWorkflowDeps = {
    ...real,
    buildAssetSummariesWithAnalysis: async ({ assets }) => real.buildAssetSummaries({ assets }),
    summarizeAssetUnderstanding: () =>
      ({ agentNextAction: 'plan_with_assets', agentNextStep: '可以剪', warnings: [], missingSignals: [], status: 'complete' }) as unknown as AiEditingAssetUnderstandingReport,
    buildInitialEditingPlan: () => plan(0, 4),
    buildFallbackCutReview: () => review,
    attachCutQualityGate: ({ review: r }) => ({
      ...r,
      qualityGate: {
        status: 'revise',
        nextAction: 'run_revision',
        score: 70,
        threshold: 82,
        reasons: [],
        blockingIssues: [],
        warnings: [],
        metrics: { durationSeconds: 4, analyzedAssetRatio: 1, previewFrameCount: 1, mustFixCount: 0 },
      },
    }),
    renderTimelineFrames: async (_editor, times) => {
      seams.capturing = true;
      if (seams.held) await new Promise<void>((resolve) => (seams.release = resolve));
      return times.map((timeSeconds) => ({ timeSeconds, dataUrl: 'data:image/jpeg;base64,AA' }));
    },
    hasDocument: () => true,
  };
  return { createPageWorkflowDeps: () => deps };
});

beforeEach(() => {
  installWindow();
  vi.stubGlobal('fetch', vi.fn(async () => new Response('{}', { status: 503 })));
  Object.assign(seams, { held: false, capturing: false });
});
afterEach(() => vi.unstubAllGlobals());

/** The main track as [start s, duration s]. */
const mainOf = (tracks: SceneTracks) => tracks.main.elements.map((e) => [e.startTime / S, e.duration / S]);

describe('the cut review', () => {
  it('lays its revised cut in place of the timeline, in the project shown and stored', async () => {
    const { editor, bridge, storage, id } = await personsProject({}, { main: [video('m', 0, 10)] });
    const result = await bridge.reviewAiEditingCut({ goal: '审片', applyRevisedPlan: true });
    expect(result.applied).toMatchObject({ applied: true, reason: 'applied_revised_plan' });
    const tracks = editor.scenes.getActiveScene().tracks;
    expect([mainOf(tracks), tracks.overlay]).toEqual([[[0, 2]], []]);
    expect(mainOf((await storage.loadProject({ id }))!.scenes[0].tracks)).toEqual([[0, 2]]);
  });
});

describe('the AI workflow', () => {
  it('undone step by step, gives back the timeline and the canvas the person had', async () => {
    const { editor, bridge } = await personsProject({}, {});
    const start = { tracks: editor.scenes.getActiveScene().tracks, canvas: editor.project.getActive().settings.canvasSize };
    const result = await bridge.runAiEditingWorkflow({ goal: '粗剪', reviewIterations: 0, autoPlayPreview: false });
    expect([result.status, mainOf(editor.scenes.getActiveScene().tracks), editor.project.getActive().settings.canvasSize]).toEqual([
      expect.any(String),
      [[0, 4]],
      { width: 720, height: 1280 },
    ]);
    while (editor.command.canUndo()) editor.command.undo();
    expect({ tracks: editor.scenes.getActiveScene().tracks, canvas: editor.project.getActive().settings.canvasSize }).toEqual(start);
  });

  it('whose project is left while a review round captures the cut is refused, saying the first cut and canvas stay in its project', async () => {
    const { editor, lifecycle, bridge, storage, id } = await personsProject({}, {});
    seams.held = true;
    const answer = bridge.runAiEditingWorkflow({ goal: '粗剪', reviewIterations: 1, autoPlayPreview: false }).then(
      () => null,
      (e: Error & { code?: string }) => e,
    );
    await until(() => seams.capturing, 'the review capturing the cut');
    const other = await lifecycle.createNewProject({ name: '另一个' });
    seams.release();
    expect(await answer).toMatchObject({
      code: 'project_mismatch',
      message:
        `runAiEditingWorkflow: project ${id} ("我的项目") is no longer open (project ${other} is), so review round 1's revised cut was not stored. ` +
        `Stored in project ${id} ("我的项目") before it was left: the 720x1280 canvas and the first cut. Nothing was stored in project ${other}.`,
    });
    expect(mainOf(editor.scenes.getActiveScene().tracks)).toEqual([]);
    const stored = (await storage.loadProject({ id }))!;
    expect([mainOf(stored.scenes[0].tracks), stored.settings.canvasSize]).toEqual([[[0, 4]], { width: 720, height: 1280 }]);
  });

  it('a review whose project the person leaves (退出项目) while it captures the cut is refused, saying nothing of it was stored', async () => {
    const { editor, lifecycle, bridge, storage, id } = await personsProject({}, { main: [video('m', 0, 10)] });
    await editor.save.flush();
    seams.held = true;
    const answer = bridge.reviewAiEditingCut({ goal: '审片', applyRevisedPlan: true }).then(
      () => null,
      (e: Error & { code?: string }) => e,
    );
    await until(() => seams.capturing, 'the review capturing the cut');
    expect(await leaveEditor(lifecycle, () => {})).toEqual({ left: true });
    seams.release();
    expect(await answer).toMatchObject({
      code: 'project_mismatch',
      message:
        `reviewAiEditingCut: project ${id} ("我的项目") is no longer open (no project is), so it stopped part-way. ` +
        `Nothing of the call was stored in project ${id} ("我的项目"). Nothing was stored in any other project.`,
    });
    expect(editor.project.getActiveOrNull()).toBeNull();
    expect(mainOf((await storage.loadProject({ id }))!.scenes[0].tracks)).toEqual([[0, 10]]);
  });

  it.each([
    ['the workflow', 'runAiEditingWorkflow', 'the rough cut'],
    ['the review', 'reviewAiEditingCut', 'the review'],
  ])('%s handed a call whose project is no longer open stops before it begins', async (_name, method, step) => {
    const { editor, lifecycle, id } = await personsProject();
    const call = AgentCall.arriving(editor, method, {});
    const other = await lifecycle.createNewProject({ name: '另一个' });
    editor.media.setAssets({ assets: [VIDEO_ASSET] });
    const args = { goal: '粗剪', reviewIterations: 0, applyRevisedPlan: true };
    const run = method === 'runAiEditingWorkflow' ? runAiEditingWorkflow(editor, createPageWorkflowDeps(), args, call) : reviewAiEditingCut(editor, createPageWorkflowDeps(), args, call);
    await expect(run).rejects.toThrow(`${method}: project ${id} ("我的项目") is no longer open (project ${other} is), so it stopped before ${step}.`);
    expect([mainOf(editor.scenes.getActiveScene().tracks), editor.command.canUndo()]).toEqual([[], false]);
  });
});
