// The agent bridge published at the start of the document, by a script the desktop shell runs before
// any of the page's own (early-bridge-start.ts): agents' first calls need not wait for the page's
// scripts to load and be evaluated, which keep its main thread busy for a while. It stands in front
// of the desktop engine's fallback bridge: it answers the projects list from storage and holds every
// other call until the page's runtime publishes its own bridge, to which it then forwards for good;
// a call that no page bridge takes in time goes to the fallback, as it would without this bridge.
// The page's runtime takes the fallback's hand-over through it.
import { getShellCore } from '@/editor/services/cloud/app-api';
import { openProjectList } from '@/editor/storage/project-list';
import type { ZentuAiBridge } from './bridge';
import { BRIDGE_HOLD_MS } from './bridge-methods.generated';
import { publishBridgeObject, setBridgeStatus, type ZentuAiProjectListener } from './bridge-window';
import { bridgeMember, forwardingBridge, type BridgeMember } from './deferred-bridge';
import { isRecord } from './input';
import { summarizeMetadata } from './snapshot';

interface FallbackBridge {
  handOver(): Promise<unknown>;
}

const isFallback = (value: unknown): value is FallbackBridge =>
  typeof value === 'object' && value !== null && typeof (value as { handOver?: unknown }).handOver === 'function';

/**
 * Asks the desktop engine's fallback bridge (by default the window's bridge, when it is the
 * fallback) to hand over: it stops serving project calls and answers, once its running calls have
 * ended, with the project it made current for an agent. Null when there is no fallback or it never
 * chose a project.
 */
export async function takeOverFromFallbackBridge(
  fallback: unknown = typeof window === 'undefined' ? undefined : (window as { zentuAI?: unknown }).zentuAI,
): Promise<string | null> {
  if (!isFallback(fallback)) return null;
  const id = await fallback.handOver();
  return typeof id === 'string' && id !== '' ? id : null;
}

/** What the early bridge leaves on the window for the page's runtime. */
export interface EarlyBridgeClaim {
  /**
   * Takes over from the fallback the early bridge stands in front of (see
   * `takeOverFromFallbackBridge`): the project it made current for an agent, or null.
   */
  handOver(): Promise<string | null>;
  /** Set once the page's runtime has taken the claim. */
  claimed: boolean;
}

const CLAIM_KEY = '__ZENTU_EARLY_AI_BRIDGE__';
type ClaimWindow = Window & { [CLAIM_KEY]?: EarlyBridgeClaim; zentuAI?: unknown; __ZENTU_AI_BRIDGE_STATUS__?: unknown };

/** Takes the early bridge's claim (once): null when no early bridge started or it was taken. */
export function claimEarlyBridge(): EarlyBridgeClaim | null {
  if (typeof window === 'undefined') return null;
  const claim = (window as ClaimWindow)[CLAIM_KEY];
  if (!claim || claim.claimed) return null;
  claim.claimed = true;
  return claim;
}

// The early bridge never announces a project: the page's runtime does, over its own bridge.
const noProject = (): never => {
  throw new Error('No active project');
};

/**
 * Starts the early bridge when the desktop shell is there; otherwise leaves everything to the
 * page's runtime. Runs before the desktop engine's own start script: the projects database is
 * opened at once, and the bridge is published in the next task (the engine's fallback installed by
 * then), unless a bridge of the page's own is there already.
 */
export function startEarlyBridge(): void {
  if (typeof window === 'undefined' || !getShellCore()) return;
  const win = window as ClaimWindow;
  const stored = openProjectList();
  setBridgeStatus('registering', null);

  // The page's bridge: the first other bridge published on the window after this one.
  let page: ZentuAiBridge | null = null;
  let adopt!: (bridge: ZentuAiBridge) => void;
  const pageBridge = new Promise<ZentuAiBridge>((resolve) => (adopt = resolve));
  // The fallback this bridge stands in front of, until the page's runtime takes it over.
  let fallback: FallbackBridge | null = null;
  let waitEnds: number | null = null;

  // Where a held call goes: the page's bridge once it is published; the fallback when none came
  // within BRIDGE_HOLD_MS of the first held call or the page reports that its start failed.
  const target = (): Promise<ZentuAiBridge> => {
    if (page) return Promise.resolve(page);
    if (!fallback) return pageBridge;
    waitEnds ??= Date.now() + BRIDGE_HOLD_MS;
    return new Promise((resolve) => {
      const check = () => {
        if (page) finish(page);
        else if (fallback && (Date.now() >= waitEnds! || win.__ZENTU_AI_BRIDGE_STATUS__ === 'failed')) finish(fallback as unknown as ZentuAiBridge);
      };
      const timer = setInterval(check, 100);
      const finish = (bridge: ZentuAiBridge) => {
        clearInterval(timer);
        resolve(bridge);
      };
      void pageBridge.then(finish);
      check();
    });
  };
  const forward =
    (path: string): BridgeMember =>
    (...args) =>
      page ? bridgeMember(page, path)(...args) : target().then((bridge) => bridgeMember(bridge, path)(...args));

  const early = forwardingBridge(forward) as unknown as ZentuAiBridge;
  early.cancelCall = (method: string) => page?.cancelCall(method);
  early.callProgress = (method: string) => (page ? page.callProgress(method) : null);
  // The list from storage while the page's bridge is not there; the page's bridge lists when
  // a stored record still needs its migration or the read fails (it reports the failure).
  early.listProjects = async () => {
    if (page) return page.listProjects();
    const list = await stored.list().catch(() => null);
    if (list && !page) return list.map((metadata) => summarizeMetadata(metadata, null));
    return (await target()).listProjects();
  };
  // Listeners go to the page's bridge, whose runtime fires the project events.
  early.on = (eventOrRecord: unknown, listener?: ZentuAiProjectListener) => {
    if (page) return page.on(eventOrRecord, listener);
    if (typeof (isRecord(eventOrRecord) ? eventOrRecord.listener : listener) !== 'function') throw new Error('bridge.on requires a listener.');
    let off: (() => void) | null = null;
    let withdrawn = false;
    void pageBridge.then((bridge) => {
      if (!withdrawn) off = bridge.on(eventOrRecord, listener);
    });
    return () => {
      withdrawn = true;
      off?.();
    };
  };

  const onReady = () => {
    const published = win.zentuAI;
    if (!published || published === early || isFallback(published)) return;
    win.removeEventListener('zentuAIReady', onReady);
    page = published as ZentuAiBridge;
    adopt(page);
    stored.close();
  };
  win.addEventListener('zentuAIReady', onReady);

  let published!: () => void;
  const publication = new Promise<void>((resolve) => (published = resolve));
  win[CLAIM_KEY] = {
    claimed: false,
    handOver: async () => {
      await publication;
      const taken = fallback;
      fallback = null;
      return takeOverFromFallbackBridge(taken);
    },
  };
  setTimeout(() => {
    const current = win.zentuAI;
    // A bridge of the page's own (not the fallback) is there already: it keeps the window.
    if (!page && !(current && !isFallback(current))) {
      fallback = isFallback(current) ? current : null;
      publishBridgeObject(early, noProject);
    }
    published();
  }, 0);
}
