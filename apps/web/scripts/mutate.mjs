#!/usr/bin/env node
// Runs StrykerJS with stryker.config.mjs: the gate, the preview sessions, the agents' roads' commit
// points, the stored commit and the read-back mutated, each mutant judged by what CI runs — the
// interleaving test with CI's seeds in CI's world (test/interleave/ci-seeds.json, the one place CI
// reads them) and every unit test of CI's that reaches the mutated code.
//
//   npm run mutate [-- --concurrency 4] [-- --incremental] [-- --mutate FILE[:LINES]]
//
// --concurrency: test runners side by side (at most 4: the machine is shared); --incremental: reuse
// reports/mutation/incremental.json for unchanged code; --mutate: only these ranges (a rerun of
// what changed; its score is of those ranges only). `npx stryker run` runs the same configuration.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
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
process.env.INTERLEAVE_WORLD = ci.world;

const config = (await import(pathToFileURL(join(web, 'stryker.config.mjs')).href)).default;
const concurrency = Math.min(4, Number(option('concurrency') ?? config.concurrency));
const only = option('mutate');
const options = {
  ...config,
  concurrency,
  ...(typeof only === 'string' ? { mutate: only.split(',') } : {}),
  ...(option('incremental') ? { incremental: true, incrementalFile: 'reports/mutation/incremental.json' } : {}),
};

const core = dirname(createRequire(join(web, 'package.json')).resolve('@stryker-mutator/core/package.json'));
const { Stryker } = await import(pathToFileURL(join(core, 'dist/src/stryker.js')).href);
const started = Date.now();
console.log(`${ci.seeds.length} CI seeds (${ci.world} world), ${config.testFiles.length} test files`);
const results = await new Stryker(options).runMutationTest();
const counts = {};
for (const r of results) counts[r.status] = (counts[r.status] ?? 0) + 1;
const killed = (counts.Killed ?? 0) + (counts.Timeout ?? 0);
const judged = killed + (counts.Survived ?? 0) + (counts.NoCoverage ?? 0);
console.log(`\n${results.length} mutants in ${Math.round((Date.now() - started) / 60000)} min: ${JSON.stringify(counts)}; killed ${killed} of ${judged} judged (${judged ? ((100 * killed) / judged).toFixed(1) : '-'}%)`);
// Every survivor by file and line, as the README lists them.
for (const r of results.filter((m) => m.status === 'Survived' || m.status === 'NoCoverage')) {
  console.log(`  ${r.fileName.replace(`${web}/`, '')}:${r.location.start.line} ${r.mutatorName}${r.replacement ? ` → ${JSON.stringify(r.replacement).slice(0, 60)}` : ''}${r.status === 'NoCoverage' ? ' (not reached)' : ''}`);
}
