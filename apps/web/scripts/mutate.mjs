#!/usr/bin/env node
// Runs StrykerJS with stryker.config.mjs: the gate, the preview sessions and the agents' roads
// mutated, the interleaving test's CI seeds and the gate's tests judging each mutant.
//
//   npm run mutate [-- --concurrency 4] [-- --tests a.test.ts,b.test.ts] [-- --incremental]
//
// --concurrency: test runners side by side (at most 4: the machine is shared); --tests: judge by
// these test files only; --incremental: reuse reports/mutation/incremental.json for unchanged code.
// `npx stryker run` runs the same configuration as it is; this script adds the choice of test files
// and prints the score as the README gives it.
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

const config = (await import(pathToFileURL(join(web, 'stryker.config.mjs')).href)).default;
const concurrency = Math.min(4, Number(option('concurrency') ?? config.concurrency));
const tests = option('tests');
const options = {
  ...config,
  concurrency,
  ...(typeof tests === 'string' ? { testFiles: tests.split(',') } : {}),
  ...(option('incremental') ? { incremental: true, incrementalFile: 'reports/mutation/incremental.json' } : {}),
};

const core = dirname(createRequire(join(web, 'package.json')).resolve('@stryker-mutator/core/package.json'));
const { Stryker } = await import(pathToFileURL(join(core, 'dist/src/stryker.js')).href);
const started = Date.now();
const results = await new Stryker(options).runMutationTest();
const counts = {};
for (const r of results) counts[r.status] = (counts[r.status] ?? 0) + 1;
const killed = (counts.Killed ?? 0) + (counts.Timeout ?? 0);
const judged = killed + (counts.Survived ?? 0) + (counts.NoCoverage ?? 0);
console.log(`\n${results.length} mutants in ${Math.round((Date.now() - started) / 60000)} min: ${JSON.stringify(counts)}; killed ${killed} of ${judged} judged (${judged ? ((100 * killed) / judged).toFixed(1) : '-'}%)`);
