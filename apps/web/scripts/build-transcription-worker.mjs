// Bundles the speech-recognition worker (src/editor/services/transcription/transcription.worker.ts, with
// Transformers.js and ONNX Runtime Web) into public/workers/transcription.worker.js, a module worker
// the page starts from its own origin. The runtime's WebAssembly is served from /ort/ (see
// build-ort-runtime.mjs), so the copies the bundler emits beside the worker are dropped.
import { readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { build } from 'vite';
import { sourceBundle, webRoot } from './source-bundle.mjs';

const outDir = join(webRoot, 'public', 'workers');
const entry = join(webRoot, 'src', 'editor', 'services', 'transcription', 'transcription.worker.ts');
const WORKER_FILE = 'transcription.worker.js';

// An application build (a library build would inline the runtime's WebAssembly into the script).
await build(
  sourceBundle({
    outDir,
    assetsInlineLimit: 0,
    modulePreload: false,
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      input: entry,
      output: { format: 'es', entryFileNames: WORKER_FILE, codeSplitting: false, assetFileNames: 'unused/[name]-[hash][extname]' },
    },
  }),
);

// Everything but the worker script (the bundler's copies of the runtime files) goes.
for (const name of readdirSync(outDir, { recursive: true })) {
  if (String(name).endsWith('.js') && name !== WORKER_FILE) throw new Error(`build-transcription-worker: unexpected script ${name}`);
}
for (const name of readdirSync(outDir)) {
  if (name !== WORKER_FILE) rmSync(join(outDir, name), { recursive: true, force: true });
}
console.log(`build-transcription-worker: wrote ${join(outDir, WORKER_FILE)}`);
