// Every bridge write of the open project commits through the one commit (call-store.ts), over the
// real editor and storage: a write the store cannot keep answers its storage code and leaves the
// screen, the undo history and the store as they were, and nothing of it is stored later once the
// disk takes writes again and the save manager saves; a call of several steps whose later step the
// store cannot keep says which of its steps stay stored; and a bridge write that says nothing of how
// it commits cannot be built.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { behindEditorGate, OPEN_PROJECT_WRITES } from '@/editor/ai-editing/automation/agent-gate';
import { createZentuAiBridge, type ZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import type { AiEditingCutReviewResult, AiEditingPlan } from '@/editor/ai-editing/jobs/schemas';
import type { AiEditingAssetUnderstandingReport } from '@/editor/ai-editing/jobs/types';
import type { AiWorkflowDeps } from '@/editor/ai-editing/workflow/deps';
import { STORAGE_FULL_TOAST, STORAGE_READ_ONLY_TOAST } from '@/editor/storage/storage-failure';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import type { TScene } from '@/model/project/types';
import { S } from '../core/fixtures';
import { buildStoredEditor } from '../core/stored-editor';
import { injectStoreFaults, mediaWrites, projectRecords, type StoreFault } from '../storage/faulty-store';
import { fixtureProcessor, installWindow, mediaBase64 } from './helpers';

// The cloud and the page's analysis are not on this machine: an upload answers with an address, an
// asset's analysis with little, and the workflow's material reads as understood, planned and
// reviewed from its own record (the plan's application, the gate and storage are the page's own).
vi.mock('@/editor/morvi-account/client', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/editor/morvi-account/client')>()),
  uploadMorviMedia: async () => ({ url: 'https://store.zentu.invalid/a.mp4', path: 'a.mp4', att_id: 7 }),
}));
vi.mock('@/editor/ai-editing/cloud/page-analyzer', () => ({
  analyzePageAsset: async () => ({ summary: '', hasAudio: true, durationSeconds: 6, frameInsights: [], breathPoints: [], riskFlags: [], missingSignals: [] }),
}));
// `capturing`, when set, runs as a review round captures the cut (after the cut before it was stored).
const seams = vi.hoisted(() => ({ capturing: null as (() => void) | null }));
vi.mock('@/editor/ai-editing/workflow/page-workflow-deps', async (importOriginal) => {
  const real = (await importOriginal<typeof import('@/editor/ai-editing/workflow/page-workflow-deps')>()).createPageWorkflowDeps();
  const plan = (assetId: string, start: number, end: number): AiEditingPlan => ({
    summary: '',
    timeline: [{ assetId, startSeconds: start, endSeconds: end, visualIntent: '讲解' }],
    missingAssets: [],
    riskReview: [],
    manualReview: [],
  });
  const deps: AiWorkflowDeps = {
    ...real,
    buildAssetSummariesWithAnalysis: async ({ assets }) => real.buildAssetSummaries({ assets }),
    summarizeAssetUnderstanding: () =>
      ({ agentNextAction: 'plan_with_assets', agentNextStep: '可以剪', warnings: [], missingSignals: [], status: 'complete' }) as unknown as AiEditingAssetUnderstandingReport,
    buildInitialEditingPlan: ({ assetSummaries }) => plan(assetSummaries[0].id, 0, 4),
    buildFallbackCutReview: ({ assetSummaries }) =>
      ({ decision: 'revise', score: 70, findings: [], mustFix: [], suggestedChanges: [], manualReview: [], revisedPlan: plan(assetSummaries[0].id, 1, 3) }) as AiEditingCutReviewResult,
    attachCutQualityGate: ({ review }) => ({
      ...review,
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
      seams.capturing?.();
      return times.map((timeSeconds) => ({ timeSeconds, dataUrl: 'data:image/jpeg;base64,AA' }));
    },
    hasDocument: () => true,
  };
  return { createPageWorkflowDeps: () => deps };
});

let faults: ReturnType<typeof injectStoreFaults>;
beforeAll(() => {
  faults = injectStoreFaults();
});
afterAll(() => faults.restore());
beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  installWindow({});
  // No cloud answers: the plan and the review are the page's own.
  vi.stubGlobal('fetch', vi.fn(async () => new Response('{}', { status: 503 })));
});
afterEach(() => {
  seams.capturing = null;
  faults.heal();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const VIDEO = { duration: 6, width: 640, height: 360, hasAudio: true };
const SRT = '1\n00:00:01,000 --> 00:00:02,000\n你好\n';

/**
 * The person's stored project: two clips of medium a on the main track (0–2 s, 2–4 s) and a caption,
 * and an agent's bridge over it whose speech recogniser hears one sentence.
 */
async function personsProject() {
  const setup = buildStoredEditor();
  const id = await setup.lifecycle.createNewProject({ name: '我的项目' });
  const bridge = createZentuAiBridge({
    editor: setup.editor,
    processMedia: fixtureProcessor,
    nativeCaptions: {
      timelineSamples: async () => new Float32Array(16_000),
      transcribe: async () => ({ text: '大家好', language: 'zh', segments: [{ start: 0, end: 1.5, text: '大家好' }] }) as never,
    },
  });
  await bridge.applyProject({
    media: [{ id: 'a', name: 'a.mp4', base64: mediaBase64(VIDEO) }],
    timeline: { main: [{ mediaId: 'a', duration: 2 }, { mediaId: 'a', timelineStart: 2, duration: 2 }] },
    captions: [{ text: '原来的字幕', startTime: 0, duration: 1 }],
  });
  setup.editor.command.clear();
  const a = setup.editor.media.getAssets()[0].id;
  return { ...setup, id, bridge, a };
}
type Setup = Awaited<ReturnType<typeof personsProject>>;

const clipsOf = (scenes: ReadonlyArray<Pick<TScene, 'tracks'>>) =>
  scenes.flatMap((scene) => getTracksInDisplayOrder(scene.tracks).flatMap((t) => t.elements.map((e) => [e.id, e.startTime, e.duration, 'params' in e ? e.params : null])));

/** What the person sees and can undo, and what a fresh start would read. */
async function screen({ editor }: Setup) {
  return {
    open: editor.project.getActiveOrNull()?.metadata.id,
    media: editor.media.getAssets().map((a) => [a.id, (a as { cloudUpload?: unknown }).cloudUpload ?? null]),
    clips: clipsOf(editor.scenes.getScenes()),
    settings: editor.project.getActive().settings,
    undo: [editor.command.mark().length, editor.command.canRedo()],
  };
}
async function store({ storage, id }: Setup) {
  const record = await storage.loadProject({ id });
  const media = (await storage.loadProjectMediaAssets({ projectId: id })).assets;
  return {
    clips: record ? clipsOf(record.scenes) : null,
    settings: record?.settings,
    media: media.map((a) => [a.id, (a as { cloudUpload?: unknown }).cloudUpload ?? null]).sort(),
  };
}

type Write = (bridge: ZentuAiBridge, a: string) => Promise<unknown>;
/** One call of every write of the open project, each changing it; `media`: it writes media records only, which fail. */
const WRITES: Record<string, { write: Write; media?: true }> = {
  applyTimeline: { write: (b, a) => b.applyTimeline({ clearTimeline: true, canvasSize: { width: 720, height: 1280 }, timeline: { main: [{ mediaId: a, duration: 1 }] } }) },
  applyProject: {
    write: (b) =>
      b.applyProject({
        clearTimeline: true,
        media: [{ id: 'b', name: 'b.mp4', base64: mediaBase64({ ...VIDEO, duration: 5 }) }],
        timeline: { main: [{ mediaId: 'b', duration: 3 }] },
        captions: [{ text: '新字幕', startTime: 0, duration: 1 }],
      }),
  },
  importMedia: { write: (b) => b.importMedia({ media: [{ id: 'c', name: 'c.mp4', base64: mediaBase64(VIDEO) }] }), media: true },
  applyBgm: { write: (b) => b.applyBgm({ name: 'song.mp3', base64: mediaBase64({ duration: 12 }), duration: 4 }) },
  applyAudioMix: { write: (b, a) => b.applyAudioMix({ updates: [{ mediaId: a, volumeDb: -6 }] }) },
  applyTransitions: { write: (b) => b.applyTransitions({ durationSeconds: 0.5 }) },
  // It changes nothing: what it stores is the person's edit still unsaved (see below).
  exportProject: { write: (b) => b.exportProject({ download: false }) },
  muteAllVideoSourceAudio: { write: (b) => b.muteAllVideoSourceAudio() },
  setAllVideoSourceAudio: { write: (b) => b.setAllVideoSourceAudio({ enabled: false }) },
  replaceCaptionsFromNativeAudio: { write: (b) => b.replaceCaptionsFromNativeAudio({}) },
  importSrt: { write: (b) => b.importSrt({ srtText: SRT }) },
  uploadMediaToMorviCloud: { write: (b, a) => b.uploadMediaToMorviCloud({ mediaIds: [a] }), media: true },
  requestCloudVideoAdvice: { write: (b, a) => b.requestCloudVideoAdvice({ mediaId: a }), media: true },
  auditNarrationAssets: { write: (b) => b.auditNarrationAssets({ includeCloudAdvice: true }), media: true },
  runAiEditingWorkflow: { write: (b) => b.runAiEditingWorkflow({ goal: '剪一条口播', reviewIterations: 1, applyReviewPlan: true }) },
  reviewAiEditingCut: { write: (b) => b.reviewAiEditingCut({ goal: '审片', applyRevisedPlan: true }) },
};

const KINDS: Array<{ kind: StoreFault; code: string; toast: string | RegExp }> = [
  { kind: 'full', code: 'storage_full', toast: STORAGE_FULL_TOAST },
  { kind: 'read-only', code: 'storage_read_only', toast: STORAGE_READ_ONLY_TOAST },
  { kind: 'unnamed', code: 'storage_unavailable', toast: /./ },
];
const CASES = Object.keys(WRITES).flatMap((method) => KINDS.map((k) => ({ method, ...k })));

describe('every write of the open project', () => {
  it('has its case here', () => {
    expect(Object.keys(WRITES).sort()).toEqual([...OPEN_PROJECT_WRITES].sort());
  });

  it.each(CASES)('$method whose store fails ($kind) answers $code, changes nothing shown, undoable or stored, and stores nothing later', async ({ method, kind, code, toast }) => {
    const setup = await personsProject();
    const { editor, bridge, a } = setup;
    const { write, media } = WRITES[method];
    // An export stores what the open project holds: the person's edit not saved yet.
    if (method === 'exportProject') editor.project.updateSettings({ settings: { background: { type: 'color', color: '#123456' } } });
    const shown = await screen(setup);
    const stored = await store(setup);

    faults.fail(kind, media ? mediaWrites : projectRecords);
    await expect(write(bridge, a)).rejects.toMatchObject({ code });
    expect(faults.failures()).toBeGreaterThan(0);
    expect(await screen(setup)).toEqual(shown);
    expect(setup.toast.error.mock.calls.map(([title]) => title)).toContainEqual(expect.stringMatching(toast));
    // A medium's record the store refused without naming why is told with what the person can do.
    if (media && kind === 'unnamed') expect(setup.toast.error.mock.calls).toContainEqual([expect.any(String), { description: expect.stringContaining('请稍后重试') }]);

    // The disk takes writes again: the save manager stores what the person has, and nothing of the call.
    faults.heal();
    await editor.save.flush();
    expect(await screen(setup)).toEqual(shown);
    expect(await store(setup)).toEqual({ ...stored, clips: shown.clips, settings: shown.settings });
  });

  it('that fits is answered once a fresh start reads it (one after another, whatever each answers)', async () => {
    const setup = await personsProject();
    for (const [method, { write }] of Object.entries(WRITES)) {
      // The cloud's advice is not on this machine: that call fails after its upload's record is stored.
      await write(setup.bridge, setup.a).catch((error: { code?: string }) => expect([method, error.code]).toEqual(['requestCloudVideoAdvice', undefined]));
      const { clips, settings } = await store(setup);
      expect({ method, clips, settings }).toEqual({ method, clips: clipsOf(setup.editor.scenes.getScenes()), settings: setup.editor.project.getActive().settings });
    }
  });
});

describe('the cloud record an upload keeps on its medium', () => {
  it('is shown and stored, and leaves no undo step: an undo after it takes nothing of it back', async () => {
    const setup = await personsProject();
    const { editor, bridge, a } = setup;
    await bridge.uploadMediaToMorviCloud({ mediaIds: [a] });
    const shown = await screen(setup);
    expect(shown.media).toEqual([[a, expect.objectContaining({ url: 'https://store.zentu.invalid/a.mp4' })]]);
    expect(shown.undo).toEqual([0, false]);
    editor.command.undo();
    await editor.save.flush();
    expect(await screen(setup)).toEqual(shown);
    expect((await store(setup)).media).toEqual(shown.media);
  });
});

describe('the AI workflow whose review round the store cannot keep', () => {
  it('answers the storage code saying its first cut is stored, which stays shown and stored without the review', async () => {
    const setup = await personsProject();
    const { editor, bridge, id } = setup;
    // The disk turns read-only once the first cut is stored, as the review round looks at it.
    seams.capturing = () => faults.fail('read-only', projectRecords);
    const refused = await bridge.runAiEditingWorkflow({ goal: '剪一条口播', reviewIterations: 1, applyReviewPlan: true }).then(
      () => null,
      (e: Error & { code?: string }) => e,
    );
    expect(refused).toMatchObject({
      code: 'storage_read_only',
      message:
        '存储为只读，改动没有保存。请检查数据文件夹的权限。 runAiEditingWorkflow: review round 1\'s revised cut was not stored and nothing of it stays. ' +
        `Stored in project ${id} ("我的项目") before the store failed: the 720x1280 canvas and the first cut.`,
    });
    // The first cut (0–4 s of a) and its canvas, not the review's (1–3 s), on screen and in the store.
    const firstCut = { main: [[0, 4]], canvas: { width: 720, height: 1280 } };
    const cutOf = (scenes: ReadonlyArray<Pick<TScene, 'tracks'>>, settings: { canvasSize: unknown } | undefined) => ({
      main: scenes[0].tracks.main.elements.map((e) => [e.startTime / S, e.duration / S]),
      canvas: settings?.canvasSize,
    });
    expect(cutOf(editor.scenes.getScenes(), editor.project.getActive().settings)).toEqual(firstCut);
    const stored = await setup.storage.loadProject({ id });
    expect(cutOf(stored!.scenes, stored!.settings)).toEqual(firstCut);

    // The disk heals: the save manager stores what is shown, nothing of the review.
    faults.heal();
    seams.capturing = null;
    await editor.save.flush();
    const healed = await setup.storage.loadProject({ id });
    expect(cutOf(healed!.scenes, healed!.settings)).toEqual(firstCut);
    expect(clipsOf(healed!.scenes)).toEqual(clipsOf(editor.scenes.getScenes()));
  });
});

describe('a bridge write that says nothing of how it commits', () => {
  it('cannot be built into the gate', () => {
    const { editor } = buildStoredEditor();
    expect(() => behindEditorGate({ applyTimeline: () => ({}) }, editor)).toThrow('The bridge write applyTimeline commits through no call');
  });
});
