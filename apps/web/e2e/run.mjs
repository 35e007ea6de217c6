// Browser journeys for storage and media import, in Debian's chromium against the static export.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const webDir = resolve(fileURLToPath(new URL('..', import.meta.url)));
const outDir = join(webDir, 'out');
const work = mkdtempSync(join(tmpdir(), 'zentu-e2e-'));
const CHROMIUM = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium';

function log(line) {
  process.stdout.write(`[e2e] ${line}\n`);
}

if (!existsSync(join(outDir, 'index.html'))) {
  log('no static export found; building it');
  execFileSync('npm', ['run', 'build'], { cwd: webDir, stdio: 'inherit' });
}

// Small media made at test time.
const media = join(work, 'media');
execFileSync('mkdir', ['-p', media]);
const ff = (...args) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);
ff('-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=25:duration=2', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=2',
  '-c:v', 'libvpx-vp9', '-b:v', '200k', '-deadline', 'realtime', '-c:a', 'libopus', '-shortest', join(media, 'clip.webm'));
ff('-f', 'lavfi', '-i', 'testsrc=size=1920x1080:rate=30:duration=1', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-preset', 'ultrafast', join(media, 'wide.mp4'));
ff('-f', 'lavfi', '-i', 'sine=frequency=220:duration=1.5', join(media, 'tone.wav'));
ff('-f', 'lavfi', '-i', 'testsrc=size=4000x3000:rate=1', '-frames:v', '1', join(media, 'photo.png'));

// The harness bundle.
const bundleDir = join(work, 'bundle');
await build({
  configFile: false,
  logLevel: 'warn',
  resolve: { alias: { '@': join(webDir, 'src') } },
  define: { 'process.env.NODE_ENV': JSON.stringify('production') },
  build: {
    outDir: bundleDir,
    emptyOutDir: true,
    minify: false,
    lib: { entry: join(webDir, 'e2e', 'harness.ts'), formats: ['es'], fileName: () => 'harness.js' },
  },
});

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.txt': 'text/plain',
  '.webm': 'video/webm', '.mp4': 'video/mp4', '.wav': 'audio/wav', '.png': 'image/png', '.json': 'application/json', '.svg': 'image/svg+xml' };

function within(base, path) {
  const full = normalize(join(base, path));
  return full === base || full.startsWith(base + sep) ? full : null;
}

const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
  let file = null;
  if (path === '/__e2e__/') {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><meta charset="utf-8"><title>storage journeys</title><script type="module" src="/__e2e__/harness.js"></script>');
    return;
  }
  if (path === '/__e2e__/harness.js') file = join(bundleDir, 'harness.js');
  else if (path === '/__e2e__/vistrel.wasm') file = join(webDir, 'src', 'wasm', 'generated', 'vistrel.wasm');
  else if (path.startsWith('/__e2e__/media/')) file = within(media, path.slice('/__e2e__/media/'.length));
  else {
    file = within(outDir, path);
    if (file && existsSync(file) && statSync(file).isDirectory()) file = join(file, 'index.html');
  }
  if (!file || !existsSync(file)) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const base = `http://127.0.0.1:${server.address().port}`;

const context = await chromium.launchPersistentContext(join(work, 'profile'), {
  executablePath: CHROMIUM,
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});

let failures = 0;
async function journey(name, run) {
  const started = Date.now();
  try {
    await run();
    log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (error) {
    failures += 1;
    log(`FAIL ${name}: ${error?.stack ?? error}`);
  }
}

try {
  const page = context.pages()[0] ?? (await context.newPage());
  page.on('pageerror', (error) => log(`page error: ${error.message}`));
  const openHarness = async () => {
    await page.goto(`${base}/__e2e__/`);
    await page.waitForFunction(() => '__storageE2E' in window, undefined, { timeout: 15000 });
    await page.evaluate(() => window.__storageE2E.ready());
  };

  await journey('the static export is served', async () => {
    const response = await page.goto(`${base}/projects/`);
    assert.equal(response?.status(), 200);
  });

  await journey('importing a video, audio and image probes durations, frame rates and thumbnails', async () => {
    await openHarness();
    const result = await page.evaluate(() =>
      window.__storageE2E.importMedia([
        { name: 'clip.webm', type: 'video/webm' },
        { name: 'wide.mp4', type: 'video/mp4' },
        { name: 'tone.wav', type: 'audio/wav' },
        { name: 'photo.png', type: 'image/png' },
      ]),
    );
    const byName = Object.fromEntries(result.assets.map((a) => [a.name, a]));
    const clip = byName['clip.webm'];
    assert.ok(clip, JSON.stringify(result));
    assert.ok(Math.abs(clip.duration - 2) < 0.1, `clip duration ${clip.duration}`);
    assert.equal(clip.fps, 25);
    assert.equal(clip.width, 640);
    assert.equal(clip.height, 360);
    assert.equal(clip.hasAudio, true);
    assert.equal(clip.thumbnailPrefix, 'data:image/jpeg;base64,');
    assert.deepEqual(clip.thumbnail, { width: 640, height: 360 });
    const wide = byName['wide.mp4'];
    log(`h.264 probe: ${JSON.stringify(wide)}; notices: ${JSON.stringify(result.errors)}`);
    assert.equal(wide.fps, 30);
    assert.equal(wide.hasAudio, false);
    assert.deepEqual(wide.thumbnail, { width: 1280, height: 720 });
    const tone = byName['tone.wav'];
    assert.ok(Math.abs(tone.duration - 1.5) < 0.05, `tone duration ${tone.duration}`);
    assert.equal(tone.thumbnailPrefix, null);
    const photo = byName['photo.png'];
    assert.equal(photo.width, 4000);
    assert.deepEqual(photo.thumbnail, { width: 960, height: 720 });
  });

  await journey('media bytes go to the origin-private file system and survive a reload', async () => {
    await openHarness();
    const { projectId, size } = await page.evaluate(() => window.__storageE2E.saveProjectWithMedia());
    await page.reload();
    await openHarness();
    const state = await page.evaluate((id) => window.__storageE2E.inspect(id), projectId);
    assert.equal(state.opfsBytes, size);
    assert.deepEqual(state.fallbackKeys, []);
    assert.equal(state.projectName, '浏览器项目');
    assert.equal(state.assetBytes, size);
    assert.equal(state.assetName, 'clip.webm');
    const left = await page.evaluate((id) => window.__storageE2E.removeAsset(id), projectId);
    assert.deepEqual(left, []);
  });

  await journey('undoing a media removal restores a readable file', async () => {
    await openHarness();
    const result = await page.evaluate(() => window.__storageE2E.removeAndUndo('undo-project'));
    assert.equal(result.readableWhileHeld, result.size);
    assert.equal(result.restoredBytes, result.size);
    log(`file readable after its bytes were deleted: ${result.readableAfterDelete}`);
  });
} finally {
  await context.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
}

if (failures > 0) {
  log(`${failures} journey(s) failed`);
  process.exit(1);
}
log('all journeys passed');
