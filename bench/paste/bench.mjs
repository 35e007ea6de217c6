// Paste benchmark: n cues on one text track, all copied and pasted right after the last one, for
// n = 1,000 and 10,000 — the copy and the whole paste as Ctrl+C and Ctrl+V run them, and the track
// placement of the n pieces alone. With --vs, the same entry is bundled against another checkout's
// apps/web and the two are run alternately, one fresh process per run; medians and ratios are printed.
//
// usage (from the repository root, after `npm run build:wasm` in apps/web):
//   node bench/paste/bench.mjs [--vs OTHER/apps/web] [--runs 5] [--sizes 1000,10000]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const webDir = resolve(here, '../../apps/web');
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
};
const runs = Number(option('--runs', '5'));
const sizes = option('--sizes', '1000,10000');
const other = option('--vs', null);
const require = createRequire(join(webDir, 'package.json'));
const { build } = await import(require.resolve('vite'));
const wasm = join(webDir, 'src/base/wasm/generated/vistrel.wasm');
const out = mkdtempSync(join(tmpdir(), 'zentu-bench-paste-'));

async function bundle(name, web) {
  await build({
    configFile: false,
    logLevel: 'error',
    resolve: { alias: { '@': join(resolve(web), 'src') } },
    ssr: { noExternal: true },
    // As the page is built: records are not deep-frozen.
    define: { 'process.env.NODE_ENV': JSON.stringify('production') },
    build: { ssr: join(here, 'paste.ts'), outDir: join(out, name), emptyOutDir: true, rollupOptions: { output: { entryFileNames: 'paste.mjs' } } },
  });
  return join(out, name, 'paste.mjs');
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

try {
  const builds = [['this', await bundle('this', webDir)]];
  if (other) builds.push(['vs', await bundle('vs', other)]);
  const times = Object.fromEntries(builds.map(([name]) => [name, {}]));
  for (let run = 0; run < runs; run++) {
    for (const [name, script] of run % 2 ? [...builds].reverse() : builds) {
      const result = JSON.parse(execFileSync(process.execPath, [script, wasm, sizes, '1'], { encoding: 'utf8' }));
      for (const [n, [figures]] of Object.entries(result)) {
        times[name][n] ??= {};
        for (const [key, ms] of Object.entries(figures)) (times[name][n][key] ??= []).push(ms);
      }
    }
  }
  console.log(`paste of n cues after the last one, medians of ${runs} runs (ms)`);
  for (const n of sizes.split(',')) {
    for (const [key, label] of [['copyMs', 'copy'], ['pasteMs', 'paste'], ['placeMs', 'placement']]) {
      const mine = median(times.this[n][key]);
      const row = [`n=${n}`.padEnd(8), label.padEnd(10), `this ${mine.toFixed(1)}`.padEnd(16)];
      if (other) {
        const theirs = median(times.vs[n][key]);
        row.push(`vs ${theirs.toFixed(1)}`.padEnd(14), `ratio ${(mine / theirs).toFixed(3)}`);
      }
      console.log(row.join(' '));
    }
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
