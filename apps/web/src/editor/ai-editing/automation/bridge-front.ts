// The one agent bridge object of a document, published at its start and never withdrawn while it
// lives: its members are the rows of the bridge method table, and each call goes to the first of
// its backends that is ready — the project store (rows whose `front` is "storage", until the
// editor's bridge is loaded), the editor (attached while a page runtime or the editor route has
// one), or the desktop engine's fallback bridge (until an editor first attaches, for calls that
// waited the row's `holdMs` for one, or at once when the page reports a failed start). The window's
// bridge status says "ready" only while one of them can answer, and `state()` says which.
import type { ZentuAiBridge } from './bridge';
import { BRIDGE_METHODS, BRIDGE_PAGE_MEMBERS, type BridgeMethodRow } from './bridge-methods.generated';
import { PROJECT_ID_KEY, publishBridgeObject, ZENTU_AI_BRIDGE_VERSION, type ZentuAiProjectListener } from './bridge-window';
import { getCapabilities } from './capabilities';
import { isRecord } from './input';
import type { ZentuAiProjectSummary } from './types';

type Member = (...args: unknown[]) => unknown;
type Backend = Record<string, unknown>;

/** Answers of the rows the store serves; null leaves the call to the editor (or the fallback). */
export interface StorageBackend {
  listProjects(): Promise<ZentuAiProjectSummary[] | null>;
  /** Called once the editor's bridge is there: the store is read no more. */
  close?(): void;
}

/** What the fallback leaves the editor when it first attaches. */
export interface HandOver {
  /** The project the fallback made current for an agent, or null. */
  projectId: string | null;
  /** The projects the fallback wrote. */
  written: string[];
}

/** The desktop engine's fallback bridge as the front sees it. */
export type FallbackBackend = Backend & { handOver(): HandOver };

/** What a page gives the front while it has an editor. */
export interface EditorBackend {
  /** Builds the editor's bridge (loading the editor core) once the fallback has handed over; again after a failure. */
  load(handOver: HandOver): Promise<ZentuAiBridge>;
  /** The page's project-event registration, which listeners given to the front join. */
  on(eventOrRecord: unknown, listener?: ZentuAiProjectListener): () => void;
}

export interface EditorAttachment {
  /** Resolves once the fallback's running calls have ended, with what it left (the first attachment only). */
  readonly handedOver: Promise<HandOver>;
  /** The editor's bridge, loaded now (once). */
  load(): Promise<ZentuAiBridge>;
  /** Calls from now on wait for the next attachment; calls running on this one go on. */
  detach(): void;
}

/** The backend that answers calls now: the store (the projects list only), the fallback or the editor. */
export type FrontBackend = 'store' | 'fallback' | 'editor';

export interface FrontState {
  /** Null while no backend can answer (calls wait for the next editor). */
  backend: FrontBackend | null;
  /**
   * The project agents' calls land in: the page's current one; none once the page has closed it;
   * else, while the page has named none, the one the fallback made current.
   */
  projectId: string | null;
}

export interface BridgeFront {
  /** The object published as `zentuAI`. */
  readonly bridge: Record<string, unknown>;
  /** What the desktop engine reports of the bridge. */
  state(): FrontState;
  /** Sets the window's bridge status from the backend that answers now (a failed start stays failed until an editor serves). */
  refreshStatus(): void;
  /** Gives the front the engine's fallback bridge (the engine does, at its start). */
  attachFallback(fallback: FallbackBackend): void;
  /** Makes the editor the backend of every call; the fallback serves none from now on. */
  attachEditor(editor: EditorBackend): EditorAttachment;
  /** Runs `run` on the backend that serves `method` now; a hand-over waits for what runs on the fallback. */
  serveCall<T>(method: string, run: (backend: Backend) => Promise<T>): Promise<T>;
}

const FRONT_KEY = '__ZENTU_AI_BRIDGE_FRONT__';
const NO_HAND_OVER: HandOver = { projectId: null, written: [] };
const CHECK_INTERVAL_MS = 100;
export const BRIDGE_WAIT_TIMEOUT = '等待 zentuAI Bridge 超时';

type FrontWindow = {
  [FRONT_KEY]?: BridgeFront;
  [PROJECT_ID_KEY]?: unknown;
  __ZENTU_AI_BRIDGE_STATUS__?: unknown;
  __ZENTU_AI_BRIDGE_ERROR__?: unknown;
  zentuAI?: unknown;
};

function frontWindow(): FrontWindow | null {
  return typeof window === 'undefined' ? null : (window as unknown as FrontWindow);
}

/** The front published in this document, or null. */
export function publishedFront(): BridgeFront | null {
  const front = frontWindow()?.[FRONT_KEY];
  return isRecord(front) && typeof front.attachEditor === 'function' ? front : null;
}

/** The engine's fallback bridge when it is the window's bridge (the engine started first), else null. */
export function fallbackOnWindow(): FallbackBackend | null {
  const current = frontWindow()?.zentuAI;
  return isRecord(current) && typeof current.handOver === 'function' ? (current as FallbackBackend) : null;
}

/**
 * The document's front: the one published already, else a new one published now over `storage`
 * and the fallback the engine left on the window.
 */
export function documentFront(storage: StorageBackend | null = null): BridgeFront {
  const published = publishedFront();
  if (published) return published;
  const fallback = fallbackOnWindow();
  const front = createBridgeFront({ storage });
  if (fallback) front.attachFallback(fallback);
  const win = frontWindow();
  if (win) win[FRONT_KEY] = front;
  publishBridgeObject(front.bridge);
  front.refreshStatus();
  return front;
}

/** The member a method name names ("listProjects", "player.play") on `bridge`, bound to its owner. */
function memberOf(bridge: object, path: string): Member {
  const [head, name] = path.split('.');
  const record = bridge as Record<string, unknown>;
  const owner = (name === undefined ? record : record[head]) as Record<string, Member>;
  const member = owner[name ?? head];
  return (...args) => member.apply(owner, args);
}

const ROWS = new Map<string, BridgeMethodRow>(BRIDGE_METHODS.map((row) => [row.name, row]));

export function createBridgeFront(options: { storage?: StorageBackend | null } = {}): BridgeFront {
  let storage = options.storage ?? null;
  let fallback: FallbackBackend | null = null;
  // The first attachment ends the fallback's service for good; its hand-over is made once.
  let handOver: Promise<HandOver> | null = null;
  let current: (EditorAttachment & { editor: EditorBackend; loaded: ZentuAiBridge | null }) | null = null;
  let holdEnds: number | null = null;
  // The hold has ended with no editor: the fallback answers, the list too (until the first attachment).
  let fallbackServing = false;
  let fallbackRuns = 0;
  let fallbackIdle: Array<() => void> = [];
  // Calls waiting for a backend, woken when one is attached.
  let wake: Array<() => void> = [];
  let firstAttached!: (editor: EditorBackend) => void;
  const firstAttach = new Promise<EditorBackend>((resolve) => (firstAttached = resolve));
  const status = () => frontWindow()?.__ZENTU_AI_BRIDGE_STATUS__;

  function backend(): FrontBackend | null {
    if (current?.loaded) return 'editor';
    // Until the first attachment the fallback answers what no other backend does; while it holds
    // calls back for an editor, the store is the one answering now.
    if (fallback && !handOver) return fallbackServing || !storage ? 'fallback' : 'store';
    return storage ? 'store' : null;
  }

  function refreshStatus(): void {
    const win = frontWindow();
    if (!win) return;
    const now = backend();
    if (now !== 'editor' && win.__ZENTU_AI_BRIDGE_STATUS__ === 'failed') return;
    win.__ZENTU_AI_BRIDGE_STATUS__ = now === 'fallback' ? 'fallback_indexeddb_ready' : now ? 'ready' : 'loading';
    if (now === 'editor') win.__ZENTU_AI_BRIDGE_ERROR__ = null;
  }

  function state(): FrontState {
    const page = frontWindow()?.[PROJECT_ID_KEY];
    if (page === null) return { backend: backend(), projectId: null };
    const pageProject = typeof page === 'string' && page !== '' ? page : null;
    return { backend: backend(), projectId: pageProject ?? fallback?.handOver().projectId ?? null };
  }

  const changed = () => {
    const woken = wake;
    wake = [];
    woken.forEach((resolve) => resolve());
  };

  /** The backend of a call the store does not answer, waited for as the row says. */
  async function backendFor(row: BridgeMethodRow): Promise<{ backend: Backend; onFallback: boolean }> {
    const deadline = Date.now() + row.readyMs;
    for (;;) {
      const attached = current;
      if (attached) return { backend: await attached.load(), onFallback: false };
      const now = Date.now();
      if (!handOver && fallback) {
        holdEnds ??= now + row.holdMs;
        if (now >= Math.min(holdEnds, deadline) || status() === 'failed') {
          // Agents are told the page answers in its reduced mode until an editor comes.
          fallbackServing = true;
          refreshStatus();
          return { backend: fallback, onFallback: true };
        }
      } else if (now >= deadline) {
        throw new Error(BRIDGE_WAIT_TIMEOUT);
      }
      await new Promise<void>((resolve) => {
        const timer = setTimeout(done, CHECK_INTERVAL_MS);
        wake.push(done);
        function done() {
          clearTimeout(timer);
          resolve();
        }
      });
    }
  }

  async function serveCall<T>(method: string, run: (backend: Backend) => Promise<T>): Promise<T> {
    const row = ROWS.get(method);
    // A name the table does not know reaches no backend: the caller's refusal comes from the front itself.
    if (!row) return run(bridge);
    if (current?.loaded) return run(current.loaded);
    // The store answers what it can while it is the backend; once the fallback serves, its list
    // (which marks the project it made current) is the answer.
    if (row.front === 'storage' && backend() === 'store') {
      const stored = (storage as unknown as Record<string, () => Promise<unknown>>)[method];
      const answer = await stored.call(storage).catch(() => null);
      if (answer !== null && !current?.loaded) return answer as T;
    }
    const { backend: chosen, onFallback } = await backendFor(row);
    if (!onFallback) return run(chosen);
    fallbackRuns += 1;
    try {
      return await run(chosen);
    } finally {
      fallbackRuns -= 1;
      if (fallbackRuns === 0) fallbackIdle.splice(0).forEach((resolve) => resolve());
    }
  }

  function attachEditor(editor: EditorBackend): EditorAttachment {
    // What the fallback left goes to the first attachment only: a later one (after a trip to the
    // editor route and back) waits for the same end of the fallback's calls but is left nothing, so it
    // neither reads again a project the fallback once wrote nor reopens the fallback's old project.
    const first = !handOver;
    if (!handOver) {
      const taken = fallback;
      handOver = (async () => {
        if (fallbackRuns > 0) await new Promise<void>((resolve) => fallbackIdle.push(resolve));
        return taken ? taken.handOver() : NO_HAND_OVER;
      })();
    }
    const own = first ? handOver : handOver.then(() => NO_HAND_OVER);
    let loading: Promise<ZentuAiBridge> | null = null;
    const attachment = {
      editor,
      loaded: null as ZentuAiBridge | null,
      handedOver: own,
      load: (): Promise<ZentuAiBridge> =>
        (loading ??= own
          .then((left) => editor.load(left))
          .then(
            (bridge) => {
              attachment.loaded = bridge;
              storage?.close?.();
              storage = null;
              refreshStatus();
              return bridge;
            },
            (error: unknown) => {
              loading = null;
              throw error;
            },
          )),
      detach: () => {
        if (current === attachment) current = null;
        refreshStatus();
      },
    };
    current = attachment;
    firstAttached(editor);
    changed();
    refreshStatus();
    // The editor's bridge is built at once; a failed build is tried again by the next call.
    attachment.load().catch(() => {});
    return attachment;
  }

  const bridge: Record<string, unknown> = { version: ZENTU_AI_BRIDGE_VERSION };
  for (const row of BRIDGE_METHODS) {
    const [head, name] = row.name.split('.');
    // Once the editor's bridge is loaded its methods answer as they are (the synchronous ones synchronously).
    const member: Member = (...args) =>
      current?.loaded ? memberOf(current.loaded, row.name)(...args) : serveCall(row.name, async (backend) => memberOf(backend, row.name)(...args));
    if (name === undefined) bridge[head] = member;
    else bridge[head] = { ...(bridge[head] as object), [name]: member };
  }
  bridge.getCapabilities = getCapabilities;
  // The namespaces' page members (the player's listeners) are the loaded editor's own.
  for (const path of BRIDGE_PAGE_MEMBERS.filter((name) => name.includes('.'))) {
    const [head, name] = path.split('.');
    (bridge[head] as Record<string, Member>)[name] = (...args) => {
      if (!current?.loaded) throw new Error(`${path} needs the editor, which is not loaded yet`);
      return memberOf(current.loaded, path)(...args);
    };
  }
  // Listeners join the page's registration, which fires the project events, once one is attached.
  bridge.on = (eventOrRecord: unknown, listener?: ZentuAiProjectListener) => {
    if (current) return current.editor.on(eventOrRecord, listener);
    if (typeof (isRecord(eventOrRecord) ? eventOrRecord.listener : listener) !== 'function') throw new Error('bridge.on requires a listener.');
    let off: (() => void) | null = null;
    let withdrawn = false;
    void firstAttach.then((page) => {
      if (!withdrawn) off = page.on(eventOrRecord, listener);
    });
    return () => {
      withdrawn = true;
      off?.();
    };
  };
  bridge.callProgress = (method: string) => (current?.loaded ? current.loaded.callProgress(method) : null);
  // Only the editor notes a write's arrival; until it is loaded, a call is bound in its turn.
  bridge.noteArrival = (method: string, earlier?: unknown) => (current?.loaded ? current.loaded.noteArrival(method, earlier) : null);

  return {
    bridge,
    state,
    refreshStatus,
    attachFallback: (given) => {
      if (!handOver) fallback = given;
      changed();
      refreshStatus();
    },
    attachEditor,
    serveCall,
  };
}
