#!/usr/bin/env node
// Chooses the interleaving test's CI seeds by what they kill: plays a pool of seeds on the editor as
// it is (each seed timed as CI plays it, one vitest process on two cores) and on a copy of the
// editor with each deliberate regression of test/interleave/faults applied, then picks seeds
// greedily — most regressions not yet caught per second first, then a second seed for each
// regression caught once, then most caught per second — while they fit in the time budget, and
// writes them to test/interleave/ci-seeds.json, the one place CI and `npm run mutate` read them.
//
//   npm run choose-ci-seeds -- --pool 1-400 [--wide] [--budget 180] [--jobs 3] [--faults DIR]
//                              [--timing FILE] [--kills FILE] [--write]
//
// --pool: the seeds to choose from (default 1-200); --wide: the wide world (the choice records it);
// --budget: seconds CI may spend on the interleaving test on two cores, vitest's start included
// (default 180); --jobs: regressions played side by side (default 3: the machine is shared);
// --faults: the folder of regressions (default test/interleave/faults, one .patch each, a line
// saying what it breaks first); --timing/--kills: reuse a run's timings or kills (JSON written by
// an earlier run, in the work folder it prints); --write: write ci-seeds.json (else only print).
import { spawn, spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const TEST = 'test/interleave/interleave.test.tsx';
const SEEDS_FILE = join(web, 'test/interleave/ci-seeds.json');
const VITEST = join(dirname(createRequire(join(web, 'package.json')).resolve('vitest/package.json')), 'vitest.mjs');

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 && process.argv[at + 1] !== undefined && !process.argv[at + 1].startsWith('--') ? process.argv[at + 1] : fallback;
}
const flag = (name) => process.argv.includes(`--${name}`);

export function parseSeeds(text) {
  return text.split(',').flatMap((part) => {
    const [from, to] = part.split('-').map(Number);
    if (!Number.isInteger(from) || (to !== undefined && !Number.isInteger(to))) throw new Error(`not a seed or range: ${part}`);
    return to === undefined ? [from] : Array.from({ length: to - from + 1 }, (_, i) => from + i);
  });
}

/**
 * The greedy choice. `seeds`: [{ seed, seconds, kills: Set }] (seeds that keep every invariant on
 * the editor as it is), `overhead`: seconds CI spends beyond the seeds, `budget`: seconds in all.
 * Answers the seeds in the order chosen, with the time they take.
 */
export function chooseSeeds(seeds, { budget, overhead }) {
  const chosen = [];
  let spent = overhead;
  const caught = new Map();
  const fits = (s) => spent + s.seconds <= budget;
  const left = () => seeds.filter((s) => !chosen.includes(s) && fits(s));
  // Worth of a seed in each round: regressions no chosen seed catches; then those caught once; then all it catches.
  const rounds = [(s) => [...s.kills].filter((k) => !caught.has(k)).length, (s) => [...s.kills].filter((k) => caught.get(k) === 1).length, (s) => s.kills.size];
  for (const worth of rounds) {
    for (;;) {
      const best = left()
        .map((s) => ({ s, value: worth(s) / Math.max(s.seconds, 0.05) }))
        .filter((c) => c.value > 0)
        .sort((a, b) => b.value - a.value || a.s.seed - b.s.seed)[0];
      if (!best) break;
      chosen.push(best.s);
      spent += best.s.seconds;
      for (const k of best.s.kills) caught.set(k, (caught.get(k) ?? 0) + 1);
    }
  }
  // Time left over plays the quickest seeds not yet chosen: more of what the page does, if nothing more it kills.
  for (const s of left().sort((a, b) => a.seconds - b.seconds || a.seed - b.seed)) {
    if (!fits(s)) continue;
    chosen.push(s);
    spent += s.seconds;
  }
  return { chosen, seconds: spent };
}

/** One vitest process over `seeds` in `dir`: each seed's first broken invariant (null: none) and its seconds. */
function play(dir, seeds, { wide, pinned = false }) {
  const work = mkdtempSync(join(tmpdir(), 'choose-'));
  const report = join(work, 'found.jsonl');
  const json = join(work, 'vitest.json');
  const args = [VITEST, 'run', TEST, '--reporter=json', `--outputFile=${json}`];
  // CI plays the seeds in one vitest process; timed, it is held to two cores as CI's runner is.
  const [command, argv] = pinned && spawnSync('taskset', ['--version']).status === 0 ? ['taskset', ['-c', '0,1', process.execPath, ...args]] : [process.execPath, args];
  const env = { ...process.env, INTERLEAVE_SEEDS: seeds.join(','), INTERLEAVE_REPORT: report, INTERLEAVE_SHRINK: '0', INTERLEAVE_ALL: '0', INTERLEAVE_WORLD: wide ? 'wide' : 'narrow' };
  const started = Date.now();
  return new Promise((resolve) => {
    const child = spawn(command, argv, { cwd: dir, env, stdio: ['ignore', 'ignore', 'ignore'] });
    child.on('exit', () => {
      const wall = (Date.now() - started) / 1000;
      const found = existsSync(report) ? readFileSync(report, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)) : [];
      const keys = new Map(found.map((f) => [f.seed, f.key]));
      const tests = existsSync(json) ? JSON.parse(readFileSync(json, 'utf8')).testResults.flatMap((f) => f.assertionResults) : [];
      const seconds = new Map(tests.map((t) => [Number(/seed (\d+)/.exec(t.title)?.[1]), (t.duration ?? 0) / 1000]).filter(([s]) => Number.isInteger(s)));
      rmSync(work, { recursive: true, force: true });
      // A seed with no finding and no result crashed or timed out: it counts as failing.
      resolve({ wall, results: seeds.map((seed) => ({ seed, key: keys.has(seed) ? keys.get(seed) : seconds.has(seed) ? null : 'no-result', seconds: seconds.get(seed) ?? 0 })) });
    });
  });
}

/** A copy of the web app to break: its source and tests copied, its installed packages shared. */
function copyOfWeb() {
  const dir = mkdtempSync(join(tmpdir(), 'choose-web-'));
  for (const name of readdirSync(web)) {
    if (['.next', 'out', 'reports', '.stryker-tmp', 'cache'].includes(name)) continue;
    // The installed packages and the static files are read, never broken: shared.
    if (name === 'node_modules' || name === 'public') symlinkSync(join(web, name), join(dir, name));
    else cpSync(join(web, name), join(dir, name), { recursive: true });
  }
  return dir;
}

function applyPatch(dir, patch, reverse = false) {
  const done = spawnSync('git', ['apply', '-p1', ...(reverse ? ['-R'] : []), patch], { cwd: dir, encoding: 'utf8' });
  if (done.status !== 0) throw new Error(`${patch} does not apply${reverse ? ' in reverse' : ''}: ${done.stderr.trim()}`);
}

async function main() {
  const pool = parseSeeds(option('pool', '1-200'));
  const wide = flag('wide');
  const budget = Number(option('budget', '180'));
  const jobs = Math.max(1, Number(option('jobs', '3')));
  const faultsDir = resolve(web, option('faults', 'test/interleave/faults'));
  const work = mkdtempSync(join(tmpdir(), 'choose-ci-seeds-'));
  process.stderr.write(`work folder: ${work}\n`);

  // 1. The pool on the editor as it is, timed as CI plays it.
  const timingFile = option('timing', null);
  let timing;
  if (timingFile) timing = JSON.parse(readFileSync(timingFile, 'utf8'));
  else {
    process.stderr.write(`timing ${pool.length} seeds in one vitest process on two cores…\n`);
    const { wall, results } = await play(web, pool, { wide, pinned: true });
    timing = { wall, results };
    writeFileSync(join(work, 'timing.json'), JSON.stringify(timing));
  }
  const passing = timing.results.filter((r) => r.key === null);
  const overhead = Math.max(0, timing.wall - timing.results.reduce((sum, r) => sum + r.seconds, 0));
  process.stderr.write(`${passing.length} of ${pool.length} keep every invariant; vitest's own time ${overhead.toFixed(1)} s\n`);

  // 2. Each regression, on a copy of its own, over the seeds that pass.
  const patches = readdirSync(faultsDir).filter((f) => f.endsWith('.patch')).sort();
  const killsFile = option('kills', null);
  let kills;
  if (killsFile) kills = JSON.parse(readFileSync(killsFile, 'utf8'));
  else {
    kills = {};
    const queue = [...patches];
    const copies = Array.from({ length: Math.min(jobs, queue.length) }, copyOfWeb);
    await Promise.all(
      copies.map(async (dir) => {
        for (let patch = queue.shift(); patch; patch = queue.shift()) {
          const path = join(faultsDir, patch);
          applyPatch(dir, path);
          try {
            const { results } = await play(dir, passing.map((r) => r.seed), { wide });
            kills[patch.replace(/\.patch$/, '')] = results.filter((r) => r.key !== null).map((r) => ({ seed: r.seed, key: r.key }));
            process.stderr.write(`${patch}: caught by ${kills[patch.replace(/\.patch$/, '')].length} seed(s)\n`);
          } finally {
            applyPatch(dir, path, true);
          }
        }
      }),
    );
    for (const dir of copies) rmSync(dir, { recursive: true, force: true });
    writeFileSync(join(work, 'kills.json'), JSON.stringify(kills));
  }

  // 3. The choice.
  const seeds = passing.map((r) => ({ seed: r.seed, seconds: r.seconds, kills: new Set(Object.entries(kills).filter(([, found]) => found.some((f) => f.seed === r.seed)).map(([fault]) => fault)) }));
  const { chosen, seconds } = chooseSeeds(seeds, { budget, overhead });
  const byFault = Object.fromEntries(Object.keys(kills).sort().map((fault) => [fault, chosen.filter((s) => s.kills.has(fault)).map((s) => s.seed)]));
  const missed = Object.entries(kills).filter(([, found]) => found.length === 0).map(([fault]) => fault);
  const unplayed = Object.keys(byFault).filter((f) => byFault[f].length === 0 && !missed.includes(f));
  const commit = spawnSync('git', ['rev-parse', '--short', 'HEAD'], { cwd: web, encoding: 'utf8' }).stdout.trim();
  const choice = {
    world: wide ? 'wide' : 'narrow',
    seeds: chosen.map((s) => s.seed),
    chosen: { commit, pool: option('pool', '1-200'), budgetSeconds: budget, seconds: Math.round(seconds * 10) / 10, overheadSeconds: Math.round(overhead * 10) / 10 },
    kills: byFault,
    // Regressions no seed of the pool catches, and those only seeds past the budget catch.
    missed,
    pastBudget: unplayed,
  };
  console.log(JSON.stringify(choice, null, 2));
  if (flag('write')) {
    writeFileSync(SEEDS_FILE, `${JSON.stringify(choice, null, 2)}\n`);
    process.stderr.write(`wrote ${SEEDS_FILE}\n`);
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await main();
