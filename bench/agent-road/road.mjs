// The agent's whole road over MCP, driven by the official MCP SDK: a folder of 60 s of footage to a
// rough cut (ai_editing_from_folder), the same workflow again over a copy of the folder (what a
// start costs the first run shows against the second), polish, the page's export, its validation
// and the export review loop, each timed and set against the footage's length; builds named with
// --vs run in turn in the same round, on the same folder, and their rough cuts and verdicts are
// compared.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
//     node bench/agent-road/road.mjs build/apps/desktop/zentu-desktop [--vs OTHER_BINARY ...] \
//       [--rounds 1] [--folder DIR] [--keep DIR] [--steps folder,again,polish,export,validate,review]
//       [--after-ready SECONDS]
//
// --after-ready has the agent make its first call that long after the page's bridge is ready (by
// default at once), as an agent that comes later than the app's start does.
import { spawn, execFileSync } from 'node:child_process';
import { appendFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { FOOTAGE_SECONDS, makeFootage } from './footage.mjs';
import { pageBreakdown, printBreakdown } from './breakdown.mjs';
import { compareOutcomes, outcomeOf } from './outcome.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const sdkDir = resolve(here, '../../tools/mcp-sdk-test');
if (!existsSync(join(sdkDir, 'node_modules', '@modelcontextprotocol'))) {
  execFileSync('npm', ['ci', '--no-audit', '--no-fund', '--silent'], { cwd: sdkDir, stdio: 'inherit' });
}
const sdkRequire = createRequire(join(sdkDir, 'package.json'));
const { Client } = await import(sdkRequire.resolve('@modelcontextprotocol/sdk/client/index.js'));
const { WebSocketClientTransport } = await import(sdkRequire.resolve('@modelcontextprotocol/sdk/client/websocket.js'));
globalThis.WebSocket ??= (await import(sdkRequire.resolve('ws'))).default;

export const GOAL = '剪成抖音探店口播短视频，前2秒要有结果和冲突';
const STEPS = ['folder', 'again', 'polish', 'export', 'validate', 'review'];
/** The steps of the road itself; `again` only measures the folder workflow a second time. */
const ROAD = STEPS.filter((s) => s !== 'again');
const START_LIMIT_MS = 120000;
const CALL_LIMIT_MS = 1800000;

function parseArgs(argv) {
  const args = { binaries: [], rounds: 1, folder: null, keep: null, steps: STEPS, afterReady: 0 };
  for (let i = 0; i < argv.length; i += 1) {
    const a = argv[i];
    if (a === '--vs') args.binaries.push(argv[++i]);
    else if (a === '--rounds') args.rounds = Number(argv[++i]);
    else if (a === '--folder') args.folder = argv[++i];
    else if (a === '--keep') args.keep = argv[++i];
    else if (a === '--steps') args.steps = argv[++i].split(',');
    else if (a === '--after-ready') args.afterReady = Number(argv[++i]);
    else args.binaries.unshift(a);
  }
  if (args.binaries.length === 0) throw new Error('usage: road.mjs BINARY [--vs OTHER_BINARY ...] [--rounds N] [--folder DIR] [--keep DIR] [--steps a,b] [--after-ready S]');
  for (const step of args.steps) if (!STEPS.includes(step)) throw new Error(`unknown step ${step}`);
  return args;
}

const freePort = () =>
  new Promise((ok) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });

/** A local server that keeps the page's measures posted by the probe (and appends them to `live`, when given, as they come). */
async function collector(live) {
  const measures = [];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      try {
        const posted = JSON.parse(body);
        measures.push(...posted);
        if (live) appendFileSync(live, posted.map((m) => `${JSON.stringify(m)}\n`).join(''));
      } catch {
        // a torn post is dropped
      }
      res.writeHead(204).end();
    });
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return { measures, port: server.address().port, close: () => server.close() };
}

async function httpJson(port, path) {
  const reply = await fetch(`http://127.0.0.1:${port}${path}`);
  return reply.json();
}

/** Starts the app with its own XDG folders and waits until the page's bridge is ready. */
async function startApp(binary, work, probePort) {
  const [httpPort, mcpPort] = [await freePort(), await freePort()];
  const probe = join(work, 'probe.js');
  writeFileSync(probe, readFileSync(join(here, 'probe.js'), 'utf8').replace('__PORT__', String(probePort)));
  const env = {
    ...process.env,
    XDG_DATA_HOME: join(work, 'data'),
    XDG_CACHE_HOME: join(work, 'cache'),
    XDG_CONFIG_HOME: join(work, 'config'),
    ZENTU_HTTP_PORT: String(httpPort),
    ZENTU_MCP_PORT: String(mcpPort),
    ZENTU_TEST_PAGE_SCRIPT: probe,
    LIBGL_ALWAYS_SOFTWARE: '1',
  };
  const proc = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (c) => (stderr = (stderr + c).slice(-20000)));
  const deadline = Date.now() + START_LIMIT_MS;
  for (;;) {
    if (proc.exitCode !== null) throw new Error(`the app ended with ${proc.exitCode}:\n${stderr}`);
    if (Date.now() > deadline) throw new Error(`the page's bridge was not ready:\n${stderr}`);
    try {
      const status = await httpJson(httpPort, '/api/bridge/status');
      if (status?.bridge?.frontend_status?.bridgeStatus === 'ready') break;
    } catch {
      // not listening yet
    }
    await new Promise((ok) => setTimeout(ok, 250));
  }
  const stop = () =>
    new Promise((ok) => {
      if (proc.exitCode !== null) return ok();
      proc.once('exit', ok);
      proc.kill('SIGTERM');
      setTimeout(() => proc.kill('SIGKILL'), 10000).unref();
    });
  return { httpPort, mcpPort, stop };
}

/** The bridge calls a long tool makes, from the queue's status polled beside it: method, start, end. */
function watchBridgeCalls(httpPort) {
  const calls = new Map();
  let running = true;
  const done = (async () => {
    while (running) {
      try {
        const status = await httpJson(httpPort, '/api/bridge/status');
        const now = Date.now();
        for (const call of status?.bridge?.pending ?? []) {
          const seen = calls.get(call.call_id) ?? { method: call.method, start: call.created_at_ms, end: now };
          seen.end = now;
          calls.set(call.call_id, seen);
        }
      } catch {
        // the next poll tries again
      }
      await new Promise((ok) => setTimeout(ok, 200));
    }
  })();
  return async () => {
    running = false;
    await done;
    return [...calls.values()].sort((a, b) => a.start - b.start);
  };
}

async function callTool(client, name, args) {
  const started = performance.now();
  const result = await client.callTool({ name, arguments: args }, undefined, {
    timeout: CALL_LIMIT_MS,
    resetTimeoutOnProgress: true,
    onprogress: () => {},
  });
  const seconds = (performance.now() - started) / 1000;
  const text = result.content?.[0]?.text ?? '';
  if (result.isError) return { seconds, error: text.slice(0, 2000) };
  let body = text;
  try {
    body = JSON.parse(text);
  } catch {
    // a plain text answer stays text
  }
  return { seconds, body };
}

/** One build's road on the folder: each step's seconds, its bridge calls and the page's measures. */
async function runRoad(binary, folder, copy, steps, keep, round, afterReady) {
  const work = mkdtempSync(join(tmpdir(), 'zentu-agent-road-'));
  const name = `${binary.replace(/[^A-Za-z0-9]+/g, '_').slice(-60)}-round${round}`;
  if (keep) mkdirSync(keep, { recursive: true });
  const page = await collector(keep ? join(keep, `${name}-measures.jsonl`) : null);
  const app = await startApp(binary, work, page.port);
  const client = new Client({ name: 'zentu-agent-road', version: '1.0.0' });
  const load = [loadavg()[0]];
  const out = { binary, seconds: {}, windows: {}, bridgeCalls: [], measures: page.measures, results: {} };
  try {
    await client.connect(new WebSocketClientTransport(new URL(`ws://127.0.0.1:${app.mcpPort}/mcp`)));
    if (afterReady > 0) await new Promise((ok) => setTimeout(ok, afterReady * 1000));
    const output = join(work, 'export.mp4');
    const plan = {
      folder: ['ai_editing_from_folder', { folder, goal: GOAL }],
      again: ['ai_editing_from_folder', { folder: copy, goal: GOAL }],
      polish: ['project_polish', {}],
      export: ['project_export', { output }],
      validate: ['export_validate', { file: output }],
      review: ['ai_export_review_loop', { goal: GOAL, output: join(work, 'final.mp4') }],
    };
    for (const step of steps) {
      const watch = step === 'folder' || step === 'again' ? watchBridgeCalls(app.httpPort) : null;
      const began = Date.now();
      const { seconds, body, error } = await callTool(client, ...plan[step]);
      out.windows[step] = [began, Date.now()];
      if (watch) out.bridgeCalls.push(...(await watch()));
      load.push(loadavg()[0]);
      process.stderr.write(`  ${step} ${seconds.toFixed(1)} s${error ? ` failed: ${error}` : ''}\n`);
      if (error) {
        out.failed = { step, seconds, error };
        break;
      }
      out.seconds[step] = seconds;
      out.results[step] = body;
    }
    await new Promise((ok) => setTimeout(ok, 1200)); // the probe's last post
    if (keep) writeFileSync(join(keep, `${name}.json`), JSON.stringify(out, null, 2));
  } finally {
    await client.close().catch(() => {});
    await app.stop();
    page.close();
    rmSync(work, { recursive: true, force: true });
  }
  out.load = [Math.min(...load), Math.max(...load)];
  return out;
}

/**
 * When the step's first picture was read (seconds from the step's call to the end of its first OCR
 * read), and the OCR workers started for it and before it (a warm-up's): what a fresh worker costs
 * the first analysis.
 */
function firstReadLine(measures, [from, to]) {
  const reads = measures.filter((m) => m.name === 'zentu-ai:ocr:read' && m.start >= from && m.start < to);
  const starts = (list) => (list.length ? `${list.map((m) => (m.duration / 1000).toFixed(1)).join(', ')} s` : 'none');
  const before = measures.filter((m) => m.name === 'zentu-ai:ocr:start' && m.start < from);
  const during = measures.filter((m) => m.name === 'zentu-ai:ocr:start' && m.start >= from && m.start < to);
  const first = reads.length ? (Math.min(...reads.map((m) => m.start + m.duration)) - from) / 1000 : null;
  return `first picture read ${first === null ? 'never' : `${first.toFixed(1)} s`} after the call; ` +
    `OCR worker starts before the call: ${starts(before)}; during it: ${starts(during)}`;
}

function printRun(run) {
  const total = (names) => names.filter((s) => s in run.seconds).reduce((sum, s) => sum + run.seconds[s], 0);
  const row = (label, seconds) => console.log(`  ${label.padEnd(34)} ${seconds.toFixed(1).padStart(7)} s  ${(seconds / FOOTAGE_SECONDS).toFixed(2)}x footage`);
  console.log(`${run.binary} (load ${run.load[0].toFixed(1)}–${run.load[1].toFixed(1)} on ${cpus().length} cores)`);
  for (const [step, seconds] of Object.entries(run.seconds)) row(step, seconds);
  if (run.failed) console.log(`  ${run.failed.step} FAILED after ${run.failed.seconds.toFixed(1)} s: ${run.failed.error.slice(0, 300)}`);
  if (['folder', 'polish', 'export', 'validate'].every((s) => s in run.seconds)) row('to a validated export', total(['folder', 'polish', 'export', 'validate']));
  if (ROAD.every((s) => s in run.seconds)) row('to a reviewed export', total(ROAD));
  if ('folder' in run.seconds && 'again' in run.seconds)
    console.log(`  first folder workflow / second: ${(run.seconds.folder / run.seconds.again).toFixed(2)}`);
  if (run.bridgeCalls.length) {
    console.log('  folder workflow by bridge call:');
    for (const call of run.bridgeCalls) console.log(`    ${call.method.padEnd(30)} ${((call.end - call.start) / 1000).toFixed(1).padStart(7)} s`);
  }
  // The two folder workflows' timings apart, so that what the first pays shows beside the second.
  const within = ([from, to]) => run.measures.filter((m) => m.start >= from && m.start < to);
  const folders = ['folder', 'again'].filter((s) => run.windows?.[s]);
  for (const step of folders) console.log(`  ${step}: ${firstReadLine(run.measures, run.windows[step])}`);
  if (folders.length < 2) return printBreakdown(pageBreakdown(run.measures));
  for (const step of folders) {
    console.log(`  ${step}:`);
    printBreakdown(pageBreakdown(within(run.windows[step])));
  }
}

const args = parseArgs(process.argv.slice(2));
if (!process.env.DISPLAY) throw new Error('run me under xvfb-run with a session bus (see the file head)');
const folderRoot = args.folder ?? mkdtempSync(join(tmpdir(), 'zentu-agent-road-footage-'));
const folder = join(folderRoot, '探店素材');
if (!existsSync(join(folder, '06-配乐.m4a'))) makeFootage(folder);
// The same footage in another folder: the second run finds no analysis kept for its paths.
const copy = join(folderRoot, '探店素材-副本');
if (!existsSync(join(copy, '06-配乐.m4a'))) cpSync(folder, copy, { recursive: true });
console.log(`footage: ${folder} (${FOOTAGE_SECONDS} s of clips, a picture and music); goal: ${GOAL}`);
if (args.afterReady > 0) console.log(`the agent's first call comes ${args.afterReady} s after the page's bridge is ready`);
const runs = [];
for (let round = 1; round <= args.rounds; round += 1) {
  for (const binary of args.binaries) {
    console.log(`\nround ${round}:`);
    const run = await runRoad(resolve(binary), folder, copy, args.steps, args.keep, round, args.afterReady);
    printRun(run);
    runs.push(run);
  }
}
if (args.binaries.length > 1) {
  console.log('\nratios to the first build, per round:');
  for (let r = 0; r < args.rounds; r += 1) {
    const set = runs.slice(r * args.binaries.length, (r + 1) * args.binaries.length);
    for (const run of set.slice(1)) {
      const parts = Object.keys(set[0].seconds).map((s) => `${s} ${(set[0].seconds[s] / run.seconds[s]).toFixed(2)}`);
      console.log(`  round ${r + 1}, first / ${run.binary}: ${parts.join(', ')}`);
    }
  }
  console.log('\nrough cut and verdicts against the first build:');
  const first = outcomeOf(runs[0]);
  for (const run of runs.slice(1)) console.log(`  ${run.binary}: ${compareOutcomes(first, outcomeOf(run)).join('; ') || 'the same'}`);
}
if (!args.folder) rmSync(folderRoot, { recursive: true, force: true });
