// The page's agent bridge object `zentuAI`: built over the one EditorCore and published on the
// window (its place there and its project events live in bridge-window).
import type { EditorCore } from '@/editor/core/editor-core';
import { applyTimeline, assetsById, checkPlanRoom, executeTimeline, planTimeline } from './apply-timeline';
import { captionCuesFrom, checkApplyProjectInput, projectTimelineInput, refusedAs } from './apply-project-input';
import { importRefusal } from './import-failure';
import { applyAudioMix, muteAllVideoSourceAudio, setAllVideoSourceAudio } from './audio-mix';
import { applyBgm } from './bgm';
import { insertCaptionCues } from './captions';
import { getCapabilities } from './capabilities';
import {
  auditNarrationAssets,
  getMorviCloudSession,
  loginMorviCloud,
  requestCloudVideoAdvice,
  uploadMediaToMorviCloud,
  type CloudBridgeDeps,
} from '../cloud/cloud-bridge';
import { analyzePageAsset } from '../cloud/page-analyzer';
import { bridgeCallProgress, exportProjectFromBridge } from './export-project';
import { importMedia, readImport, type ImportMediaDeps } from './import-media';
import { importSrt, replaceCaptionsFromNativeAudio, type NativeCaptionDeps } from './native-captions';
import { PROJECT_NOT_FOUND_CODE, ZentuAiInputError, argumentsRecord, isRecord, presentString } from './input';
import { checkProjectName, existingCaptionSpans } from './input-limits';
import { ProjectNotFoundError } from '@/editor/lifecycle/project-lifecycle';
import { ProjectFormatError } from '@/editor/storage/storage-service';
import type { SwitchEnded } from '@/editor/lifecycle/switch-ended';
import type { TProjectMetadata } from '@/model/project/types';
import { newProjectName } from '@/model/project/project-name';
import { createLocalMediaNamespace } from './local-media';
import { createPlayerNamespace } from './player';
import { buildProjectSnapshot, currentProjectSummary, summarizeMetadata } from './snapshot';
import { announceProject, dispatchProjectEvent, forgetClosedProject, onProjectEvent, ZENTU_AI_BRIDGE_VERSION } from './bridge-window';
import { documentFront } from './bridge-front';
import type { ZentuAiApplyProjectResult, ZentuAiImportMediaResult, ZentuAiProjectSummary } from './types';
import { tellAgentOpenedProject } from './project-notice';
import { behindEditorGate, changedWhole, committedInSteps, OPEN_PROJECT_WRITES } from './agent-gate';
import { noteArrival } from './call-arrival';
import { AgentCall, roadOf } from './agent-call';
import { refusedWithoutProject } from './no-current-project';
import { wrapMethods } from './wrap-methods';
import { applyTransitions } from './transitions';
import { validateProject } from './validation';
import { BRIDGE_METHODS, type BridgeTopMemberName } from './bridge-methods.generated';

export const DEFAULT_PROJECT_NAME = 'Untitled Project';

export {
  bootstrapZentuAiBridgeRuntime,
  notifyZentuAiProjectLoaded,
  resetZentuAiBridgeModuleState,
  setBridgeStatus,
  ZENTU_AI_BRIDGE_VERSION,
  type ZentuAiProjectListener,
} from './bridge-window';

/**
 * The page's open project, for a bridge published before the page has one: `open` makes (or
 * opens) it and resolves once it is active; `isOpen` tells whether that has happened.
 */
export interface ZentuAiProjectGate {
  isOpen(): boolean;
  open(): Promise<void>;
}

export interface ZentuAiBridgeOptions extends ImportMediaDeps {
  /** The editor the bridge edits; its project lifecycle is the one door for opening and creating projects. */
  editor: EditorCore;
  /** The sound and recogniser behind replaceCaptionsFromNativeAudio (the page's own by default). */
  nativeCaptions?: NativeCaptionDeps;
  /** When given, calls that need the open project first wait until the gate is open. */
  projectGate?: ZentuAiProjectGate;
}

// Methods that need the open project: those of the current project, and the switches between
// projects (so that the standby project is settled before another is made or opened).
const PROJECT_GATED_METHODS = new Set<string>(
  BRIDGE_METHODS.filter((row) => row.project === 'current' || (row.project === 'choose' && row.access === 'write')).map((row) => row.name),
);

/**
 * The bridge with every member that needs the open project behind the gate: while the gate is
 * closed such a call opens it and runs once it is open (its answer then comes as a promise, which
 * the engine awaits like any other); once open, calls run as they are.
 */
function behindProjectGate<T extends object>(bridge: T, gate: ZentuAiProjectGate): T {
  return wrapMethods(bridge, PROJECT_GATED_METHODS, (call) => (...args) => (gate.isOpen() ? call(...args) : gate.open().then(() => call(...args))));
}

export function createZentuAiBridge(options: ZentuAiBridgeOptions) {
  const { editor } = options;
  const lifecycle = editor.lifecycle;
  const importDeps: ImportMediaDeps = {
    processMedia: options.processMedia,
    processingTimeoutMs: options.processingTimeoutMs,
    shellReadChunkBytes: options.shellReadChunkBytes,
  };

  const getCurrentProject = (): ZentuAiProjectSummary => currentProjectSummary(editor);

  /**
   * The answer of an agent's switch that opened `opened`. The person may have left that project
   * since (退出项目 while the switch still loaded its media): the answer names it all the same, as
   * no longer current, and no project event names it, so the window's project id stays off a
   * project that is closed.
   */
  const answerSwitch = (opened: TProjectMetadata, previous: string | null, ended: SwitchEnded | undefined): ZentuAiProjectSummary => {
    const open = editor.project.getActiveOrNull()?.metadata.id ?? null;
    const summary = open === opened.id ? getCurrentProject() : summarizeMetadata(opened, open);
    if (open === opened.id) {
      if (summary.id !== previous) dispatchProjectEvent('projectChanged', summary);
      dispatchProjectEvent('projectLoaded', summary);
    }
    tellAgentOpenedProject(editor, previous, summary, ended);
    return summary;
  };

  // A switch for an agent fits within what its caller waits (the road the engine passes beside the
  // arguments): it commits nothing once its caller's time is up or the desktop gave up on it.
  const agentsWait = (road: unknown) => {
    const given = roadOf(road);
    return { answerBy: given?.answerBy, signal: given?.signal };
  };
  const createProject = async (args?: unknown, road?: unknown): Promise<ZentuAiProjectSummary> => {
    // A name that shows nothing is no name: the project is called as the desktop calls an unnamed one.
    const name = isRecord(args) && typeof args.name === 'string' ? newProjectName(args.name) : DEFAULT_PROJECT_NAME;
    checkProjectName('createProject name', name);
    const previous = editor.project.getActiveOrNull()?.metadata.id ?? null;
    await editor.save.flush();
    let ended: SwitchEnded | undefined;
    const id = await lifecycle.createNewProject({ name, onEnded: (what) => (ended = what), ...agentsWait(road) });
    // The new project is in the list from its swap on, whether or not the person has left it since.
    const made = lifecycle.getSavedProjects().find((m) => m.id === id) ?? editor.project.getActive().metadata;
    return answerSwitch(made, previous, ended);
  };

  const openProject = async (args?: unknown, road?: unknown): Promise<ZentuAiProjectSummary> => {
    const id = isRecord(args) ? args.id : undefined;
    if (typeof id !== 'string' || id === '') throw new ZentuAiInputError('openProject requires a project id.');
    const previous = editor.project.getActiveOrNull()?.metadata.id ?? null;
    await editor.save.flush();
    let ended: SwitchEnded | undefined;
    let opened: TProjectMetadata;
    try {
      // The project already open stays as the person has it (see `keepIfOpen`).
      opened = await lifecycle.loadProject({ id, keepIfOpen: true, onEnded: (what) => (ended = what), ...agentsWait(road) });
    } catch (error) {
      // A project stored in a format this build does not open is refused as the fallback bridge
      // refuses it: as not found, saying what is true of it.
      const refused = error instanceof ProjectNotFoundError || error instanceof ProjectFormatError;
      throw refused ? new ZentuAiInputError(error.message, PROJECT_NOT_FOUND_CODE) : error;
    }
    return answerSwitch(opened, previous, ended);
  };

  const listProjects = async (): Promise<ZentuAiProjectSummary[]> => {
    const activeId = editor.project.getActiveOrNull()?.metadata.id ?? null;
    await lifecycle.loadAllProjects();
    // A list that could not be read is a failure with its reason (and code), never an empty or stale list.
    const failure = lifecycle.getLoadFailure();
    if (failure !== null) throw failure;
    return lifecycle.getSavedProjects().map((m) => summarizeMetadata(m, activeId));
  };

  // Every refusal comes before the first change: the clips naming media already in the project are
  // checked before the new media are read, the others once read and before they are added; a
  // refused call lets the read media go (and deletes what was stored of them). The media, the
  // timeline and the captions are added in one turn and answered once the project's record holds
  // them; when storing fails, all of it is taken back.
  const applyProject = async (args?: unknown, call: AgentCall = AgentCall.arriving(editor, 'applyProject', args)): Promise<ZentuAiApplyProjectResult> => {
    const input = argumentsRecord('applyProject', args);
    const active = editor.project.getActive().metadata.id;
    const projectId = presentString(input.projectId);
    if (projectId !== undefined && projectId !== active) {
      throw new Error(`applyProject target project mismatch: expected ${active}, got ${projectId}`);
    }
    checkApplyProjectInput(input);
    // A cleared timeline keeps no captions for the new ones to stack on.
    const cues = captionCuesFrom(input, input.clearTimeline === true ? [] : existingCaptionSpans(editor.scenes.getActiveScene().tracks));
    const items: unknown[] = Array.isArray(input.media) ? input.media : [];
    const tempIds = new Set(items.map((item) => (isRecord(item) ? presentString(item.id) : undefined)));
    const inProject = assetsById(editor);
    refusedAs(() => planTimeline(editor, projectTimelineInput(input, {}), (id) => (tempIds.has(id) ? undefined : inProject(id))));

    const pending = await readImport(editor, { media: items }, { ...importDeps, signal: call.signal ?? undefined });
    try {
      if (pending.failed.length > 0) {
        // A path that names no file is the caller's mistake, answered with its code (file_not_found).
        throw importRefusal(`applyProject media import failed: ${pending.failed.map((f) => `${f.name}: ${f.reason}`).join('; ')}`, pending.failed);
      }
      // A project left during the read is not planned against: the turn below refuses the call.
      if (call.isOpen()) {
        const read = new Map(pending.assets.map((asset) => [asset.id, asset]));
        const known = assetsById(editor);
        refusedAs(() => planTimeline(editor, projectTimelineInput(input, { ...pending.idMap }), (id) => read.get(id) ?? known(id)));
      }
    } catch (error) {
      await pending.discard();
      throw error;
    }
    // The media, timeline and captions are laid once nothing of the person's is under way in this
    // project, in one commit: answered once stored, or taken back whole.
    const { timeline, captionTrackId } = await call.commitWhole(
      'its media, clips and captions',
      () => {
        pending.add();
        const plan = refusedAs(() => planTimeline(editor, projectTimelineInput(input, pending.idMap), assetsById(editor)));
        // Clips keep out of room the person's edits took since the call arrived (room.ts).
        checkPlanRoom(call.groundTracks(), plan);
        return { timeline: executeTimeline(editor, plan), captionTrackId: insertCaptionCues(editor, cues) };
      },
      { pending },
    );
    return { media: pending.result(), timeline, captionTrackId, project: buildProjectSnapshot(editor) };
  };

  const cloudDeps: CloudBridgeDeps = { analyze: analyzePageAsset };
  // The AI workflow's modules load on its first call.
  const workflowDeps = async () => (await import('../workflow/page-workflow-deps')).createPageWorkflowDeps();

  const bridge = {
    version: ZENTU_AI_BRIDGE_VERSION,
    getCapabilities,
    getProjectSnapshot: () => buildProjectSnapshot(editor),
    createProject,
    listProjects,
    getCurrentProject,
    openProject,
    validateProject: () => validateProject(editor),
    // The gate (agent-gate.ts) gives each write its call (the project it is bound to, its deadline,
    // its signal and its ground) and commits through it: a change made as the write runs, whole; a
    // road of several moves, each change through the call.
    importMedia: committedInSteps((args, call) => importMedia(editor, args, importDeps, call)),
    applyTimeline: changedWhole((args, call) => applyTimeline(editor, args, call)),
    applyProject: committedInSteps((args, call) => applyProject(args, call)),
    applyBgm: committedInSteps((args, call) => applyBgm(editor, args, importDeps, call)),
    applyAudioMix: changedWhole((args) => applyAudioMix(editor, args)),
    applyTransitions: changedWhole((args) => applyTransitions(editor, args)),
    exportProject: committedInSteps((args, call) => exportProjectFromBridge(editor, args, {}, call)),
    muteAllVideoSourceAudio: changedWhole(() => muteAllVideoSourceAudio(editor)),
    setAllVideoSourceAudio: changedWhole((args) => setAllVideoSourceAudio(editor, args)),
    replaceCaptionsFromNativeAudio: committedInSteps((args, call) => replaceCaptionsFromNativeAudio(editor, args, options.nativeCaptions, call)),
    importSrt: changedWhole((args) => importSrt(editor, args)),
    loginMorviCloud: (args?: unknown) => loginMorviCloud(args),
    getMorviCloudSession: () => getMorviCloudSession(),
    uploadMediaToMorviCloud: committedInSteps((args, call) => uploadMediaToMorviCloud(editor, args, call)),
    requestCloudVideoAdvice: committedInSteps((args, call) => requestCloudVideoAdvice(editor, cloudDeps, args, undefined, call)),
    auditNarrationAssets: committedInSteps((args, call) => auditNarrationAssets(editor, cloudDeps, args, call)),
    runAiEditingWorkflow: committedInSteps(async (args, call) => {
      const [{ runAiEditingWorkflow }, deps] = await Promise.all([import('../workflow/editing-workflow'), workflowDeps()]);
      return runAiEditingWorkflow(editor, deps, args, call);
    }),
    reviewAiEditingCut: committedInSteps(async (args, call) => {
      const [{ reviewAiEditingCut }, deps] = await Promise.all([import('../workflow/cut-review'), workflowDeps()]);
      return reviewAiEditingCut(editor, deps, args, call);
    }),
    localMedia: createLocalMediaNamespace(),
    on: onProjectEvent,
    player: createPlayerNamespace(editor),
    // For the desktop's bridge engine: a running call's progress, and the arrival of a write of the
    // open project (null for any other method; with no project open, a note of no project;
    // `earlier`, the note made as a write behind an agent's switch was taken). A call nobody waits
    // for any more is stopped through its own road's signal, not here.
    callProgress: (method: string) => bridgeCallProgress(editor, method),
    noteArrival: (method: string, earlier?: unknown) => (OPEN_PROJECT_WRITES.has(method) ? noteArrival(editor, earlier) : null),
    // Its members are the table's: one missing, or one the table does not name, is a type error.
  } satisfies Record<BridgeTopMemberName, unknown>;
  const written = refusedWithoutProject(behindEditorGate(bridge, editor), editor);
  return options.projectGate ? behindProjectGate(written, options.projectGate) : written;
}

export type ZentuAiBridge = ReturnType<typeof createZentuAiBridge>;

/**
 * Attaches a new bridge object over the editor to the document's front (publishing the front when
 * the document has none yet) and announces the project; needs an active project. While attached, a
 * project the person closes is named no more. Returns the function that detaches it again (the
 * front stays on the window; its calls wait for the next one).
 */
export function registerZentuAiBridge(options: ZentuAiBridgeOptions): () => void {
  const { editor } = options;
  const bridge = createZentuAiBridge(options);
  const attachment = documentFront().attachEditor({
    // A project the fallback wrote while this editor was opening it is read again, so that no save
    // of the editor writes over what the fallback acknowledged.
    load: async (left) => {
      const open = editor.project.getActiveOrNull()?.metadata.id;
      if (open && left.written.includes(open)) await editor.lifecycle.loadProject({ id: open });
      return bridge;
    },
    on: onProjectEvent,
  });
  const forgetting = forgetClosedProject(editor);
  announceProject(currentProjectSummary(editor));
  return () => {
    forgetting();
    attachment.detach();
  };
}
