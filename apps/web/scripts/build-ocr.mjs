// Copies the OCR engine into the export so that nothing loads from the network at run time:
// Tesseract.js's worker, the LSTM builds of its WebAssembly core (plain, SIMD and relaxed SIMD; the
// worker picks one) and the simplified Chinese and English language data, unpacked, into
// public/vendor/ocr/. Skips files that are already current.
import { copyFileSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';

const webRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const out = join(webRoot, 'public', 'vendor', 'ocr');
const require = createRequire(join(webRoot, 'package.json'));
const packageDir = (name) => dirname(require.resolve(`${name}/package.json`));

const copies = [
  [join(packageDir('tesseract.js'), 'dist', 'worker.min.js'), join(out, 'worker.min.js')],
  ...['tesseract-core-lstm.wasm.js', 'tesseract-core-simd-lstm.wasm.js', 'tesseract-core-relaxedsimd-lstm.wasm.js'].map((name) => [
    join(packageDir('tesseract.js-core'), name),
    join(out, 'core', name),
  ]),
];
const languages = ['chi_sim', 'eng'].map((lang) => [
  join(packageDir(`@tesseract.js-data/${lang}`), '4.0.0_best_int', `${lang}.traineddata.gz`),
  join(out, 'lang', `${lang}.traineddata`),
]);

const current = (from, to) => existsSync(to) && statSync(to).mtimeMs >= statSync(from).mtimeMs;
let written = 0;
for (const [from, to] of copies) {
  if (current(from, to)) continue;
  mkdirSync(dirname(to), { recursive: true });
  copyFileSync(from, to);
  written += 1;
}
for (const [from, to] of languages) {
  if (current(from, to)) continue;
  mkdirSync(dirname(to), { recursive: true });
  writeFileSync(to, gunzipSync(readFileSync(from)));
  written += 1;
}
console.log(`build-ocr: ${written} file(s) written to ${out}`);
