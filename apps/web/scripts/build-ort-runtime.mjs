// Copies the ONNX Runtime Web files the speech recogniser loads (the WebAssembly runtime and its
// loader) into public/ort/, so the page serves them itself. The copy follows the installed version.
import { copyFileSync, existsSync, mkdirSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const outDir = join(webRoot, 'public', 'ort');
// The runtime that the inference library itself resolves (its entry lives in dist/).
const require = createRequire(join(webRoot, 'node_modules', '@huggingface', 'transformers', 'package.json'));
const ortDist = dirname(require.resolve('onnxruntime-web'));
const FILES = ['ort-wasm-simd-threaded.asyncify.mjs', 'ort-wasm-simd-threaded.asyncify.wasm'];

if (basename(ortDist) !== 'dist') {
  console.error(`build-ort-runtime: unexpected onnxruntime-web layout at ${ortDist}`);
  process.exit(1);
}
mkdirSync(outDir, { recursive: true });
for (const name of FILES) {
  const from = join(ortDist, name);
  const to = join(outDir, name);
  if (!existsSync(from)) {
    console.error(`build-ort-runtime: ${from} is missing; run npm ci`);
    process.exit(1);
  }
  if (existsSync(to) && statSync(to).size === statSync(from).size && statSync(to).mtimeMs >= statSync(from).mtimeMs) continue;
  copyFileSync(from, to);
}
console.log(`build-ort-runtime: ${FILES.join(', ')} in ${outDir}`);
