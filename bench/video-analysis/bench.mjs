// Video analysis benchmark: a 60 s 1080p H.264 clip with a voice-like tone and pauses, analysed in
// Debian's chromium (eight frames with OCR, sound figures and pauses; no speech model), reported as
// a multiple of realtime. Run from the repository root: node bench/video-analysis/bench.mjs
// (needs apps/web/node_modules, the compiled module and the OCR files: `npm run build:wasm` and
// `node scripts/build-ocr.mjs` in apps/web).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const webDir = resolve(here, '../../apps/web');
const ocrDir = join(webDir, 'public', 'vendor', 'ocr');
if (!existsSync(join(ocrDir, 'worker.min.js'))) execFileSync(process.execPath, [join(webDir, 'scripts', 'build-ocr.mjs')], { stdio: 'inherit' });
const require = createRequire(join(webDir, 'package.json'));
const { build } = await import(require.resolve('vite'));
const { chromium } = require('playwright-core');
const out = mkdtempSync(join(tmpdir(), 'zentu-bench-analysis-'));
const clip = join(out, 'clip.mp4');
execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y',
  '-f', 'lavfi', '-i', 'testsrc2=size=1920x1080:rate=30:duration=60',
  '-f', 'lavfi', '-i', "aevalsrc='0.3*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*3*t))*not(between(mod(t,10),6,7.5))':s=48000:d=60",
  '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-g', '60', '-c:a', 'aac', '-shortest', clip]);
await build({
  configFile: false,
  logLevel: 'warn',
  resolve: { alias: { '@': join(webDir, 'src') } },
  define: { 'process.env.NODE_ENV': JSON.stringify('production') },
  build: { outDir: join(out, 'bundle'), emptyOutDir: true, lib: { entry: join(here, 'page.ts'), formats: ['es'], fileName: () => 'page.js' } },
});
const types = { '.js': 'text/javascript', '.mjs': 'text/javascript', '.wasm': 'application/wasm', '.mp4': 'video/mp4' };
const server = createServer((req, res) => {
  const path = new URL(req.url, 'http://x').pathname;
  let file = null;
  if (path === '/') return res.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><meta charset="utf-8"><script type="module" src="/page.js"></script>');
  if (path === '/clip.mp4') file = clip;
  else if (path === '/vistrel.wasm') file = join(webDir, 'src/base/wasm/generated/vistrel.wasm');
  else if (path.startsWith('/vendor/ocr/')) {
    const full = normalize(join(ocrDir, path.slice('/vendor/ocr/'.length)));
    if (full.startsWith(ocrDir + sep)) file = full;
  } else file = join(out, 'bundle', path.slice(1));
  if (!file || !existsSync(file)) return res.writeHead(404).end();
  res.writeHead(200, { 'content-type': types[file.slice(file.lastIndexOf('.'))] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'],
});
try {
  const page = await browser.newPage();
  page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => '__bench' in window);
  const runs = [];
  for (let i = 0; i < 3; i += 1) runs.push(await page.evaluate(() => window.__bench()));
  const best = (key) => Math.min(...runs.map((r) => r[key]));
  const seconds = runs[0].clipSeconds;
  const fmt = (ms) => `${(ms / 1000).toFixed(2)} s (${((seconds * 1000) / ms).toFixed(1)}x realtime)`;
  console.log(`video analysis, ${seconds.toFixed(0)} s 1080p H.264 clip, ${runs[0].frames} frames, ${runs[0].pauses} pauses, no speech model; best of ${runs.length}:`);
  console.log(`  OCR worker start (once per page) ${(runs[0].ocrStartMs / 1000).toFixed(2)} s`);
  console.log(`  frames  ${fmt(best('framesMs'))}`);
  console.log(`  OCR     ${fmt(best('ocrMs'))}`);
  console.log(`  sound   ${fmt(best('audioMs'))}`);
  console.log(`  whole analyzeVideoAsset ${fmt(best('totalMs'))}`);
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
