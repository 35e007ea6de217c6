// The bridge's place on the window: its status, its readiness promise and event, its project
// events and their listeners, and the publication of a bridge object. Kept apart from the bridge's
// methods so that a page can publish its bridge before the editor core has loaded.
import type { EditorCore } from '@/editor/core/editor-core';
import { isRecord } from './input';
import { currentProjectSummary } from './snapshot';
import type { ZentuAiBridgeStatus, ZentuAiProjectEvent, ZentuAiProjectEventPayload, ZentuAiProjectSummary } from './types';

export const ZENTU_AI_BRIDGE_VERSION = '1';

export type ZentuAiProjectListener = (payload: ZentuAiProjectEventPayload) => void;

interface BridgeWindow {
  zentuAI?: unknown;
  vistrelAI?: unknown;
  zentuAIReady?: Promise<unknown>;
  __ZENTU_AI_BRIDGE_STATUS__?: ZentuAiBridgeStatus | string;
  __ZENTU_AI_BRIDGE_ERROR__?: string | null;
  dispatchEvent?(event: Event): boolean;
}

// Module state, one per page.
let pendingResolve: ((bridge: unknown) => void) | null = null;
const projectListeners = new Set<{ event: unknown; listener: ZentuAiProjectListener }>();
let lastLoadedProjectId: string | null = null;

function bridgeWindow(): BridgeWindow | null {
  return typeof window === 'undefined' ? null : (window as unknown as BridgeWindow);
}

export function setBridgeStatus(status: ZentuAiBridgeStatus, error: string | null = null): void {
  const win = bridgeWindow();
  if (!win) return;
  win.__ZENTU_AI_BRIDGE_STATUS__ = status;
  win.__ZENTU_AI_BRIDGE_ERROR__ = error;
}

function fireWindowEvent(name: string, detail: unknown): void {
  const win = bridgeWindow();
  if (!win || typeof win.dispatchEvent !== 'function' || typeof CustomEvent !== 'function') return;
  win.dispatchEvent(new CustomEvent(name, { detail }));
}

/**
 * Where the window keeps the id of the project the last project event named: the project agents'
 * calls land in, which the desktop engine reports (and the desktop reopens after a crash). Null
 * once the editor has closed that project (the person left it), until the next project event;
 * absent while the page has named none.
 */
export const PROJECT_ID_KEY = '__ZENTU_AI_PROJECT_ID__';

/**
 * Keeps the window's project id off a project the editor has closed, from the moment it closes, so
 * that neither the page's status nor the desktop's reopening after a crash names it. Returns the
 * unsubscriber.
 */
export function forgetClosedProject(editor: EditorCore): () => void {
  return editor.project.subscribe(() => {
    const win = bridgeWindow();
    if (win && !editor.project.getActiveOrNull()) (win as Record<string, unknown>)[PROJECT_ID_KEY] = null;
  });
}

export function dispatchProjectEvent(type: ZentuAiProjectEvent, project: ZentuAiProjectSummary): void {
  const payload: ZentuAiProjectEventPayload = { type, project };
  const win = bridgeWindow();
  if (win) (win as Record<string, unknown>)[PROJECT_ID_KEY] = project.id;
  fireWindowEvent(`zentuAI:${type}`, payload);
  for (const entry of [...projectListeners]) {
    if (entry.event !== type) continue;
    try {
      entry.listener(payload);
    } catch (error) {
      console.error('[zentu-ai] project event listener failed:', error);
    }
  }
  if (type === 'projectLoaded') lastLoadedProjectId = project.id;
}

export function onProjectEvent(eventOrRecord: unknown, maybeListener?: ZentuAiProjectListener): () => void {
  const record = isRecord(eventOrRecord) ? eventOrRecord : null;
  const event = record ? record.event : eventOrRecord;
  const listener = record ? record.listener : maybeListener;
  if (typeof listener !== 'function') throw new Error('bridge.on requires a listener.');
  const entry = { event, listener: listener as ZentuAiProjectListener };
  projectListeners.add(entry);
  return () => {
    projectListeners.delete(entry);
  };
}

/** Where the document's bridge front is kept on the window (see bridge-front). */
export const FRONT_KEY = '__ZENTU_AI_BRIDGE_FRONT__';

const frontPublished = (win: BridgeWindow) => (win as Record<string, unknown>)[FRONT_KEY] !== undefined;

/**
 * Creates the pending readiness promise when none exists; the cleanup withdraws it and the status,
 * unless the document's front has been published meanwhile: that stays as long as the document.
 */
export function bootstrapZentuAiBridgeRuntime(): () => void {
  const win = bridgeWindow();
  if (!win || frontPublished(win)) return () => {};
  if (!win.zentuAIReady) {
    win.__ZENTU_AI_BRIDGE_STATUS__ = 'loading';
    win.zentuAIReady = new Promise<unknown>((resolve) => {
      pendingResolve = resolve;
    });
  }
  return () => {
    if (frontPublished(win)) return;
    delete win.zentuAIReady;
    delete win.__ZENTU_AI_BRIDGE_STATUS__;
    delete win.__ZENTU_AI_BRIDGE_ERROR__;
    pendingResolve = null;
  };
}

/** Publishes the bridge object: both window names, the "ready" status and a resolved readiness promise. */
export function publishBridgeObject(bridge: object): void {
  const win = bridgeWindow();
  if (!win) return;
  win.zentuAI = bridge;
  win.vistrelAI = bridge;
  setBridgeStatus('ready', null);
  if (pendingResolve) {
    pendingResolve(bridge);
    pendingResolve = null;
  }
  win.zentuAIReady = Promise.resolve(bridge);
  fireWindowEvent('zentuAIReady', { version: ZENTU_AI_BRIDGE_VERSION });
}

/**
 * The project events of a newly attached editor: "ready", "projectChanged" when the project differs
 * from the last loaded one, and "projectLoaded".
 */
export function announceProject(current: ZentuAiProjectSummary): void {
  dispatchProjectEvent('ready', current);
  if (lastLoadedProjectId !== null && lastLoadedProjectId !== current.id) dispatchProjectEvent('projectChanged', current);
  dispatchProjectEvent('projectLoaded', current);
}

/** Tells listeners a project was loaded, when a bridge is published. */
export function notifyZentuAiProjectLoaded(args: { editor: EditorCore; previousProjectId?: string | null }): void {
  const win = bridgeWindow();
  if (!win?.zentuAI) return;
  const summary = currentProjectSummary(args.editor);
  if (args.previousProjectId !== undefined && args.previousProjectId !== summary.id) {
    dispatchProjectEvent('projectChanged', summary);
  }
  dispatchProjectEvent('projectLoaded', summary);
}

/** Forgets the module state (tests). */
export function resetZentuAiBridgeModuleState(): void {
  pendingResolve = null;
  projectListeners.clear();
  lastLoadedProjectId = null;
}
