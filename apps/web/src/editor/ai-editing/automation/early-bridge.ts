// The agent bridge published at the start of the document, by a script the desktop shell runs before
// any of the page's own (early-bridge-start.ts): agents' first calls need not wait for the page's
// scripts to load and be evaluated, which keep its main thread busy for a while. It takes over
// from the desktop engine's fallback bridge, answers the projects list from storage and holds every
// other call until the page's runtime publishes its own bridge, to which it then forwards for good.
// The runtime claims the hand-over's answer (the project the fallback made current) from it.
import { getShellCore } from '@/editor/services/cloud/app-api';
import { openProjectList } from '@/editor/storage/project-list';
import type { ZentuAiBridge } from './bridge';
import { publishBridgeObject, setBridgeStatus, type ZentuAiProjectListener } from './bridge-window';
import { createDeferredBridge } from './deferred-bridge';
import { isRecord } from './input';
import { summarizeMetadata } from './snapshot';

interface FallbackBridgeWindow {
  zentuAI?: { handOver?: () => Promise<unknown> };
}

/**
 * Asks the desktop engine's fallback bridge, when it is the one on the window, to hand over: it
 * stops serving project calls and answers, once its running calls have ended, with the project it
 * made current for an agent. Null when there is no fallback or it never chose a project.
 */
export async function takeOverFromFallbackBridge(): Promise<string | null> {
  if (typeof window === 'undefined') return null;
  const current = (window as unknown as FallbackBridgeWindow).zentuAI;
  if (!current || typeof current.handOver !== 'function') return null;
  const id = await current.handOver();
  return typeof id === 'string' && id !== '' ? id : null;
}

/** What the early bridge leaves on the window for the page's runtime. */
export interface EarlyBridgeClaim {
  /** The fallback's hand-over: the project it made current for an agent, or null. */
  agentProjectId: Promise<string | null>;
  /** Set once the page's runtime has taken the hand-over's answer. */
  claimed: boolean;
}

const CLAIM_KEY = '__ZENTU_EARLY_AI_BRIDGE__';
type ClaimWindow = Window & { [CLAIM_KEY]?: EarlyBridgeClaim; zentuAI?: unknown };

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
 * opened at once, and the bridge takes over from the engine's fallback (once the engine has
 * installed it) and is published in the next task, unless a bridge of the page's own is there by then.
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
  const deferred = createDeferredBridge({ loadBridge: () => pageBridge });
  const early = deferred.bridge;
  const onReady = () => {
    const published = win.zentuAI as ZentuAiBridge | undefined;
    if (!published || published === early || typeof (published as { handOver?: unknown }).handOver === 'function') return;
    win.removeEventListener('zentuAIReady', onReady);
    page = published;
    adopt(published);
    stored.close();
    void deferred.load();
  };
  win.addEventListener('zentuAIReady', onReady);

  // The list from storage while the page's bridge is not there; the page's bridge lists when
  // a stored record still needs its migration or the read fails (it reports the failure).
  early.listProjects = async () => {
    if (page) return page.listProjects();
    const list = await stored.list().catch(() => null);
    if (list && !page) return list.map((metadata) => summarizeMetadata(metadata, null));
    return (await pageBridge).listProjects();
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

  let handOver!: (id: Promise<string | null>) => void;
  const agentProjectId = new Promise<string | null>((resolve) => (handOver = resolve));
  win[CLAIM_KEY] = { agentProjectId, claimed: false };
  setTimeout(() => {
    const current = win.zentuAI as { handOver?: unknown } | undefined;
    // A bridge of the page's own (not the fallback) is there already: it keeps the window.
    if (page || (current && typeof current.handOver !== 'function')) {
      handOver(Promise.resolve(null));
      return;
    }
    const taken = takeOverFromFallbackBridge();
    handOver(taken);
    taken.then(
      () => {
        if (!page) publishBridgeObject(early, noProject);
      },
      // The runtime awaits the same hand-over and reports its failure.
      () => undefined,
    );
  }, 0);
}
