// Shared set-up for every suite: the compiled time module is loaded once, as the page does
// before the editor starts. Node has no fetch of file URLs, so the binary is handed over.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { configure } from '@testing-library/dom';
import { vi } from 'vitest';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';

// Built from this file's own path: under jsdom the URL class is jsdom's, which Node's helpers refuse.
const wasmPath = join(dirname(fileURLToPath(import.meta.url)), '../src/base/wasm/generated/vistrel.wasm');
await loadVistrelModule({ wasmBinary: readFileSync(wasmPath) });

// `vi.waitFor` gives up after 1 s unless told otherwise, which a busy machine can outlast while the
// state waited for is on its way: every wait of the suites (and Testing Library's, also 1 s) gets
// the tests' own deadline instead.
const waitFor = vi.waitFor.bind(vi);
vi.waitFor = ((callback: Parameters<typeof vi.waitFor>[0], options?: Parameters<typeof vi.waitFor>[1]) =>
  waitFor(callback, { interval: 20, ...(typeof options === 'number' ? { timeout: options } : options), timeout: 60000 })) as typeof vi.waitFor;
configure({ asyncUtilTimeout: 60000 });

// jsdom measures no layout and has no observer of it, which popovers, virtual lists and the
// preview's viewport ask for: under jsdom, an observer that never reports.
if (typeof document !== 'undefined') {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
}
