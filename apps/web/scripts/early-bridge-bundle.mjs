// The agent bridge's two scripts built from the editor's sources as classic scripts, each a file of
// its own that runs before any of the page's own scripts: the early bridge
// (src/editor/ai-editing/automation/early-bridge-start.ts), which the desktop shell runs at the start
// of the editor's documents, and the engine's parts (automation/engine-parts.ts: the fallback bridge
// and the call scheduler), which the desktop build puts into its bridge engine script. Used by
// build-early-bridge.mjs and by the scripts' tests.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { sourceBundle, webRoot } from './source-bundle.mjs';

const automation = join(webRoot, 'src', 'editor', 'ai-editing', 'automation');
// Parsed at the start of every document: limits that say when a script has taken in too much.
export const EARLY_BRIDGE_MAX_BYTES = 48 * 1024;
export const ENGINE_PARTS_MAX_BYTES = 64 * 1024;

/** The minified text of the classic script of `entry` (`name` its global); throws when larger than `maxBytes`. */
async function bundleScript(entry, name, maxBytes) {
  const outDir = mkdtempSync(join(tmpdir(), 'zentu-bridge-script-'));
  try {
    await build(
      sourceBundle({
        outDir,
        lib: { entry, formats: ['iife'], name, fileName: () => 'script.js' },
        // Only the entry runs anything when loaded: the modules it imports give functions and
        // constants, and whatever of them it does not use is left out (the compiled time module's
        // loader above all, which neither script may load).
        rollupOptions: { treeshake: { moduleSideEffects: (id) => id === entry } },
      }),
    );
    const code = readFileSync(join(outDir, 'script.js'), 'utf8');
    const size = Buffer.byteLength(code);
    if (size > maxBytes) throw new Error(`the ${name} script is ${size} bytes, more than ${maxBytes}`);
    return code;
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}

/** The early bridge script. */
export function bundleEarlyBridge() {
  return bundleScript(join(automation, 'early-bridge-start.ts'), 'zentuEarlyBridge', EARLY_BRIDGE_MAX_BYTES);
}

/**
 * The engine's parts: `var zentuEngineParts = …;` whose members are the exports of engine-parts.ts.
 * It runs nothing when evaluated, so the engine script can hold it in its scope.
 */
export function bundleEngineParts() {
  return bundleScript(join(automation, 'engine-parts.ts'), 'zentuEngineParts', ENGINE_PARTS_MAX_BYTES);
}
