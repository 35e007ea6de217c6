#!/usr/bin/env node
// Runs StrykerJS with stryker.config.mjs in two stages that make the score of one whole run: the
// gate, the preview sessions, the agents' roads' commit points, the stored commit and the read-back
// mutated, each mutant judged by what CI runs — the interleaving test with CI's seeds in CI's world
// (test/interleave/ci-seeds.json, the one place CI reads them) and every unit test of CI's that
// reaches the mutated code.
//
//   npm run mutate [-- --concurrency N] [-- --stage 1|2] [-- --mutate FILE[:LINES],...] [-- --sample N[:SEED]]
//
// Stage 1 judges every mutant by the unit tests alone. Stage 2 judges only what stage 1 left alive
// (survived or reached by no unit test), each mutant named by its own range, by the same unit tests
// and the interleaving test with CI's seeds. A mutant stage 1 kills is killed by the whole run too
// (its killing tests are part of it), and stage 2 judges every other one by the whole run's tests,
// so the two make the whole run's score; the seeds, the slow part, run only where the unit tests
// did not already decide.
//
// --concurrency: test runners side by side (at most one fewer than the machine's cores). --stage 1: stage 1
// only, kept in reports/mutation/stage-1.json. --stage 2: stage 2 only, over the kept stage 1 (it
// refuses one made on other code or other unit tests): after a new choice of CI's seeds, stage 1
// still holds, and `npm run mutate -- --stage 2` gives the new score. --mutate: only these ranges
// (a rerun of what changed; its score is of those ranges only).
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { availableParallelism } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
process.chdir(web);

function option(name) {
  const at = process.argv.indexOf(`--${name}`);
  if (at < 0) return undefined;
  const next = process.argv[at + 1];
  return next === undefined || next.startsWith('--') ? true : next;
}

// CI's seeds, in CI's world: the interleaving test reads them from ci-seeds.json when nothing overrides them.
const ci = JSON.parse(readFileSync(join(web, 'test/interleave/ci-seeds.json'), 'utf8'));
if (process.env.INTERLEAVE_SEEDS) console.warn(`INTERLEAVE_SEEDS is ignored: the mutation run plays CI's seeds (${ci.seeds.length}).`);
delete process.env.INTERLEAVE_SEEDS;
delete process.env.INTERLEAVE_REPORT;
delete process.env.INTERLEAVE_ALL;
process.env.INTERLEAVE_WORLD = ci.world;

const configModule = await import(pathToFileURL(join(web, 'stryker.config.mjs')).href);
const config = configModule.default;
const { UNIT_TEST_FILES, TEST_FILES, linkDesktop } = configModule;
const concurrency = Math.max(1, Math.min(availableParallelism() - 1, Number(option('concurrency') ?? config.concurrency)));
const only = option('mutate');
let mutate = typeof only === 'string' ? only.split(',') : config.mutate;
const stage = option('stage');
if (stage !== undefined && stage !== '1' && stage !== '2') throw new Error('--stage is 1 or 2');

const REPORTS = join(web, 'reports/mutation');
const STAGE_1 = join(REPORTS, 'stage-1.json');
mkdirSync(REPORTS, { recursive: true });

const core = dirname(createRequire(join(web, 'package.json')).resolve('@stryker-mutator/core/package.json'));
const { Stryker } = await import(pathToFileURL(join(core, 'dist/src/stryker.js')).href);

/** Every mutant the ranges hold, as Stryker's instrumenter finds them (lines and columns from 0). */
async function mutantsOf(ranges) {
  const instrumenterDir = dirname(createRequire(join(core, 'package.json')).resolve('@stryker-mutator/instrumenter/package.json'));
  const { Instrumenter } = await import(pathToFileURL(join(instrumenterDir, 'dist/src/index.js')).href);
  const byFile = new Map();
  for (const range of ranges) {
    const [file, lines] = range.split(':');
    if (!lines) byFile.set(file, true);
    else if (byFile.get(file) !== true) {
      const [from, to] = lines.split('-').map(Number);
      byFile.set(file, [...(byFile.get(file) ?? []), { start: { line: from - 1, column: 0 }, end: { line: to - 1, column: Number.MAX_SAFE_INTEGER } }]);
    }
  }
  const quiet = { debug() {}, info() {}, trace() {}, warn: console.warn, error: console.error, isDebugEnabled: () => false, isTraceEnabled: () => false };
  const files = [...byFile].map(([file, ranged]) => ({ name: join(web, file), mutate: ranged, content: readFileSync(join(web, file), 'utf8') }));
  return (await new Instrumenter(quiet).instrument(files, { plugins: null, excludedMutations: [], ignorers: [] })).mutants;
}

/** A seeded draw of `n` of them (mulberry32, the same draw for the same seed and code). */
function draw(all, n, seed) {
  let state = seed >>> 0;
  const random = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const order = [...all];
  for (let i = order.length - 1; i > 0; i -= 1) {
    const j = Math.floor(random() * (i + 1));
    [order[i], order[j]] = [order[j], order[i]];
  }
  return order.slice(0, Math.min(n, order.length));
}


/** What stage 1's verdicts rest on: the mutated files, the ranges asked for and the unit tests, as they are now. */
function ground() {
  const hash = createHash('sha256');
  for (const file of [...new Set(mutate.map((m) => m.split(':')[0]))].sort()) hash.update(`${file}\0${readFileSync(join(web, file))}\0`);
  hash.update(`${mutate.join(',')}\0`);
  for (const file of UNIT_TEST_FILES) hash.update(`${file}\0${readFileSync(join(web, file))}\0`);
  return hash.digest('hex');
}

/** A mutant as both stages name it: Stryker answers its place as its reports do, lines and columns from 1. */
function mutantOf(result) {
  const { start, end } = result.location;
  return {
    file: relative(web, result.fileName),
    start: { line: start.line, column: start.column },
    end: { line: end.line, column: end.column },
    mutatorName: result.mutatorName,
    replacement: result.replacement,
    status: result.status,
    killedBy: result.killedByTests?.[0]?.name,
  };
}
const keyOf = (m) => `${m.file}:${m.start.line}:${m.start.column}-${m.end.line}:${m.end.column} ${m.mutatorName} ${m.replacement}`;
/** The mutate range that holds exactly this mutant: Stryker reads a range's lines from 1 and its columns from 0. */
const rangeOf = (m) => `${m.file}:${m.start.line}:${m.start.column - 1}-${m.end.line}:${m.end.column - 1}`;
const alive = (m) => m.status === 'Survived' || m.status === 'NoCoverage';
const isKilled = (m) => m.status === 'Killed' || m.status === 'Timeout';
const minutes = (ms) => `${(ms / 60000).toFixed(1)} min`;

async function run(label, given) {
  linkDesktop();
  // Stryker writes into the options it is given: each stage gets a copy of its own.
  const options = JSON.parse(JSON.stringify(given));
  const started = Date.now();
  console.log(`\n${label}: ${options.mutate.length} range(s), ${options.testFiles.length} test files, ${options.concurrency} runner(s)`);
  const results = (await new Stryker(options).runMutationTest()).map(mutantOf);
  const ms = Date.now() - started;
  console.log(`${label}: ${results.length} mutants in ${minutes(ms)}: ${JSON.stringify(count(results))}`);
  return { results, ms };
}

function count(results) {
  const counts = {};
  for (const r of results) counts[r.status] = (counts[r.status] ?? 0) + 1;
  return counts;
}

// The draw: its mutants named as both stages name them (lines and columns from 1).
let drawn = null;
const sampleOption = option('sample');
if (sampleOption !== undefined) {
  const [n, seed = 1] = String(sampleOption).split(':').map(Number);
  if (!Number.isInteger(n) || n < 1 || !Number.isInteger(seed)) throw new Error('--sample is N or N:SEED');
  const all = await mutantsOf(mutate);
  const picked = draw(all, n, seed).map((m) => ({
    file: relative(web, m.fileName),
    start: { line: m.location.start.line + 1, column: m.location.start.column + 1 },
    end: { line: m.location.end.line + 1, column: m.location.end.column + 1 },
    mutatorName: m.mutatorName,
    replacement: m.replacement,
  }));
  drawn = { n: picked.length, of: all.length, seed, keys: new Set(picked.map((m) => keyOf(m))) };
  mutate = picked.map(rangeOf);
  // The ignorer that leaves out what lies within a drawn mutant reads their places from here.
  const places = join(REPORTS, 'draw.json');
  writeFileSync(places, JSON.stringify(picked.map((m) => ({ file: m.file, start: { line: m.start.line, column: m.start.column - 1 }, end: { line: m.end.line, column: m.end.column - 1 } }))));
  process.env.MUTATE_DRAW = places;
  console.log(`A draw of ${picked.length} of the ${all.length} mutants (seed ${seed}).`);
}
// In a draw, only the drawn mutants count: those nested in them were judged only as they came.
const counted = (m) => !drawn || drawn.keys.has(keyOf(m));

const base = drawn ? { ...config, concurrency, plugins: [...config.plugins, './scripts/mutate-draw.mjs'], ignorers: ['draw'] } : { ...config, concurrency };

let first;
if (stage !== '2') {
  // Taken before the run: what the sandbox was copied from.
  const on = ground();
  const { results, ms } = await run('Stage 1 (the unit tests)', {
    ...base,
    mutate,
    testFiles: UNIT_TEST_FILES,
    jsonReporter: { fileName: 'reports/mutation/stage-1-report.json' },
  });
  first = { ground: on, ms, results };
  writeFileSync(STAGE_1, `${JSON.stringify(first)}\n`);
  if (stage === '1') {
    report([{ label: 'stage 1', ms }], results.filter(counted));
    process.exit(0);
  }
} else {
  try {
    first = JSON.parse(readFileSync(STAGE_1, 'utf8'));
  } catch {
    throw new Error(`no stage 1 kept in ${relative(web, STAGE_1)}: run \`npm run mutate\``);
  }
  if (first.ground !== ground()) throw new Error('stage 1 was run on other code, other ranges or other unit tests: run `npm run mutate`');
}

if (drawn) {
  const found = new Set(first.results.map(keyOf));
  const lost = [...drawn.keys].filter((k) => !found.has(k));
  if (lost.length > 0) console.warn(`${lost.length} drawn mutant(s) not found by Stryker: ${lost.slice(0, 5).join('; ')}`);
}
const left = first.results.filter((m) => counted(m) && alive(m));
let second = { results: [], ms: 0 };
if (left.length > 0) {
  second = await run(`Stage 2 (the unit tests and ${ci.seeds.length} CI seeds, ${ci.world} world)`, {
    ...base,
    mutate: [...new Set(left.map(rangeOf))],
    testFiles: TEST_FILES,
    jsonReporter: { fileName: 'reports/mutation/stage-2-report.json' },
  });
}

// A range can hold mutants nested in the one it names (a block holds its statements): those stage 1
// judged keep its verdict; the ones it left alive take stage 2's.
const judgedAgain = new Map(second.results.map((m) => [keyOf(m), m]));
const combined = first.results.filter(counted).map((m) => (alive(m) ? (judgedAgain.get(keyOf(m)) ?? { ...m, status: 'NotJudgedAgain' }) : m));
writeFileSync(join(REPORTS, 'mutation.json'), `${JSON.stringify({ seeds: ci.seeds, world: ci.world, draw: drawn && { n: drawn.n, of: drawn.of, seed: drawn.seed }, results: combined })}\n`);
report(
  [
    { label: 'stage 1', ms: first.ms },
    { label: 'stage 2', ms: second.ms },
  ],
  combined,
);
if (combined.some((m) => m.status === 'NotJudgedAgain')) {
  console.error('Some mutants stage 1 left alive were not found again in stage 2 (marked NotJudgedAgain): the score is not the whole run\'s.');
  process.exit(1);
}

/** The score (killed, timeouts among them, of those judged: left out are the static and disabled ones) and every survivor by file and line. */
function report(stages, results) {
  const counts = count(results);
  const killed = results.filter(isKilled).length;
  const judged = killed + results.filter((m) => alive(m) || m.status === 'NotJudgedAgain').length;
  console.log(`\n${stages.map((s) => `${s.label} ${minutes(s.ms)}`).join(', ')}; ${results.length} mutants: ${JSON.stringify(counts)}`);
  console.log(`killed ${killed} of ${judged} judged (${judged ? ((100 * killed) / judged).toFixed(1) : '-'}%)`);
  if (drawn && judged > 0) {
    // Wilson's interval: the whole run's score lies within it 19 times in 20.
    const z = 1.96;
    const p = killed / judged;
    const centre = (p + (z * z) / (2 * judged)) / (1 + (z * z) / judged);
    const half = (z * Math.sqrt((p * (1 - p)) / judged + (z * z) / (4 * judged * judged))) / (1 + (z * z) / judged);
    console.log(`a draw of ${drawn.n} of ${drawn.of} mutants (seed ${drawn.seed}): the whole run's score is ${(100 * (centre - half)).toFixed(1)}–${(100 * (centre + half)).toFixed(1)}% (95 %)`);
  }
  const byFile = new Map();
  for (const m of results) {
    const row = byFile.get(m.file) ?? { killed: 0, survived: 0, unreached: 0, left: 0 };
    if (isKilled(m)) row.killed += 1;
    else if (m.status === 'Survived' || m.status === 'NotJudgedAgain') row.survived += 1;
    else if (m.status === 'NoCoverage') row.unreached += 1;
    else row.left += 1;
    byFile.set(m.file, row);
  }
  console.log('\n| file | killed | survived | not reached | left out |\n|---|---|---|---|---|');
  for (const [file, r] of [...byFile].sort()) console.log(`| \`${file.replace('src/editor/', '')}\` | ${r.killed} | ${r.survived} | ${r.unreached} | ${r.left} |`);
  // Every survivor by file, line and column (from 1, as an editor shows them).
  console.log('');
  for (const m of results.filter((r) => !isKilled(r) && (alive(r) || r.status === 'NotJudgedAgain'))) {
    console.log(`  ${m.file}:${m.start.line}:${m.start.column} ${m.mutatorName}${m.replacement ? ` → ${JSON.stringify(m.replacement).slice(0, 70)}` : ''}${m.status === 'NoCoverage' ? ' (not reached)' : ''}`);
  }
}
