// Writes the agent bridge's scripts (see early-bridge-bundle.mjs): public/shell/early-bridge.js, which
// the desktop shell reads from the embedded export and runs at the start of the editor's documents,
// and public/shell/engine-parts.js, which the desktop build puts into its bridge engine script.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { bundleEarlyBridge, bundleEngineParts } from './early-bridge-bundle.mjs';
import { webRoot } from './source-bundle.mjs';

const folder = join(webRoot, 'public', 'shell');
mkdirSync(folder, { recursive: true });
for (const [name, bundle] of [['early-bridge.js', bundleEarlyBridge], ['engine-parts.js', bundleEngineParts]]) {
  const target = join(folder, name);
  const code = await bundle();
  writeFileSync(target, code);
  console.log(`build-early-bridge: wrote ${target} (${Buffer.byteLength(code)} bytes)`);
}
