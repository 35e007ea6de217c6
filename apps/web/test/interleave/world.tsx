// One run's editor, assembled as the page assembles it: the real EditorCore over the real storage
// layer (fake-indexeddb, a fake origin-private file system that refuses marked bytes), three stored
// projects holding the same fixture (the same element ids, so an edit that lands in the wrong one
// shows), the real fields rendered in jsdom, the real timeline controllers, the page's paste and
// drop wiring, the editor's actions with the page's key listener (Escape runs the editor's cancel
// step there, Ctrl+Z undoes), 退出项目 and the projects page's open and create, and the agent's
// bridge behind the engine's call scheduler with the engine's time limits. A part of the page that
// does not load on this build is named in `unloaded` and the operations that need it are not played.
// The wide world adds a second scene to each project, project records that fail while the schedule
// says so, a record of every wait at the editor's gate (whose call it was, how long, how it ended),
// and a fresh start over the same stores once the run is over.
import { File as NodeFile } from 'node:buffer';
import { createCanvas, type Canvas } from '@napi-rs/canvas';
import { cleanup, render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { vi } from 'vitest';
import { AgentCall } from '@/editor/ai-editing/automation/agent-call';
import { BRIDGE_METHODS } from '@/editor/ai-editing/automation/bridge-methods.generated';
import { createZentuAiBridge, resetZentuAiBridgeModuleState } from '@/editor/ai-editing/automation/bridge';
import { createCallScheduler, type TakenCall } from '@/editor/ai-editing/automation/call-scheduler';
import { EditorContext, useEditor } from '@/editor/core/use-editor';
import { createBrowserMediaPlatform } from '@/editor/media/process-media';
import { useClipboardEvents } from '@/editor/media/use-clipboard-events';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';
import type { AudioElement, TimelineElement } from '@/model/timeline/types';
import { deepFreeze } from '@/base/utils/freeze';
import { leaveEditor } from '@/ui/shell/editor/exit-project';
import { hasOpenOverlay } from '@/base/hooks/overlay-registry';
import { bindEditorActions } from '@/ui/keybindings/handlers';
import { bindKeyboardListener, pageListenerDeps } from '@/ui/keybindings/listener';
import { useKeybindingsStore } from '@/ui/keybindings/store';
import { setTracks, text, track, video } from '../core/fixtures';
import { gestureContextOver } from '../core/gesture-context';
import { buildStoredEditor } from '../core/stored-editor';
import { installClock, type VirtualClock } from './clock';
import { limitCall } from './engine-limits';
import { agentMediaProcessor, nativeCaptions, offline, recordStore, refusingStore, speech, storeClock, timedRecords, watchRecordWrites } from './seams';
import { createFakeOPFS } from '../storage/fake-opfs';
import { editorToast, notices } from './notices';
import { mediaTiming } from './media-platform';
import type { ProjectKey } from './schedule';
import { liveView, S, type ProjectView } from './view';

export const PROJECT_NAMES: Record<ProjectKey, string> = { A: '项目甲', B: '项目乙', C: '项目丙' };
/** The wide world's second scene of each project (empty: what the person does there is their media and the agents' clips). */
export const SECOND_SCENE = '场景二';

const clip = (id: string, start: number, length: number, trimStart: number, extra: Record<string, unknown> = {}) =>
  deepFreeze({ ...video(id, start, length, { mediaId: 'mv', sourceDuration: 30 * S, trimStart: trimStart * S, trimEnd: (30 - trimStart - length) * S }), ...extra }) as TimelineElement;

/**
 * Main track: M1 0–10 s, M2 12–20 s. Above it a title 0–5 s ("标题", white, 字号 40) and a video
 * track with X 2–10 s and Y 20–28 s, Y with one opacity keyframe 2 s into it. Every clip has
 * source to spare at both ends.
 */
function fixtureTracks(): Parameters<typeof setTracks>[1] {
  const title = text('title', 0, 5);
  return {
    main: [clip('M1', 0, 10, 5), clip('M2', 12, 8, 4)],
    overlay: [
      track('tt', 'text', [deepFreeze({ ...title, params: { ...title.params, content: '标题', color: '#FFFFFF', fontSize: 40 } }) as TimelineElement]),
      track('ov', 'video', [
        clip('X', 2, 8, 6),
        clip('Y', 20, 8, 6, { animations: { opacity: { keys: [{ id: 'k1', time: 2 * S, value: 0.5, segmentToNext: 'linear' }] } } }),
      ]),
    ],
  };
}

const FIXTURE_MEDIA = [
  { id: 'mv', type: 'video' as const, name: 'person.mp4', duration: 30, width: 640, height: 360, fps: 30, hasAudio: true },
  { id: 'am', type: 'video' as const, name: 'agent.mp4', duration: 60, width: 640, height: 360, fps: 30, hasAudio: true },
];

/** The element of that id as the open project shows it (previewed), with its track. */
function Shown({ elementId, panel }: { elementId: string; panel: (trackId: string, element: TimelineElement) => ReactNode }) {
  const found = useEditor((e) => {
    const tracks = e.timeline.getPreviewTracks();
    for (const t of tracks ? [tracks.main, ...tracks.overlay] : []) {
      const element = (t.elements as ReadonlyArray<TimelineElement>).find((el) => el.id === elementId);
      if (element) return [t.id, element] as [string, TimelineElement];
    }
    return null;
  });
  return found ? <>{panel(...found)}</> : null;
}

/** The parts of the page the run renders or drives, loaded as the page loads them. */
export async function loadParts() {
  const unloaded: string[] = [];
  const load = async <T,>(name: string, importer: () => Promise<T>): Promise<T | null> => {
    try {
      return await importer();
    } catch (error) {
      unloaded.push(`${name}: ${String((error as Error)?.message ?? error).split('\n')[0]}`);
      return null;
    }
  };
  const [fields, name, resize, element, keyframes, drop, drops, volume, background, preview, bookmarks] = await Promise.all([
    load("the title's fields (ElementParamsTab)", () => import('@/ui/panels/properties/ElementParamsTab')),
    load("the header's project name", () => import('@/ui/shell/editor/editable-project-name')),
    load('the trim controller', () => import('@/ui/timeline/controllers/resize-controller')),
    load('the element drag controller', () => import('@/ui/timeline/controllers/element-interaction')),
    load('the keyframe drag controller', () => import('@/ui/timeline/controllers/keyframe-drag')),
    load('the drop controller', () => import('@/ui/timeline/controllers/drag-drop')),
    load("the timeline's file drop", () => import('@/ui/timeline/use-timeline-controllers')),
    load("M1's volume line", () => import('@/ui/timeline/element-volume-line')),
    load('the background picker (BackgroundContent)', () => import('@/ui/panels/assets/BackgroundContent')),
    load("the preview panel's move", () => import('@/ui/preview/interaction/selection-controller')),
    load("the timeline's bookmark row", () => import('@/ui/timeline/bookmark-markers')),
  ]);
  return { unloaded, fields, name, resize, element, keyframes, drop, drops, volume, background, preview, bookmarks };
}

type Parts = Awaited<ReturnType<typeof loadParts>>;

const NO_AREA = { current: null };

/** The header's name, the title's text tab (内容, 字号, 颜色) and the page's paste handler. */
function Page({ paste, parts }: { paste: Parameters<typeof useClipboardEvents>[0]; parts: Parts }) {
  useClipboardEvents(paste);
  const Fields = parts.fields?.ElementParamsTab;
  const Name = parts.name?.EditableProjectName;
  const Volume = parts.volume?.ElementVolumeLine;
  const Background = parts.background?.BackgroundContent;
  const Bookmarks = parts.bookmarks?.TimelineBookmarksRow;
  const committedBackground = useEditor((e) => e.project.getActiveOrNull()?.settings.background);
  return (
    <>
      {Name ? <Name /> : null}
      {/* M1's volume line as the timeline draws it over the clip, in a box 100 px high. */}
      {/* The bookmark row at zoom 1 (50 px a second), its scroll area not laid out (no edge scrolling). */}
      {Bookmarks ? <Bookmarks zoom={1} width={2000} scrollContainer={NO_AREA} /> : null}
      {Background && committedBackground ? <Background background={committedBackground} /> : null}
      {Volume ? <div><Shown elementId="M1" panel={(trackId, element) => <Volume element={element as AudioElement} trackId={trackId} top={0} height={100} />} /></div> : null}
      {Fields ? (
        <Shown
          elementId="title"
          panel={(trackId, element) => <Fields element={element} trackId={trackId} paramKeys={['content', 'fontSize', 'color']} sectionKey="text" title="文字" />}
        />
      ) : null}
    </>
  );
}

/** Where an agent's call stood as its method started: the project open then, and when. */
export interface Arrival {
  openId: string | null;
  at: number;
  /** Its place among the moments the run orders (`World.order`): what came before it in the same millisecond. */
  seq: number;
}

export interface AgentAnswer {
  ok: boolean;
  value: unknown;
  /** The project open when the answer was given, and when (virtual ms). */
  openId: string | null;
  at: number;
}

/**
 * One wait at the editor's gate: an agent's turn (`turn`, its call named when the page's call was
 * told apart) or a switch's wait for the person (`switch`: an agent's open or create, or the person's
 * own), in `project`, from `begin` to `end` (virtual ms): passed (the gate let it through, at once,
 * clear or past its bound) or refused there.
 */
export interface GateWait {
  kind: 'turn' | 'switch';
  call: string | null;
  /** Who waited, for a switch: an agent's (its call named) or the person's own. */
  person: boolean;
  project: string | null;
  begin: number;
  /** The wait's own bound (ms): how long the gate may hold it. */
  limit: number;
  end?: number;
  /** Its end's place among the moments the run orders (`World.order`): what began in its last millisecond before or after it. */
  endSeq?: number;
  /** How it ended: let through with nothing in flight (`clear`), past its bound (`out`), or refused. */
  how?: 'clear' | 'out' | 'refused';
}

/**
 * An agent's change being stored (`agentCommit`, from its change to the release after its store):
 * the person's writes are held meanwhile, and another agent's turn waits for it before its own bound
 * begins.
 */
export interface GateHold {
  begin: number;
  end?: number;
  /** The open project as the change left it, just before the person's held writes were applied (what its store holds). */
  view?: ProjectView | null;
  /**
   * The open project just as the change was made, before its store began: what the store holds when
   * the person's rename, which no turn holds, came while it was writing (the rename's own save follows).
   */
  made?: ProjectView | null;
  /** The engine's id of the call whose change it is (as `GateWait.call`), when told. */
  call?: string | null;
  /** The open project as the change found it (what taking it back gives). */
  before?: ProjectView | null;
}

/** When the holds under way at `t` (and any that begin as each ends) are over; `t` itself when none is. */
export function heldUntil(holds: ReadonlyArray<GateHold>, t: number): number {
  for (let at = t; ; ) {
    const hold = holds.find((h) => h.begin <= at && (h.end ?? Infinity) > at);
    if (!hold) return at;
    at = hold.end ?? Infinity;
  }
}

export type World = Awaited<ReturnType<typeof buildWorld>>;

/** How long an agent's MCP connection waits for each method (ms). */
const callerWaits = new Map(BRIDGE_METHODS.map((row) => [row.name as string, row.nativeWait * 1000]));

export async function buildWorld({ wide = false }: { wide?: boolean } = {}) {
  // The editor logs what it refuses (a project that is not stored, an open edit it closed): expected here, and many.
  const quiet = [vi.spyOn(console, 'error').mockImplementation(() => {}), vi.spyOn(console, 'warn').mockImplementation(() => {})];
  const realFetch = globalThis.fetch;
  globalThis.fetch = offline;
  // jsdom plays no media: the player's element is told to stop and load, and does nothing.
  HTMLMediaElement.prototype.pause = () => {};
  HTMLMediaElement.prototype.load = () => {};
  // jsdom captures no pointer: a handle that captures it hears its moves and release itself, as the harness sends them.
  Element.prototype.setPointerCapture ??= () => {};
  // jsdom draws nothing: the background's blur swatches find no 2-D context and stay blank; text is
  // measured (the preview's hit test of the title) on a 2-D canvas of @napi-rs/canvas off the page.
  HTMLCanvasElement.prototype.getContext = (() => null) as never;
  globalThis.OffscreenCanvas ??= class {
    private readonly canvas: Canvas;
    constructor(width: number, height: number) {
      this.canvas = createCanvas(width, height);
    }
    getContext(kind: '2d') {
      return kind === '2d' ? this.canvas.getContext('2d') : null;
    }
  } as never;
  speech.reset();
  resetZentuAiBridgeModuleState();
  const parts = await loadParts();
  // The modules the bridge loads on a first call are loaded here, before the clock is the run's:
  // loading a module takes real time, which the virtual clock does not give.
  await Promise.all([import('@/editor/ai-editing/workflow/editing-workflow'), import('@/editor/ai-editing/workflow/cut-review'), import('@/editor/ai-editing/workflow/page-workflow-deps')]);
  const clock: VirtualClock = installClock();
  notices.reset(() => clock.now());
  recordStore.reset(() => clock.now());
  if (wide) watchRecordWrites();
  mediaTiming.reset(Date.now());
  const files = createFakeOPFS();
  const setup = buildStoredEditor({ opfs: { ...files, root: refusingStore(files.root) }, services: { registerDefaults: registerEditorFeatureKinds, toast: editorToast } });
  const { editor, storage, lifecycle } = setup;

  const ids = {} as Record<ProjectKey, string>;
  for (const key of ['A', 'B', 'C'] as const) {
    const id = await lifecycle.createNewProject({ name: PROJECT_NAMES[key] });
    for (const asset of FIXTURE_MEDIA) {
      await storage.saveMediaAsset({ projectId: id, mediaAsset: { ...asset, file: new NodeFile(['{}'], asset.name, { type: 'video/mp4' }) } as never });
    }
    editor.media.setAssets({ assets: FIXTURE_MEDIA });
    setTracks(editor, fixtureTracks());
    editor.scenes.toggleBookmark({ time: 3 * S });
    if (wide) editor.scenes.createScene({ name: SECOND_SCENE });
    await editor.save.flush();
    ids[key] = id;
  }
  await lifecycle.loadProject({ id: ids.A });
  await clock.settle();
  // From here on the store takes virtual time: a project's record, and each file's bytes by its size.
  timedRecords(storage);
  Object.assign(storeClock, { on: true, began: mediaTiming.storeBegan, ended: mediaTiming.storeEnded });

  const ctx = gestureContextOver(editor);
  const controllers = {
    resize: parts.resize ? new parts.resize.ResizeController(ctx) : null,
    element: parts.element ? new parts.element.ElementInteractionController(ctx) : null,
    keyframes: parts.keyframes ? new parts.keyframes.KeyframeDragController(ctx) : null,
    drop: parts.drop && parts.drops ? new parts.drop.DragDropController(ctx, parts.drops.defaultFileDrop(editor)) : null,
    // The preview panel's selection and move, its viewport at one screen pixel a canvas pixel from
    // the page's corner (jsdom lays out nothing), moved with Shift held (no snapping to the guides).
    preview: parts.preview
      ? new parts.preview.PreviewInteractionController(
          { editor, toCanvas: ({ clientX, clientY }) => ({ x: clientX, y: clientY }), isShiftHeld: () => true, snapThreshold: () => ({ x: 0, y: 0 }), displayScale: () => 1, setSnapLines: () => {} },
          { isMaskMode: () => false, isTextEditing: () => false, startTextEdit: () => {} },
        )
      : null,
  };
  controllers.resize?.attach();
  controllers.element?.attach();
  controllers.drop?.attach();
  const unbindActions = bindEditorActions(editor);
  // As the editor page mounts it (EditorKeybindings).
  const unbindKeys = bindKeyboardListener(
    document,
    pageListenerDeps({
      getState: () => useKeybindingsStore.getState(),
      hasOpenOverlay,
      hasClipboardEntry: () => editor.clipboard.hasEntry(),
      takesStrayKey: () => editor.drafts.takesStrayKey(),
    }),
  );

  const paste = { editor, platform: createBrowserMediaPlatform(async () => ({ canStore: true, reason: 'enough-space', availableBytes: null }) as never), notify: editor.services.toast, toast: { promise: () => undefined } };
  const page = (
    <EditorContext.Provider value={editor}>
      <Page paste={paste} parts={parts} />
    </EditorContext.Provider>
  );
  let mounted: ReturnType<typeof render> | null = render(page);
  /** The editor page, shown while a project is open and the person has not left it for the projects page. */
  const showPage = () => {
    if (!mounted && editor.project.getActiveOrNull()) mounted = render(page);
  };

  const bridge = createZentuAiBridge({ editor, processMedia: agentMediaProcessor, nativeCaptions });
  const answers = new Map<string, AgentAnswer>();
  const arrivals = new Map<string, Arrival>();
  const gateWaits: GateWait[] = [];
  const gateHolds: GateHold[] = [];
  const methods = new Map<string, string>();

  /**
   * Records every wait at the gate. An agent's turn is told apart by the call whose page work it is:
   * the page's call object made as the method started (the call the engine started then), whose
   * `waitMs` is asked for just before its turn; a switch's wait by who is switching (an agent's switch
   * passes its caller's deadline to the lifecycle, the person's passes none).
   */
  function watchGate(): () => void {
    const { interaction, lifecycle: life } = editor;
    const callOf = new WeakMap<object, string>();
    let starting: string | null = null;
    let asking: string | null = null;
    const arriving = AgentCall.arriving.bind(AgentCall);
    const spies = [
      vi.spyOn(AgentCall, 'arriving').mockImplementation((...args: Parameters<typeof AgentCall.arriving>) => {
        const made = arriving(...args);
        if (starting) callOf.set(made, starting);
        return made;
      }),
    ];
    const waitMs = AgentCall.prototype.waitMs;
    spies.push(
      vi.spyOn(AgentCall.prototype, 'waitMs').mockImplementation(function (this: AgentCall) {
        asking = callOf.get(this) ?? null;
        return waitMs.call(this);
      }) as never,
    );
    hooks.starting = (id) => {
      starting = id;
      void Promise.resolve().then(() => (starting === id ? (starting = null) : undefined));
    };
    const agentTurn = interaction.agentTurn.bind(interaction);
    interaction.agentTurn = ((options: Parameters<typeof agentTurn>[0], change: () => unknown) => {
      const wait: GateWait = { kind: 'turn', call: asking, person: false, project: options.projectId === undefined ? openId() : options.projectId, begin: clock.now(), limit: options.limitMs ?? 10_000 };
      asking = null;
      gateWaits.push(wait);
      return agentTurn(options, () => {
        if (wait.end === undefined) {
          wait.end = clock.now();
          wait.endSeq = order();
        }
        // Its bound counts from when another agent's change being stored as it came was stored.
        wait.how ??= wait.end - heldUntil(gateHolds, wait.begin) >= wait.limit ? 'out' : 'clear';
        return change();
      }).catch((error: unknown) => {
        if (wait.end === undefined) Object.assign(wait, { end: clock.now(), endSeq: order(), how: 'refused' });
        throw error;
      });
    }) as typeof interaction.agentTurn;
    // Each agent's change from its making to the release after its store (the person's writes wait meanwhile).
    const agentCommit = interaction.agentCommit.bind(interaction);
    interaction.agentCommit = (<T,>(options: Parameters<typeof agentCommit>[0], change: () => T) => {
      // The call asked for its wait just before (the commit's `waitMs`); its turn takes the mark.
      const call = asking;
      let hold: GateHold | null = null;
      const ended = () => void (hold && (hold.end ??= clock.now()));
      return agentCommit(options, () => {
        hold = { begin: clock.now(), call, before: liveView(editor) };
        gateHolds.push(hold);
        try {
          const result = change();
          hold.made = liveView(editor);
          return result;
        } catch (error) {
          ended();
          throw error;
        }
      }).then(({ result, release }) => ({
        result,
        release: () => {
          ended();
          if (hold) hold.view = liveView(editor);
          release();
        },
      }));
    }) as typeof interaction.agentCommit;
    // Who is switching: an agent's open or create hands the lifecycle its caller's deadline.
    const switching: boolean[] = [];
    const load = life.loadProject.bind(life);
    const create = life.createNewProject.bind(life);
    const prepareExit = life.prepareExit.bind(life);
    const owned = <T,>(agent: boolean, work: () => Promise<T>) => {
      switching.push(agent);
      return work().finally(() => switching.splice(switching.indexOf(agent), 1));
    };
    life.loadProject = ((args: Parameters<typeof load>[0]) => owned(args.answerBy !== undefined, () => load(args))) as typeof life.loadProject;
    life.createNewProject = ((args: Parameters<typeof create>[0]) => owned(args.answerBy !== undefined, () => create(args))) as typeof life.createNewProject;
    life.prepareExit = (() => owned(false, () => prepareExit())) as typeof life.prepareExit;
    const whenIdle = interaction.whenIdle.bind(interaction);
    interaction.whenIdle = ((limitMs: number) => {
      const agent = switching.includes(true) && !switching.includes(false);
      const call = agent ? ([...methods].filter(([id, m]) => (m === 'openProject' || m === 'createProject') && arrivals.has(id) && !answers.has(id)).pop()?.[0] ?? null) : null;
      const wait: GateWait = { kind: 'switch', call, person: !switching.includes(true), project: openId(), begin: clock.now(), limit: limitMs };
      gateWaits.push(wait);
      return whenIdle(limitMs).then((clear) => {
        Object.assign(wait, { end: clock.now(), endSeq: order(), how: clear ? 'clear' : 'out' });
        return clear;
      });
    }) as typeof interaction.whenIdle;
    return () => {
      for (const spy of spies) spy.mockRestore();
      delete hooks.starting;
    };
  }
  // Whether an agent's change is being written now (the gate's own watch: its synchronous part).
  let agentChanging = false;
  const unwatchAgents = editor.interaction.watchAgentChanges(() => {
    agentChanging = true;
    return () => void (agentChanging = false);
  });
  const openId = () => editor.project.getActiveOrNull()?.metadata.id ?? null;
  // Moments in the order they came, for what happens within one millisecond (a call starting, a scene shown).
  let moments = 0;
  const order = () => (moments += 1);
  // Told of each answer as it is given (the runner sees what only that moment shows), and of each method as it starts.
  const hooks: { answered?: (callId: string) => void; starting?: (callId: string) => void } = {};
  // Calls whose caller stopped waiting before the page answered (the wide world's): the caller was
  // told it timed out, and what the page answers after is heard by nobody.
  const givenUp = new Set<string>();
  const unheard = new Map<string, AgentAnswer>();
  const record = (call: TakenCall, answer: AgentAnswer) => {
    if (givenUp.has(call.call_id)) return void unheard.set(call.call_id, answer);
    answers.set(call.call_id, answer);
    hooks.answered?.(call.call_id);
  };
  const scheduler = createCallScheduler({
    waitForBridge: async () => bridge as unknown as Record<string, unknown>,
    front: () => null,
    limit: limitCall,
    waiting: () => {},
    running: (call) => {
      arrivals.set(call.call_id, { openId: openId(), at: clock.now(), seq: order() });
      methods.set(call.call_id, call.method);
      speech.runs(call.call_id);
      hooks.starting?.(call.call_id);
    },
    answer: async (call: TakenCall, value: unknown) => record(call, { ok: true, value, openId: openId(), at: clock.now() }),
    fail: async (call: TakenCall, error: unknown) => record(call, { ok: false, value: error, openId: openId(), at: clock.now() }),
    answerItself: async () => {},
    warn: () => {},
    // As the engine asks the page: the project agents' calls land in now.
    currentProject: () => openId(),
  });

  const unwatchGate = wide ? watchGate() : () => {};

  /**
   * A call taken by the engine. In the wide world its caller (an MCP connection) waits the method's
   * MCP wait and then stops: it is told the call timed out, and the desktop cancels the call (one not
   * yet started is skipped; the page's work of one under way goes on as far as nothing stops it).
   */
  const take = (call: TakenCall) => {
    scheduler.take(call);
    const wait = wide ? (callerWaits.get(call.method) ?? 0) : 0;
    if (wait <= 0) return;
    setTimeout(() => {
      if (answers.has(call.call_id)) return;
      record(call, { ok: false, value: new Error(`${call.method} timed out after ${wait}ms: its caller stopped waiting`), openId: openId(), at: clock.now() });
      givenUp.add(call.call_id);
      scheduler.cancel(call.call_id);
    }, wait);
  };

  /** The person's 退出项目: the editor readies the project for leaving, closes it and the projects page opens (its fields go). */
  const leave = async () => {
    await leaveEditor(lifecycle, () => {
      mounted?.unmount();
      mounted = null;
    });
  };
  /** On the projects page: a project opened or made, and the editor page comes back. */
  const enter = async (open: () => Promise<unknown>) => {
    try {
      await open();
    } catch {
      // The projects page says why; the model sees that nothing opened.
    } finally {
      showPage();
    }
  };

  /**
   * A fresh start over the same stores, as the app's next start reads them: a new editor over the
   * same databases and the disk's files (nothing the old editor or its file handles held), each
   * project opened in turn and read as the editor shows it. The old editor must be disposed first.
   */
  let closed = false;
  const closeEditor = async () => {
    if (closed) return;
    closed = true;
    cleanup();
    for (const c of Object.values(controllers)) {
      try {
        if (c && 'destroy' in c) c.destroy();
        else c?.dispose();
      } catch {
        // A controller that fails as it lets go was already reported by the step that held it.
      }
    }
    unbindActions();
    unbindKeys();
    unwatchAgents();
    unwatchGate();
    recordStore.reset(() => 0);
    storeClock.on = false;
    editor.save.pause();
    editor.save.stop();
    editor.save.discardPending();
    await clock.settle();
    editor.dispose();
  };

  const freshStart = async (projectIds: readonly string[]): Promise<Map<string, ProjectView | Error>> => {
    const fresh = buildStoredEditor({ fresh: false, opfs: { ...files, root: files.root }, services: { registerDefaults: registerEditorFeatureKinds, toast: { error: () => {}, info: () => {} } } });
    const read = new Map<string, ProjectView | Error>();
    try {
      for (const id of projectIds) {
        try {
          await clock.through(fresh.lifecycle.loadProject({ id }));
          const view = liveView(fresh.editor);
          read.set(id, view ?? new Error('no project open'));
        } catch (error) {
          read.set(id, error as Error);
        }
      }
    } finally {
      fresh.editor.save.pause();
      fresh.editor.save.stop();
      fresh.editor.save.discardPending();
      fresh.editor.dispose();
    }
    return read;
  };

  return {
    wide,
    editor,
    storage,
    lifecycle,
    clock,
    /** Every wait at the editor's gate (the wide world's). */
    gateWaits,
    /** Every agent's change being stored, the person's writes held (the wide world's). */
    gateHolds,
    /** Hands a call to the engine (and, in the wide world, its caller's wait). */
    take,
    /** Answers the page gave after the caller had stopped waiting. */
    unheard,
    /** The next place in the order of the run's moments (see `Arrival.seq`). */
    order,
    /** The write the engine runs now (its call id). */
    runningCall: () => scheduler.runningCall()?.callId ?? null,
    freshStart,
    ids,
    ctx,
    controllers,
    scheduler,
    answers,
    arrivals,
    /** Whether what the editor announces now is an agent's change being written (not the person's). */
    agentChanging: () => agentChanging,
    hooks,
    /** Bytes stored for each project's media: folder → media id → file. */
    storedFiles: files.dirs,
    unloaded: parts.unloaded,
    leave,
    enter,
    showPage,
    /** The app stops: the page and the editor go, saving nothing more (what the store holds now is what a fresh start reads). */
    closeEditor,
    async dispose() {
      await closeEditor();
      clock.uninstall();
      globalThis.fetch = realFetch;
      for (const spy of quiet) spy.mockRestore();
    },
  };
}
