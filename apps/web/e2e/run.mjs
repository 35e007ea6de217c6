// Browser journeys in Debian's chromium against the static export: serves it with test media and the
// harness bundle, then runs every journey file of e2e/journeys/.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer, request as httpRequest } from 'node:http';
import { availableParallelism, tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';
import { WAIT_MS } from './support.mjs';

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

// The harness bundles: each e2e/harnesses/NAME.ts is served as /__e2e__/NAME.js inside the page /__e2e__/NAME/.
const bundleDir = join(work, 'bundle');
const harnessDir = join(webDir, 'e2e', 'harnesses');
const harnessEntries = Object.fromEntries(
  readdirSync(harnessDir).filter((f) => f.endsWith('.ts')).map((f) => [f.replace(/\.ts$/, ''), join(harnessDir, f)]),
);
await build({
  configFile: false,
  logLevel: 'warn',
  resolve: { alias: { '@': join(webDir, 'src') } },
  define: { 'process.env.NODE_ENV': JSON.stringify('production') },
  build: {
    outDir: bundleDir,
    emptyOutDir: true,
    minify: false,
    lib: { entry: harnessEntries, formats: ['es'], fileName: (_format, name) => `${name}.js` },
  },
});

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.txt': 'text/plain',
  '.webm': 'video/webm', '.mp4': 'video/mp4', '.wav': 'audio/wav', '.png': 'image/png', '.jpg': 'image/jpeg', '.avif': 'image/avif', '.ico': 'image/x-icon', '.xml': 'application/xml', '.woff2': 'font/woff2', '.json': 'application/json', '.svg': 'image/svg+xml' };

function within(base, path) {
  const full = normalize(join(base, path));
  return full === base || full.startsWith(base + sep) ? full : null;
}

// Journey files run in lanes side by side, as many as the machine has processors (at most four;
// JOURNEY_LANES sets another number). A lane is a browser context with a profile of its own, served
// by a server of its own in front of a cloud stand-in of its own (journeys flip the stand-in's
// switches and read its requests), with a folder of its own for the files its journeys write; each
// lane takes the next file as it finishes one, and a file runs whole in one lane.
const { startCloudStandin } = await import(join(webDir, '..', '..', 'tools', 'cloud-standin', 'server.mjs'));

// The page's own origin serves the export, the harnesses and the test media, and hands the page's
// "/api/" paths to the lane's stand-in (outside the shell they stay relative), so the journeys run
// against the cloud contract.
async function startLaneServer(standin) {
  function proxyToStandin(req, res) {
    const upstream = httpRequest(
      { host: '127.0.0.1', port: standin.port, method: req.method, path: req.url, headers: { ...req.headers, host: `127.0.0.1:${standin.port}` } },
      (answer) => {
        res.writeHead(answer.statusCode ?? 502, answer.headers);
        answer.pipe(res);
      },
    );
    upstream.on('error', () => {
      if (!res.headersSent) res.writeHead(502);
      res.end();
    });
    req.pipe(upstream);
  }

  const server = createServer((req, res) => {
    if (/^\/(api|__standin|files|sounds)\//.test(req.url ?? '')) return proxyToStandin(req, res);
    const path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    let file = null;
    const harnessPage = /^\/__e2e__\/([a-z0-9-]+)\/$/.exec(path);
    if (harnessPage && harnessPage[1] in harnessEntries) {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(`<!doctype html><meta charset="utf-8"><title>${harnessPage[1]} journeys</title><script type="module" src="/__e2e__/${harnessPage[1]}.js"></script>`);
      return;
    }
    // Harness bundles and the chunks they share.
    const harnessScript = /^\/__e2e__\/([A-Za-z0-9_.-]+\.m?js)$/.exec(path);
    if (harnessScript) file = within(bundleDir, harnessScript[1]);
    else if (path === '/__e2e__/vistrel.wasm' || path === '/__e2e__/vistrel-reference.wasm') {
      file = join(webDir, 'src', 'base', 'wasm', 'generated', path.slice('/__e2e__/'.length));
    }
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
  return server;
}

let failures = 0;
// Each file of e2e/journeys/ exports a default function that runs its journeys with its lane's
// context; JOURNEYS=name,name runs only the named files (without .mjs).
const only = process.env.JOURNEYS ? new Set(process.env.JOURNEYS.split(',')) : null;
const queue = readdirSync(join(webDir, 'e2e', 'journeys'))
  .filter((f) => f.endsWith('.mjs') && (!only || only.has(f.replace(/\.mjs$/, ''))))
  .sort();
const laneCount = Math.max(1, Math.min(queue.length, Number(process.env.JOURNEY_LANES) || Math.min(4, availableParallelism())));

async function runLane(lane) {
  // A lane's lines carry its number when there are several, so its journeys can be told apart.
  const laneLog = laneCount > 1 ? (line) => log(`${lane}| ${line}`) : log;
  const laneWork = join(work, `lane-${lane}`);
  mkdirSync(laneWork, { recursive: true });
  const standinOrigins = [];
  const standin = await startCloudStandin({ port: 0, allowedOrigins: standinOrigins });
  const server = await startLaneServer(standin);
  const base = `http://127.0.0.1:${server.address().port}`;
  // A page that plays the desktop shell reaches the stand-in across origins, as the window does.
  standinOrigins.push(base);
  const context = await chromium.launchPersistentContext(join(laneWork, 'profile'), {
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  // Journeys give no deadlines of their own: every wait and action fails only at this one.
  context.setDefaultTimeout(WAIT_MS);

  async function journey(name, run) {
    const started = Date.now();
    try {
      await run();
      laneLog(`ok   ${name} (${Date.now() - started} ms)`);
    } catch (error) {
      failures += 1;
      laneLog(`FAIL ${name}: ${error?.stack ?? error}`);
    }
  }

  try {
    for (let file = queue.shift(); file; file = queue.shift()) {
      const page = await context.newPage();
      try {
        const run = (await import(join(webDir, 'e2e', 'journeys', file))).default;
        await run({ page, context, base, journey, log: laneLog, media, work: laneWork, ff, webDir, standin });
      } catch (error) {
        failures += 1;
        laneLog(`FAIL ${file}: ${error?.stack ?? error}`);
      } finally {
        await page.close();
      }
    }
  } finally {
    await context.close();
    server.close();
    await standin.close();
  }
}

try {
  await Promise.all(Array.from({ length: laneCount }, (_, i) => runLane(i + 1)));
} finally {
  rmSync(work, { recursive: true, force: true });
}

if (failures > 0) {
  log(`${failures} journey(s) failed`);
  process.exit(1);
}
log('all journeys passed');
