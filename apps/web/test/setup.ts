// Shared set-up for every suite: the compiled time module is loaded once, as the page does
// before the editor starts. Node has no fetch of file URLs, so the binary is handed over.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';

// Built from this file's own path: under jsdom the URL class is jsdom's, which Node's helpers refuse.
const wasmPath = join(dirname(fileURLToPath(import.meta.url)), '../src/base/wasm/generated/vistrel.wasm');
await loadVistrelModule({ wasmBinary: readFileSync(wasmPath) });
