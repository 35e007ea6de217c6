// Mixdown benchmark: bundles page.ts, serves it on loopback and times a 10-minute, 4-track mixdown
// in Debian's chromium. Run from the repository root: node bench/audio-mixdown/bench.mjs
// (needs apps/web/node_modules and the compiled module, `npm run build:wasm` in apps/web).
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const webDir = resolve(here, '../../apps/web');
const require = createRequire(join(webDir, 'package.json'));
const { build } = await import(require.resolve('vite'));
const { chromium } = require('playwright-core');
const out = mkdtempSync(join(tmpdir(), 'zentu-bench-audio-'));
await build({
  configFile: false,
  logLevel: 'warn',
  resolve: { alias: { '@': join(webDir, 'src') } },
  define: { 'process.env.NODE_ENV': JSON.stringify('production') },
  build: { outDir: out, emptyOutDir: true, lib: { entry: join(here, 'page.ts'), formats: ['es'], fileName: () => 'page.js' } },
});
const files = {
  '/': ['text/html', '<!doctype html><meta charset="utf-8"><script type="module" src="/page.js"></script>'],
  '/page.js': ['text/javascript', () => readFileSync(join(out, 'page.js'))],
  '/vistrel.wasm': ['application/wasm', () => readFileSync(join(webDir, 'src/base/wasm/generated/vistrel.wasm'))],
};
const server = createServer((req, res) => {
  const entry = files[new URL(req.url, 'http://x').pathname];
  if (!entry) return res.writeHead(404).end();
  res.writeHead(200, { 'content-type': entry[0] });
  res.end(typeof entry[1] === 'function' ? entry[1]() : entry[1]);
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'],
});
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => '__bench' in window);
  const runs = [];
  for (let i = 0; i < 3; i += 1) runs.push(await page.evaluate(() => window.__bench()));
  const best = (key) => Math.min(...runs.map((r) => r[key]));
  const seconds = runs[0].timelineSeconds;
  const fmt = (ms) => `${(ms / 1000).toFixed(2)} s (${((seconds * 1000) / ms).toFixed(1)}x realtime)`;
  console.log(`audio mixdown, ${seconds / 60}-minute timeline, 4 audio tracks, ${runs[0].elements} clips, 44.1 kHz stereo; best of ${runs.length}:`);
  console.log(`  decode ${fmt(best('decodeMs'))}`);
  console.log(`  mix    ${fmt(best('mixMs'))}`);
  console.log(`  master ${fmt(best('masterMs'))}`);
  console.log(`  whole createTimelineAudioBuffer ${fmt(best('totalMs'))}`);
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
