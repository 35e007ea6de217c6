// Writes the early agent bridge (see early-bridge-bundle.mjs) to public/shell/early-bridge.js; the
// desktop shell reads it from the embedded export and runs it at the start of the editor's documents.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { bundleEarlyBridge } from './early-bridge-bundle.mjs';
import { webRoot } from './source-bundle.mjs';

const target = join(webRoot, 'public', 'shell', 'early-bridge.js');
const code = await bundleEarlyBridge();
mkdirSync(dirname(target), { recursive: true });
writeFileSync(target, code);
console.log(`build-early-bridge: wrote ${target} (${Buffer.byteLength(code)} bytes)`);
