// The early agent bridge as one classic script (src/editor/ai-editing/automation/early-bridge-start.ts
// and what it imports), for the desktop shell to run at the start of the editor's documents, before
// any of the page's own scripts. Used by build-early-bridge.mjs and by the script's tests.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { sourceBundle, webRoot } from './source-bundle.mjs';

const entry = join(webRoot, 'src', 'editor', 'ai-editing', 'automation', 'early-bridge-start.ts');
// Parsed at the start of every document: a limit that says when it has taken in too much.
export const EARLY_BRIDGE_MAX_BYTES = 48 * 1024;

/** The script's text (minified). Throws when it is larger than EARLY_BRIDGE_MAX_BYTES. */
export async function bundleEarlyBridge() {
  const outDir = mkdtempSync(join(tmpdir(), 'zentu-early-bridge-'));
  try {
    await build(
      sourceBundle({
        outDir,
        lib: { entry, formats: ['iife'], name: 'zentuEarlyBridge', fileName: () => 'early-bridge.js' },
        // Only the entry runs anything when loaded: the modules it imports give functions and
        // constants, and whatever of them it does not use is left out (the compiled time module's
        // loader above all, which the projects list does not need).
        rollupOptions: { treeshake: { moduleSideEffects: (id) => id === entry } },
      }),
    );
    const code = readFileSync(join(outDir, 'early-bridge.js'), 'utf8');
    const size = Buffer.byteLength(code);
    if (size > EARLY_BRIDGE_MAX_BYTES) throw new Error(`the early bridge script is ${size} bytes, more than ${EARLY_BRIDGE_MAX_BYTES}`);
    return code;
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}
