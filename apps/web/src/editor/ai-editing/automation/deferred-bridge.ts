// The bridge object a page publishes before its editor core has loaded. Every member is there from
// the start: the version, the capabilities and the project events answer at once, the projects list
// is read from storage, and every other call waits for the full bridge (the editor core loaded and
// the bridge built over it) and runs there. Once the full bridge is there, each member is its own.
import type { TProjectMetadata } from '@/model/project/types';
import { BRIDGE_METHOD_NAMES } from './bridge-methods.generated';
import { onProjectEvent, ZENTU_AI_BRIDGE_VERSION } from './bridge-window';
import { getCapabilities } from './capabilities';
import { summarizeMetadata } from './snapshot';
import type { ZentuAiBridge } from './bridge';

export interface DeferredBridgeOptions {
  /** Builds the full bridge (loading the editor core); called once, again after a failure. */
  loadBridge(): Promise<ZentuAiBridge>;
  /**
   * The stored projects, read without the editor core (no project is open before it loads); without
   * it listProjects waits for the full bridge like the other calls.
   */
  listStoredProjects?: () => Promise<TProjectMetadata[]>;
}

export interface DeferredBridge {
  bridge: ZentuAiBridge;
  /** Builds the full bridge now (once); every member is the full bridge's own from then on. */
  load(): Promise<ZentuAiBridge>;
}

export type BridgeMember = (...args: unknown[]) => unknown;

/** The member of `bridge` a method name names ("listProjects", "player.play"), bound to its owner. */
export function bridgeMember(bridge: ZentuAiBridge, path: string): BridgeMember {
  const [head, name] = path.split('.');
  const owner = (name === undefined ? bridge : (bridge as unknown as Record<string, unknown>)[head]) as Record<string, BridgeMember>;
  const member = owner[name ?? head];
  return (...args) => member.apply(owner, args);
}

/**
 * A bridge object that stands in for another: every method of the bridge is `forward(path)`;
 * the version and the capabilities are its own.
 */
export function forwardingBridge(forward: (path: string) => BridgeMember): Record<string, unknown> {
  const bridge: Record<string, unknown> = { version: ZENTU_AI_BRIDGE_VERSION };
  for (const path of BRIDGE_METHOD_NAMES) {
    const [head, name] = path.split('.');
    if (name === undefined) bridge[head] = forward(path);
    else bridge[head] = { ...(bridge[head] as object), [name]: forward(path) };
  }
  bridge.getCapabilities = getCapabilities;
  return bridge;
}

export function createDeferredBridge(options: DeferredBridgeOptions): DeferredBridge {
  let full: ZentuAiBridge | null = null;
  let loading: Promise<ZentuAiBridge> | null = null;
  const load = () =>
    (loading ??= options.loadBridge().then(
      (bridge) => (full = bridge),
      (error: unknown) => {
        loading = null;
        throw error;
      },
    ));
  const bridge = forwardingBridge(
    (path) =>
      (...args) =>
        full ? bridgeMember(full, path)(...args) : load().then((loaded) => bridgeMember(loaded, path)(...args)),
  );
  bridge.on = onProjectEvent;
  // For the desktop's bridge engine: before the full bridge no call of it is running.
  bridge.cancelCall = (method: string) => full?.cancelCall(method);
  bridge.callProgress = (method: string) => (full ? full.callProgress(method) : null);
  const listStored = options.listStoredProjects;
  if (listStored) {
    bridge.listProjects = () =>
      full ? full.listProjects() : listStored().then((list) => list.map((metadata) => summarizeMetadata(metadata, null)));
  }
  return { bridge: bridge as unknown as ZentuAiBridge, load };
}
