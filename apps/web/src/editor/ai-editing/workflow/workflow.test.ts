import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { EditorCore } from '@/editor/core/editor-core';
import { installWindow, setupBridgeEditor } from '../../../../test/automation/helpers';
import { setTracks, text, track, video, VIDEO_ASSET } from '../../../../test/core/fixtures';
import type { AiEditingCutReviewResult, AiEditingPlan } from '../jobs/schemas';
import type { AiEditingAssetSummary, AiEditingAssetUnderstandingReport } from '../jobs/types';
import { reviewAiEditingCut } from './cut-review';
import type { AiWorkflowDeps } from './deps';
import { readWorkflowInput, runAiEditingWorkflow } from './editing-workflow';
import { reviewFrameTimes } from './review-snapshot';

const PLAN: AiEditingPlan = { summary: '粗剪', timeline: [], missingAssets: ['缺少开场空镜'], riskReview: ['注意人脸'], manualReview: [] };
const REVISED: AiEditingPlan = { ...PLAN, summary: '重剪', missingAssets: ['缺少结尾'] };

type Gate = NonNullable<AiEditingCutReviewResult['qualityGate']>;
const gate = (nextAction: Gate['nextAction'], status: Gate['status'] = 'revise'): Gate => ({
  status,
  nextAction,
  score: 70,
  threshold: 82,
  reasons: [],
  blockingIssues: ['字幕覆盖不足'],
  warnings: [],
  metrics: { durationSeconds: 10, analyzedAssetRatio: 1, previewFrameCount: 3, mustFixCount: 1 },
});
const review = (over: Partial<AiEditingCutReviewResult> = {}): AiEditingCutReviewResult => ({
  decision: 'revise',
  score: 70,
  findings: [],
  mustFix: ['补字幕'],
  suggestedChanges: [],
  manualReview: [],
  revisedPlan: REVISED,
  ...over,
});

/** The members of the understanding report the workflow reads. */
function report(over: Partial<AiEditingAssetUnderstandingReport> = {}): AiEditingAssetUnderstandingReport {
  return { agentNextAction: 'plan_with_assets', agentNextStep: '可以剪', warnings: [], missingSignals: [], status: 'complete', ...over } as AiEditingAssetUnderstandingReport;
}

function fakeDeps(over: Partial<AiWorkflowDeps> = {}, gates: Gate[] = [gate('run_revision')]) {
  let reviews = 0;
  const summary = { id: VIDEO_ASSET.id, name: 'v.mp4', type: 'video', hasAudio: true, tags: [] } as AiEditingAssetSummary;
  const deps: AiWorkflowDeps = {
    buildAssetSummaries: vi.fn(() => [summary]),
    buildAssetSummariesWithAnalysis: vi.fn(async () => [summary]),
    summarizeAssetUnderstanding: vi.fn(() => report()),
    buildInitialEditingPlan: vi.fn(() => PLAN),
    applyAiEditingPlanToTimeline: vi.fn(() => ({
      insertedMediaCount: 1,
      insertedCaptionCount: 0,
      missingAssetNames: ['b.mp4'],
      skippedSegmentCount: 0,
      skippedCaptionCount: 0,
      captionSourceIssues: [],
    })),
    buildFallbackCutReview: vi.fn(() => review()),
    attachCutQualityGate: vi.fn(({ review: r }) => ({ ...r, qualityGate: gates[Math.min(reviews++, gates.length - 1)] })),
    renderTimelineFrames: vi.fn(async (_editor, times: number[]) => times.map((t) => ({ timeSeconds: t, dataUrl: `data:image/jpeg;base64,${t}` }))),
    hasDocument: () => true,
    now: () => 1_700_000_000_000,
    ...over,
  };
  return deps;
}

let editor: EditorCore;
beforeEach(() => {
  installWindow();
  editor = setupBridgeEditor();
  vi.stubGlobal('fetch', vi.fn(async () => new Response('{}', { status: 503 })));
});
afterEach(() => vi.unstubAllGlobals());

const withClip = () => {
  editor.media.setAssets({ assets: [VIDEO_ASSET] });
  setTracks(editor, { main: [video('a', 0, 10)] });
};

describe('the AI editing workflow', () => {
  it('without media answers needs_media and changes nothing, the canvas included', async () => {
    const before = editor.project.getActive().settings.canvasSize;
    const result = await runAiEditingWorkflow(editor, fakeDeps(), { goal: ' 做一条探店 ' });
    expect([result.status, result.agentNextAction, result.goal]).toEqual(['needs_media', 'import_media', '做一条探店']);
    expect(editor.project.getActive().settings.canvasSize).toEqual(before);
    // A blank goal is the caller's mistake: its code makes the desktop answer 400.
    await expect(runAiEditingWorkflow(editor, fakeDeps(), { goal: '  ' })).rejects.toMatchObject({
      message: 'runAiEditingWorkflow requires a non-empty goal.',
      code: 'invalid_argument',
    });
    await expect(reviewAiEditingCut(editor, fakeDeps(), {})).rejects.toMatchObject({
      message: 'reviewAiEditingCut requires a non-empty goal.',
      code: 'invalid_argument',
    });
  });

  it.each([
    [7, 3],
    [2.6, 3],
    [-1, 0],
    [0, 0],
    [undefined, 1],
  ])('reviewIterations %s runs at most %s', (given, expected) => {
    expect(readWorkflowInput({ goal: 'g', reviewIterations: given }).reviewIterations).toBe(expected);
  });

  it('reviews up to three times while the gate asks for revisions and applies each revised plan', async () => {
    withClip();
    const deps = fakeDeps();
    const result = await runAiEditingWorkflow(editor, deps, { goal: '探店', reviewIterations: 7, autoPlayPreview: false });
    expect(result.reviewIterations).toBe(3);
    expect(result.reviewHistory.map((h) => h.applied.reason)).toEqual(['applied_revised_plan', 'applied_revised_plan', 'applied_revised_plan']);
    expect(result.plan).toEqual(REVISED);
    expect(editor.project.getActive().settings.canvasSize).toEqual({ width: 720, height: 1280 });
    expect([result.agentStatus, result.agentNextAction]).toEqual(['needs_review', 'review_cut']);
    expect(result.warnings).toEqual(expect.arrayContaining(['注意人脸', '补字幕', '字幕覆盖不足']));
    expect(result.missingAssets).toEqual(['缺少开场空镜', '缺少结尾', '时间线未匹配素材：b.mp4']);
  });

  it('keeps the cut vertical when placing the first clip takes the canvas to the clip size', async () => {
    withClip();
    const deps = fakeDeps();
    const apply = deps.applyAiEditingPlanToTimeline;
    deps.applyAiEditingPlanToTimeline = vi.fn((args) => {
      editor.project.updateSettings({ settings: { canvasSize: { width: 320, height: 240 } }, pushHistory: false });
      return apply(args);
    });
    await runAiEditingWorkflow(editor, deps, { goal: '探店', reviewIterations: 0, autoPlayPreview: false });
    expect(editor.project.getActive().settings.canvasSize).toEqual({ width: 720, height: 1280 });
  });

  it('with no review iterations leaves the review out and asks for one', async () => {
    withClip();
    const result = await runAiEditingWorkflow(editor, fakeDeps(), { goal: '探店', reviewIterations: 0, autoPlayPreview: false });
    expect(result.review).toBeUndefined();
    expect([result.agentStatus, result.agentNextAction]).toEqual(['needs_review', 'review_cut']);
  });

  it('stops after the first iteration when revised plans are not applied', async () => {
    withClip();
    const deps = fakeDeps();
    const result = await runAiEditingWorkflow(editor, deps, { goal: '探店', reviewIterations: 3, applyReviewPlan: false, autoPlayPreview: false });
    expect(result.reviewIterations).toBe(1);
    expect(result.reviewHistory[0].applied).toEqual({ applied: false, reason: 'apply_disabled' });
    expect([result.agentStatus, result.agentNextAction]).toEqual(['needs_revision', 'apply_revised_plan']);
    expect(deps.applyAiEditingPlanToTimeline).toHaveBeenCalledTimes(1);
  });

  it('stops before planning when the material is not understood, the canvas as it was', async () => {
    withClip();
    const canvas = editor.project.getActive().settings.canvasSize;
    const deps = fakeDeps({
      summarizeAssetUnderstanding: vi.fn(() => report({ agentNextAction: 'analyze_assets', agentNextStep: '先补分析', warnings: ['覆盖低'], missingSignals: ['缺转写'] })),
    });
    const result = await runAiEditingWorkflow(editor, deps, { goal: '探店' });
    expect([result.status, result.agentNextStep]).toEqual(['needs_asset_analysis', '先补分析']);
    expect(result.warnings).toEqual(['覆盖低', '素材理解不足，AI 已停止在生成剪辑计划和改写时间线之前。']);
    expect(result.missingAssets).toEqual(['缺转写', '需要先补全素材转写、关键帧、OCR、音频指标或云端视频建议。']);
    expect(deps.applyAiEditingPlanToTimeline).not.toHaveBeenCalled();
    expect(editor.project.getActive().settings.canvasSize).toEqual(canvas);
    expect(canvas).not.toEqual({ width: 720, height: 1280 });
  });
});

describe('the cut review', () => {
  it.each([
    [5, [0, 2.5, 4.9]],
    [60, [0.5, 2, 30, 59.9]],
    [0.1, [0]],
  ])('captures a %s s timeline at %j', (duration, times) => {
    expect(reviewFrameTimes(duration)).toEqual(times);
  });

  it('reviews given frames before export frames, but counts the export frames', async () => {
    withClip();
    const result = await reviewAiEditingCut(editor, fakeDeps(), {
      goal: '审片',
      previewFrames: [{ timeSeconds: 1, label: 'mine', imageUrl: 'https://x/1.jpg' }],
      exportValidation: { status: 'passed', reviewEvidence: { frames: [{ dataUrl: 'data:image/png;base64,AA' }, { dataUrl: 'data:image/png;base64,BB' }] } },
    });
    expect(result.reviewSource).toBe('provided_preview_frames');
    expect(result.reviewedExportValidation?.frameCount).toBe(2);
  });

  it('renders the timeline when the export frames have only local paths, and says how to fix that', async () => {
    withClip();
    setTracks(editor, { main: [video('a', 0, 10)], overlay: [track('t', 'text', [text('cap', 0, 3)])] });
    const deps = fakeDeps();
    const result = await reviewAiEditingCut(editor, deps, {
      goal: '审片',
      exportValidation: { reviewEvidence: { frames: [{ path: '/tmp/f1.jpg' }] } },
    });
    expect(result.reviewSource).toBe('timeline_preview_frames');
    expect(deps.renderTimelineFrames).toHaveBeenCalledWith(editor, [0.5, 1.8, 5, 9.9]);
    const snapshot = vi.mocked(deps.attachCutQualityGate).mock.calls[0][0].snapshot as { warnings: string[]; previewFrames: unknown[]; timeline: { sequence: { subtitles: unknown[] }[] } };
    expect(snapshot.warnings.at(-1)).toMatch(/includeReviewFrameDataUrls=true/);
    expect(snapshot.previewFrames).toHaveLength(4);
  });

  it('a gate asking for a revision with applying switched off changes nothing', async () => {
    withClip();
    const deps = fakeDeps();
    const result = await reviewAiEditingCut(editor, deps, { goal: '审片', applyRevisedPlan: false });
    expect(result.applied).toEqual({ applied: false, reason: 'apply_disabled' });
    expect(deps.applyAiEditingPlanToTimeline).not.toHaveBeenCalled();
    const noRevision = await reviewAiEditingCut(editor, fakeDeps({}, [gate('approve_for_export', 'pass')]), { goal: '审片', applyRevisedPlan: true });
    expect(noRevision.applied.reason).toBe('quality_gate_pass');
  });

  it('falls back to the main track thumbnails when rendering fails', async () => {
    editor.media.setAssets({ assets: [{ ...VIDEO_ASSET, thumbnailUrl: 'data:image/jpeg;base64,TH' }] });
    setTracks(editor, { main: [video('a', 0, 10)] });
    const deps = fakeDeps({ renderTimelineFrames: vi.fn(async () => Promise.reject(new Error('no GPU'))) });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await reviewAiEditingCut(editor, deps, { goal: '审片' });
    const snapshot = vi.mocked(deps.attachCutQualityGate).mock.calls[0][0].snapshot as { warnings: string[]; previewFrames: { label: string }[] };
    expect(snapshot.warnings).toEqual(['成片预览截图失败：no GPU', '已使用主轨素材缩略图作为审片兜底帧。']);
    expect(snapshot.previewFrames.map((f) => f.label)).toEqual(['timeline-asset-fallback-0s']);
  });
});
