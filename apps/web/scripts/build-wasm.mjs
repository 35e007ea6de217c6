// Compiles vistrel-wasm/ with emscripten into src/wasm/generated/ (an ES module and its .wasm).
// Skips the compile when the outputs are newer than every source. Fails loudly without emcc.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const moduleRoot = resolve(webRoot, '../../vistrel-wasm');
const outDir = join(webRoot, 'src/wasm/generated');
const outJs = join(outDir, 'vistrel.js');
const outWasm = join(outDir, 'vistrel.wasm');

const sources = ['src/media_time.cpp', 'src/wasm_exports.cpp'].map((p) => join(moduleRoot, p));
const exported = [
  'vt_ticks_per_second', 'vt_result', 'vt_media_time_from_seconds', 'vt_media_time_to_seconds',
  'vt_media_time_from_frame', 'vt_media_time_to_frame', 'vt_round_to_frame', 'vt_floor_to_frame',
  'vt_is_frame_aligned', 'vt_last_frame_time', 'vt_snapped_seek_time', 'vt_format_timecode',
  'vt_parse_timecode', 'vt_guess_timecode_format', 'vt_media_time_add', 'vt_media_time_sub',
  'vt_media_time_min', 'vt_media_time_max', 'vt_media_time_clamp',
].map((name) => `_${name}`);

function newestInput() {
  let newest = statSync(fileURLToPath(import.meta.url)).mtimeMs;
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const p = join(dir, entry.name);
      if (entry.isDirectory()) walk(p);
      else if (/\.(cpp|h)$/.test(entry.name)) newest = Math.max(newest, statSync(p).mtimeMs);
    }
  };
  walk(join(moduleRoot, 'src'));
  walk(join(moduleRoot, 'include'));
  return newest;
}

const upToDate =
  existsSync(outJs) && existsSync(outWasm) && existsSync(join(outDir, 'vistrel.d.ts')) &&
  Math.min(statSync(outJs).mtimeMs, statSync(outWasm).mtimeMs) > newestInput();
if (upToDate) process.exit(0);

mkdirSync(outDir, { recursive: true });
const args = [
  ...sources,
  `-I${join(moduleRoot, 'include')}`,
  '-std=c++20', '-O2', '-fno-exceptions',
  '-sMODULARIZE=1', '-sEXPORT_ES6=1', '-sEXPORT_NAME=createVistrelModule',
  '-sENVIRONMENT=web,worker', '-sWASM_BIGINT=1', '-sFILESYSTEM=0', '-sALLOW_MEMORY_GROWTH=1',
  `-sEXPORTED_FUNCTIONS=${exported.join(',')}`,
  '-sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString',
  '-o', outJs,
];
const env = { ...process.env, NODE_PATH: process.env.NODE_PATH || '/usr/share/nodejs' };
try {
  execFileSync('emcc', args, { stdio: 'inherit', env });
} catch (error) {
  const missing = error && error.code === 'ENOENT';
  console.error(
    missing
      ? 'build-wasm: emcc not found; install the Debian package "emscripten" (scripts/setup-deps does).'
      : 'build-wasm: emcc failed.',
  );
  process.exit(1);
}
// Types of the generated factory, so that the page's glue type-checks against it.
writeFileSync(
  join(outDir, 'vistrel.d.ts'),
  `export interface VistrelModuleOptions {\n  wasmBinary?: ArrayBuffer | Uint8Array;\n  locateFile?: (path: string, prefix: string) => string;\n}\n` +
    `declare function createVistrelModule(options?: VistrelModuleOptions): Promise<Record<string, unknown>>;\n` +
    `export default createVistrelModule;\n`,
);
console.log(`build-wasm: wrote ${outJs}`);
