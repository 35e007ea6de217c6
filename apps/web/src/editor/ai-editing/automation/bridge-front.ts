// The one agent bridge object a page publishes: its members are the rows of the bridge method table,
// and each call goes to the first of its backends that is ready — the project store (rows whose
// `front` is "storage"), the editor's bridge once the page has given its loader, or, when the
// editor's bridge has not come within the row's `holdMs` of the first call that waited (or the
// page reports a failed start), the desktop engine's fallback bridge.
import type { ZentuAiBridge } from './bridge';
import { BRIDGE_METHODS, type BridgeMethodName } from './bridge-methods.generated';
import { ZENTU_AI_BRIDGE_VERSION, type ZentuAiProjectListener } from './bridge-window';
import { getCapabilities } from './capabilities';
import { isRecord } from './input';
import type { ZentuAiProjectSummary } from './types';

type Member = (...args: unknown[]) => unknown;

/** Answers of the rows the store serves; null leaves the call to the editor (or the fallback). */
export interface StorageBackend {
  listProjects(): Promise<ZentuAiProjectSummary[] | null>;
  /** Called once the editor's bridge is there: the store is read no more. */
  close?(): void;
}

/** The desktop engine's fallback bridge as the front sees it. */
export interface FallbackBackend {
  /**
   * Stops the fallback serving project calls; resolves, once its running calls have ended, with the
   * project it made current for an agent (null or absent when none).
   */
  handOver(): Promise<unknown>;
}

/** What the page gives the front once it can build the editor's bridge. */
export interface EditorBackend {
  /** Builds the editor's bridge (loading the editor core); called once, again after a failure. */
  load(): Promise<ZentuAiBridge>;
  /** The page's project-event registration, which listeners given to the front join. */
  on(eventOrRecord: unknown, listener?: ZentuAiProjectListener): () => void;
}

export interface BridgeFront {
  /** The object to publish as `zentuAI`. */
  readonly bridge: Record<string, unknown>;
  /**
   * Makes the editor the backend of every call from now on (the fallback serves none after this);
   * resolves, once the fallback's running calls have ended, with the project it made current, or null.
   */
  attachEditor(editor: EditorBackend): Promise<string | null>;
  /** The editor's bridge, loaded now (once); rejects before `attachEditor`. */
  loadEditor(): Promise<ZentuAiBridge>;
}

const FRONT_KEY = '__ZENTU_AI_BRIDGE_FRONT__';
type FrontWindow = { [FRONT_KEY]?: Promise<BridgeFront | null>; __ZENTU_AI_BRIDGE_STATUS__?: unknown; zentuAI?: unknown };

/**
 * Takes the front the shell's early script published at the start of this document, once: later
 * calls in the same document get undefined, as when no such script ran. Its promise resolves with
 * null when a bridge of the page's own came first. A front belongs to the runtime that took it:
 * once that runtime has stopped (the page went to the editor route), its front keeps the loaded
 * bridge and project gate of that runtime, so the next start publishes a front of its own.
 */
export function claimPublishedFront(): Promise<BridgeFront | null> | undefined {
  if (typeof window === 'undefined' || claimedIn.has(window)) return undefined;
  claimedIn.add(window);
  return (window as unknown as FrontWindow)[FRONT_KEY];
}

// The documents whose early front a runtime took; the front itself stays on the window.
const claimedIn = new WeakSet<object>();

/** Leaves the front this document's start script publishes where the page's runtime finds it. */
export function rememberFront(front: Promise<BridgeFront | null>): void {
  if (typeof window !== 'undefined') (window as unknown as FrontWindow)[FRONT_KEY] = front;
}

/** The engine's fallback bridge when it is the window's bridge, else null. */
export function fallbackOnWindow(): FallbackBackend | null {
  if (typeof window === 'undefined') return null;
  const current = (window as unknown as FrontWindow).zentuAI;
  return isRecord(current) && typeof current.handOver === 'function' ? (current as unknown as FallbackBackend) : null;
}

/** The member a method name names ("listProjects", "player.play") on `bridge`, bound to its owner. */
function memberOf(bridge: object, path: string): Member {
  const [head, name] = path.split('.');
  const record = bridge as Record<string, unknown>;
  const owner = (name === undefined ? record : record[head]) as Record<string, Member>;
  const member = owner[name ?? head];
  return (...args) => member.apply(owner, args);
}

export function createBridgeFront(options: { storage?: StorageBackend | null; fallback?: FallbackBackend | null }): BridgeFront {
  const storage = options.storage ?? null;
  let fallback = options.fallback ?? null;
  let editor: EditorBackend | null = null;
  let full: ZentuAiBridge | null = null;
  let loading: Promise<ZentuAiBridge> | null = null;
  let attach!: (editor: EditorBackend) => void;
  const attached = new Promise<EditorBackend>((resolve) => (attach = resolve));
  let holdEnds: number | null = null;

  const loadEditor = (): Promise<ZentuAiBridge> => {
    if (!editor) return Promise.reject(new Error('The editor is not there yet'));
    return (loading ??= editor.load().then(
      (bridge) => {
        full = bridge;
        storage?.close?.();
        return bridge;
      },
      (error: unknown) => {
        loading = null;
        throw error;
      },
    ));
  };

  // The backend of a call the store does not answer: the editor once the page has attached it;
  // before that, with a fallback, the fallback once the hold has passed or the page's start failed.
  const backend = (holdMs: number): Promise<object> => {
    if (editor || !fallback) return attached.then(() => loadEditor());
    holdEnds ??= Date.now() + holdMs;
    return new Promise((resolve) => {
      const timer = setInterval(check, 100);
      void attached.then(() => finish(loadEditor()));
      check();
      function check() {
        const failed = (window as unknown as FrontWindow).__ZENTU_AI_BRIDGE_STATUS__ === 'failed';
        if (!editor && fallback && (Date.now() >= holdEnds! || failed)) finish(fallback);
      }
      function finish(to: object | Promise<object>) {
        clearInterval(timer);
        resolve(to);
      }
    });
  };

  const route = (name: BridgeMethodName, holdMs: number, stored?: () => Promise<unknown>): Member => {
    return (...args) => {
      if (full) return memberOf(full, name)(...args);
      const elsewhere = () => backend(holdMs).then((to) => memberOf(to, name)(...args));
      if (!stored) return elsewhere();
      return stored().then((answer) => (answer === null || full ? elsewhere() : answer));
    };
  };

  const bridge: Record<string, unknown> = { version: ZENTU_AI_BRIDGE_VERSION };
  for (const row of BRIDGE_METHODS) {
    const [head, name] = row.name.split('.');
    const stored = row.front === 'storage' && storage ? storageRead(storage, row.name) : undefined;
    const member = route(row.name, row.holdMs, stored);
    if (name === undefined) bridge[head] = member;
    else bridge[head] = { ...(bridge[head] as object), [name]: member };
  }
  bridge.getCapabilities = getCapabilities;
  // Listeners join the page's registration, which fires the project events, once it is attached.
  bridge.on = (eventOrRecord: unknown, listener?: ZentuAiProjectListener) => {
    if (editor) return editor.on(eventOrRecord, listener);
    if (typeof (isRecord(eventOrRecord) ? eventOrRecord.listener : listener) !== 'function') throw new Error('bridge.on requires a listener.');
    let off: (() => void) | null = null;
    let withdrawn = false;
    void attached.then((page) => {
      if (!withdrawn) off = page.on(eventOrRecord, listener);
    });
    return () => {
      withdrawn = true;
      off?.();
    };
  };
  // For the desktop's bridge engine: before the editor's bridge no call of it is running.
  bridge.cancelCall = (method: string) => full?.cancelCall(method);
  bridge.callProgress = (method: string) => (full ? full.callProgress(method) : null);

  return {
    bridge,
    loadEditor,
    attachEditor: async (page) => {
      const taken = fallback;
      fallback = null;
      const id = taken ? await taken.handOver() : null;
      editor = page;
      attach(page);
      return typeof id === 'string' && id !== '' ? id : null;
    },
  };
}

function storageRead(storage: StorageBackend, name: string): (() => Promise<unknown>) | undefined {
  const read = (storage as unknown as Record<string, unknown>)[name];
  if (typeof read !== 'function') throw new Error(`The project store has no reader for ${name}`);
  return () => (read as () => Promise<unknown>).call(storage).catch(() => null);
}
