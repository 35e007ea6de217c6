import { IDBFactory } from 'fake-indexeddb';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { BRIDGE_METHODS, BRIDGE_METHOD_NAMES, BRIDGE_PAGE_MEMBERS } from '@/editor/ai-editing/automation/bridge-methods.generated';
import { createBridgeFront } from '@/editor/ai-editing/automation/bridge-front';
import { startEarlyBridge } from '@/editor/ai-editing/automation/early-bridge';
import { engineInternals } from '../engine/load-engine';
import { installWindow, setupBridgeEditor } from './helpers';

afterEach(() => {
  vi.unstubAllGlobals();
});

/** The members of a bridge object as method names: "listProjects", "player.play", "version". */
function memberNames(bridge: object): string[] {
  const names: string[] = [];
  for (const [key, value] of Object.entries(bridge)) {
    if (value && typeof value === 'object') names.push(...Object.keys(value).map((name) => `${key}.${name}`));
    else names.push(key);
  }
  return names.sort();
}

const pageMembers = [...BRIDGE_METHOD_NAMES, ...BRIDGE_PAGE_MEMBERS].sort();
const agentMembers = (bridge: object) => memberNames(bridge).filter((name) => !(BRIDGE_PAGE_MEMBERS as readonly string[]).includes(name));

describe('the bridge objects carry the rows of the method table', () => {
  it("the editor's bridge has every row and page member and nothing else", () => {
    installWindow();
    expect(memberNames(createZentuAiBridge({ editor: setupBridgeEditor() }))).toEqual(pageMembers);
  });

  it('the front, made by the page or published at the document start, has every row and page member', async () => {
    installWindow();
    expect(memberNames(createBridgeFront({}).bridge)).toEqual(pageMembers);

    const win = installWindow({});
    vi.stubGlobal('indexedDB', new IDBFactory());
    startEarlyBridge();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(agentMembers(win.zentuAI as object)).toEqual([...BRIDGE_METHOD_NAMES].sort());
  });

  it("the engine's fallback takes every row the way the table says", async () => {
    const fallback = engineInternals().createIndexedDbFallbackBridge({ indexedDB: new IDBFactory(), crypto: globalThis.crypto }, async () => null);
    const own = ['handOver', 'version'];
    expect(memberNames(fallback).filter((name) => !own.includes(name))).toEqual([...BRIDGE_METHOD_NAMES].sort());
    expect(fallback.getCapabilities().methods).toEqual(BRIDGE_METHODS.filter((row) => row.fallback === 'serves').map((row) => row.name));
    for (const row of BRIDGE_METHODS.filter((r) => r.fallback === 'refuses')) {
      const [head, name] = row.name.split('.');
      const member = name ? fallback[head][name] : fallback[head];
      await expect(member()).rejects.toThrow(`${row.name} requires the full frontend zentuAI bridge`);
    }
  });
});
