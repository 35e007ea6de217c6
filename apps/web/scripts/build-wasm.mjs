// Compiles vistrel-wasm/ with emscripten into src/base/wasm/generated/: the editor's module (time
// functions and the WebGL2 compositor, vistrel.js + .wasm) and the test-only CPU reference of the
// compositor (vistrel-reference.js + .wasm) that the browser tests compare against.
// Skips the compile when the outputs are newer than every source. Fails loudly without emcc.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const webRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const moduleRoot = resolve(webRoot, '../../vistrel-wasm');
const outDir = join(webRoot, 'src/base/wasm/generated');
const outJs = join(outDir, 'vistrel.js');
const outWasm = join(outDir, 'vistrel.wasm');

const compositorCore = ['src/compositor/frame.cpp', 'src/compositor/plan.cpp', 'src/compositor/yuv.cpp', 'src/compositor/bounds.cpp'];
const sources = [
  'src/media_time.cpp', 'src/wasm_exports.cpp', ...compositorCore, 'src/gl/gl_compositor.cpp', 'src/gl/gl_programs.cpp',
  'src/gl/gl_textures.cpp', 'src/gl/gl_passes.cpp', 'src/gl/gl_frame.cpp', 'src/compositor_exports.cpp',
].map((p) => join(moduleRoot, p));
const referenceSources = [
  ...compositorCore, 'src/compositor/blend.cpp', 'src/compositor/cpu_reference.cpp', 'src/compositor/yuv_reference.cpp',
  'tests/reference_exports.cpp',
].map((p) => join(moduleRoot, p));
const exported = [
  'vt_ticks_per_second', 'vt_result', 'vt_media_time_from_seconds', 'vt_media_time_to_seconds',
  'vt_media_time_from_frame', 'vt_media_time_to_frame', 'vt_round_to_frame', 'vt_floor_to_frame',
  'vt_is_frame_aligned', 'vt_last_frame_time', 'vt_snapped_seek_time', 'vt_format_timecode',
  'vt_parse_timecode', 'vt_guess_timecode_format', 'vt_media_time_add', 'vt_media_time_sub',
  'vt_media_time_min', 'vt_media_time_max', 'vt_media_time_clamp',
  'vc_initialize_gpu', 'vc_init_compositor', 'vc_resize_compositor', 'vc_gpu_ready', 'vc_compositor_ready',
  'vc_prepare_texture', 'vc_error', 'vc_upload_pixels', 'vc_release_texture', 'vc_has_texture', 'vc_render_frame',
  'vc_render_frame_pixels', 'vc_render_frame_for_capture', 'vc_frame_pixels', 'vc_frame_pixels_size', 'vc_last_frame_profile',
  'vc_apply_effect_passes', 'vc_apply_mask_feather', 'vc_result_pixels', 'vc_result_size',
  'vc_mark_lost', 'vc_yuv_buffer', 'vc_upload_yuv', 'malloc', 'free',
].map((name) => `_${name}`);
const referenceExported = [
  'vr_put_image', 'vr_put_yuv', 'vr_clear_images', 'vr_render_frame', 'vr_apply_effect_passes', 'vr_apply_mask_feather',
  'vr_result_pixels', 'vr_result_width', 'vr_result_height', 'malloc', 'free',
].map((name) => `_${name}`);
const outReferenceJs = join(outDir, 'vistrel-reference.js');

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
  walk(join(moduleRoot, 'tests'));
  newest = Math.max(newest, statSync(join(moduleRoot, 'src/gl/glue.js')).mtimeMs);
  return newest;
}

const upToDate =
  existsSync(outJs) && existsSync(outWasm) && existsSync(join(outDir, 'vistrel.d.ts')) && existsSync(outReferenceJs) &&
  Math.min(statSync(outJs).mtimeMs, statSync(outWasm).mtimeMs) > newestInput();
if (upToDate) process.exit(0);

mkdirSync(outDir, { recursive: true });
// nlohmann-json is header-only; give emscripten its headers without the rest of /usr/include.
const includeDir = join(outDir, '.include');
mkdirSync(includeDir, { recursive: true });
if (!existsSync(join(includeDir, 'nlohmann'))) symlinkSync('/usr/include/nlohmann', join(includeDir, 'nlohmann'));
const common = [
  `-I${join(moduleRoot, 'include')}`, `-I${includeDir}`, '-DJSON_NOEXCEPTION',
  '-std=c++20', '-O2', '-fno-exceptions',
  '-sMODULARIZE=1', '-sEXPORT_ES6=1',
  '-sENVIRONMENT=web,worker', '-sWASM_BIGINT=1', '-sFILESYSTEM=0', '-sALLOW_MEMORY_GROWTH=1',
  '-sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString,stringToUTF8,lengthBytesUTF8,HEAPU8',
];
const builds = [
  [...sources, ...common, '-sEXPORT_NAME=createVistrelModule', '-sMIN_WEBGL_VERSION=2', '-sMAX_WEBGL_VERSION=2',
    `--post-js=${join(moduleRoot, 'src/gl/glue.js')}`, `-sEXPORTED_FUNCTIONS=${exported.join(',')}`, '-o', outJs],
  [...referenceSources, ...common, '-sEXPORT_NAME=createVistrelReference',
    `-sEXPORTED_FUNCTIONS=${referenceExported.join(',')}`, '-o', outReferenceJs],
];
const env = { ...process.env, NODE_PATH: process.env.NODE_PATH || '/usr/share/nodejs' };
try {
  for (const args of builds) execFileSync('emcc', args, { stdio: 'inherit', env });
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
writeFileSync(
  join(outDir, 'vistrel-reference.d.ts'),
  `import type { VistrelModuleOptions } from './vistrel';\n` +
    `declare function createVistrelReference(options?: VistrelModuleOptions): Promise<Record<string, unknown>>;\n` +
    `export default createVistrelReference;\n`,
);
console.log(`build-wasm: wrote ${outJs}`);
