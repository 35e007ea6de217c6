// Loads the injected bridge engine exactly as the desktop build embeds it: the bridge method table
// as `var BRIDGE_PROTOCOL = …;`, the engine's parts built from the editor's sources, then
// every apps/desktop/src/bridge/engine/*.js file in name order, wrapped in one function.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
// @ts-expect-error plain script without type declarations
import { bundleEngineParts } from '../../scripts/early-bridge-bundle.mjs';

const engineDir = fileURLToPath(new URL('../../../desktop/src/bridge/engine/', import.meta.url));
export const protocolPath = fileURLToPath(new URL('../../../desktop/src/bridge/bridge_methods.json', import.meta.url));

const partsScript: string = await bundleEngineParts();

function engineFiles(): string {
  const protocol = `// ---- bridge_methods.json ----\nvar BRIDGE_PROTOCOL = ${readFileSync(protocolPath, 'utf8')};\n`;
  const parts = `// ---- engine-parts.js ----\n${partsScript}\n`;
  return protocol + parts + readdirSync(engineDir)
    .filter((name) => name.endsWith('.js'))
    .sort()
    .map((name) => `// ---- ${name} ----\n${readFileSync(join(engineDir, name), 'utf8')}\n`)
    .join('');
}

/** The script text the native side evaluates in the page. */
export function engineScript(): string {
  return `(function () {\n'use strict';\n${engineFiles()}})();\n`;
}

/** Evaluates the engine script with `win` as the page's window. */
export function evaluateEngine(win: object): void {
  new Function('window', engineScript())(win);
}

export interface EngineInternals {
  createIndexedDbFallbackBridge: (win: object, invoke: (cmd: string, args?: unknown) => Promise<unknown>) => any;
  ensureFallbackBridge: (win: object, invoke: (cmd: string, args?: unknown) => Promise<unknown>) => any;
  bridgeCallTimeoutMs: (method: string) => number;
  bridgeReadyTimeoutMs: (method: string) => number;
}

/** The engine's functions without starting an engine (the window already has one). */
export function engineInternals(): EngineInternals {
  const body = `'use strict';\n${engineFiles()}\nreturn { createIndexedDbFallbackBridge, ensureFallbackBridge, bridgeCallTimeoutMs, bridgeReadyTimeoutMs };`;
  return new Function('window', body)({ __ZENTU_BRIDGE_ENGINE__: {} }) as EngineInternals;
}
