// Writes the early agent bridge (see early-bridge-bundle.mjs) to public/shell/early-bridge.js; the
// desktop shell reads it from the embedded export and runs it at the start of the editor's documents.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundleEarlyBridge } from './early-bridge-bundle.mjs';

const target = join(resolve(dirname(fileURLToPath(import.meta.url)), '..'), 'public', 'shell', 'early-bridge.js');
const code = await bundleEarlyBridge();
mkdirSync(dirname(target), { recursive: true });
writeFileSync(target, code);
console.log(`build-early-bridge: wrote ${target} (${Buffer.byteLength(code)} bytes)`);
