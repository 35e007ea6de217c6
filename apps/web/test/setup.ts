// Shared set-up for every suite: the compiled time module is loaded once, as the page does
// before the editor starts. Node has no fetch of file URLs, so the binary is handed over.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { loadVistrelModule } from '@/wasm/vistrel-module';

const wasmPath = fileURLToPath(new URL('../src/wasm/generated/vistrel.wasm', import.meta.url));
await loadVistrelModule({ wasmBinary: readFileSync(wasmPath) });
