#!/usr/bin/env node
// Plays many seeds of the interleaving test (test/interleave) and, for each invariant they break,
// shrinks the first failing seeds to their shortest schedules and prints them.
//
//   npm run interleave -- --seeds 1-5000 [--jobs 4] [--shrink 2] [--json out.json] [--all] [--wide]
//
// --seeds: ranges and single seeds, comma-separated (default 1-200); --jobs: vitest processes side
// by side (default half the cores); --shrink: seeds shrunk per broken invariant (default 1; 0: none);
// --all: each seed plays on past its first broken invariant, and is listed under every one it breaks;
// --wide: the wide world (two callers, a failing store, the review, importSrt, steady typing, …).
import { spawn } from 'node:child_process';
import { createWriteStream, mkdtempSync, readFileSync, existsSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { availableParallelism, tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const TEST = 'test/interleave/interleave.test.tsx';
// Vitest as Node resolves it from here (the install may sit above apps/web).
const VITEST = join(dirname(createRequire(join(web, 'package.json')).resolve('vitest/package.json')), 'vitest.mjs');

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 && process.argv[at + 1] !== undefined ? process.argv[at + 1] : fallback;
}

function parseSeeds(text) {
  return text.split(',').flatMap((part) => {
    const [from, to] = part.split('-').map(Number);
    if (!Number.isInteger(from) || (to !== undefined && !Number.isInteger(to))) throw new Error(`not a seed or range: ${part}`);
    return to === undefined ? [from] : Array.from({ length: to - from + 1 }, (_, i) => from + i);
  });
}

const seeds = parseSeeds(option('seeds', '1-200'));
const jobs = Math.max(1, Number(option('jobs', Math.max(1, Math.floor(availableParallelism() / 2)))));
const perKey = Number(option('shrink', '1'));
const jsonOut = option('json', null);
const all = process.argv.includes('--all');
const wide = process.argv.includes('--wide');
const work = mkdtempSync(join(tmpdir(), 'interleave-'));

const children = new Set();
// Stopping the command stops the vitest processes it started.
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    for (const child of children) child.kill(signal);
    process.exit(130);
  });
}

/** One vitest process over `list`, its findings appended to `report`. */
function vitest(list, report, shrink) {
  return new Promise((resolve) => {
    const log = createWriteStream(report.replace(/\.jsonl$/, '.log'));
    const child = spawn(process.execPath, [VITEST, 'run', TEST], {
      cwd: web,
      env: { ...process.env, INTERLEAVE_SEEDS: list.join(','), INTERLEAVE_REPORT: report, INTERLEAVE_SHRINK: shrink ? '1' : '0', INTERLEAVE_ALL: all && !shrink ? '1' : '0', INTERLEAVE_WORLD: wide ? 'wide' : 'narrow' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    children.add(child);
    child.stdout.pipe(log);
    child.stderr.pipe(log);
    child.on('exit', () => {
      children.delete(child);
      resolve();
    });
  });
}

const read = (file) => (existsSync(file) ? readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map((line) => JSON.parse(line)) : []);

async function inParallel(list, shrink, name) {
  const chunks = Array.from({ length: Math.min(jobs, list.length) }, (_, j) => list.filter((_, i) => i % jobs === j));
  const reports = chunks.map((_, j) => join(work, `${name}-${j}.jsonl`));
  await Promise.all(chunks.map((chunk, j) => vitest(chunk, reports[j], shrink)));
  return reports.flatMap(read);
}

const started = Date.now();
process.stderr.write(`playing ${seeds.length} seeds in ${jobs} process(es)…\n`);
const found = await inParallel(seeds, false, 'play');
const failing = found.filter((f) => f.key);
const byKey = new Map();
for (const f of failing.sort((a, b) => a.seed - b.seed)) for (const key of f.keys ?? [f.key]) byKey.set(key, [...(byKey.get(key) ?? []), f]);

const toShrink = [...byKey.values()].flatMap((list) => list.slice(0, perKey).map((f) => f.seed));
let shrunk = [];
if (toShrink.length > 0 && perKey > 0) {
  process.stderr.write(`shrinking ${toShrink.length} seed(s)…\n`);
  shrunk = await inParallel(toShrink, true, 'shrink');
}

console.log(`${seeds.length} seeds: ${seeds.length - failing.length} kept every invariant, ${failing.length} broke one (${Math.round((Date.now() - started) / 1000)} s)`);
const missing = seeds.filter((s) => !found.some((f) => f.seed === s));
if (missing.length > 0) console.log(`no answer for ${missing.length} seed(s) (a run that crashed or timed out; vitest's output is in ${work}): ${missing.slice(0, 20).join(', ')}`);
for (const [key, list] of byKey) {
  console.log(`\n${key}: ${list.length} seed(s): ${list.slice(0, 30).map((f) => f.seed).join(', ')}${list.length > 30 ? ', …' : ''}`);
  for (const s of shrunk.filter((f) => list.some((l) => l.seed === f.seed))) {
    console.log(`  seed ${s.seed} (${s.steps} steps, shortest ${s.shortest.length}): ${s.violation}`);
    for (const line of s.shortest) console.log(`    ${line}`);
  }
}
if (jsonOut) writeFileSync(jsonOut, JSON.stringify({ seeds: seeds.length, failing, shrunk }, null, 2));
process.exitCode = failing.length > 0 ? 1 : 0;
