// StrykerJS measuring the interleaving test: it mutates the editor's gate, the preview sessions, the
// commit points of the agents' multi-step roads, the stored commit and the read-back, and judges
// each mutant by what CI runs: the interleaving test with the CI seeds (test/interleave/ci-seeds.json,
// as CI plays them) and every unit test of CI's that reaches the mutated code. `npm run mutate`
// runs it in two stages (scripts/mutate.mjs: the unit tests first, then their survivors with the
// seeds as well); `npx stryker run` runs this configuration whole, in one stage. The score and the
// mutants that survive are in test/interleave/README.md.
//
// In the larger files only the parts that pass the gate or commit are mutated: each range is found
// by the name of the function (or method) that opens it, running to the line that closes it at the
// same indentation, so a range follows its code when the file changes around it.
import { existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, statSync, symlinkSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

/** `file:start-end` (lines) of the block that opens with the first line matching `opening`. */
function block(file, opening) {
  const lines = readFileSync(new URL(file, import.meta.url), 'utf8').split('\n');
  const start = lines.findIndex((line) => opening.test(line));
  if (start < 0) throw new Error(`${file}: nothing opens with ${opening}`);
  const indent = lines[start].match(/^ */)[0];
  const end = lines.findIndex((line, i) => i > start && line.startsWith(indent) && /^[})][);,]*$/.test(line.slice(indent.length)));
  if (end < 0) throw new Error(`${file}: ${opening} is never closed`);
  return `${file}:${start + 1}-${end + 1}`;
}

/** `file:line-line` of the first line matching `pattern`. */
function line(file, pattern) {
  const at = readFileSync(new URL(file, import.meta.url), 'utf8').split('\n').findIndex((l) => pattern.test(l));
  if (at < 0) throw new Error(`${file}: no line matches ${pattern}`);
  return `${file}:${at + 1}-${at + 1}`;
}

const AUTOMATION = 'src/editor/ai-editing/automation';
const WORKFLOW = 'src/editor/ai-editing/workflow';

export const MUTATED = [
  // The gate (its agents' side, the person's operations in flight, media coming in), the preview
  // sessions and what binds an agent's call to its project, whole.
  'src/editor/core/interaction.ts',
  'src/editor/core/operations-in-flight.ts',
  'src/editor/core/media-intakes.ts',
  'src/editor/core/preview-session.ts',
  'src/editor/core/preview-step.ts',
  `${AUTOMATION}/agent-gate.ts`,
  `${AUTOMATION}/agent-call.ts`,
  `${AUTOMATION}/call-arrival.ts`,
  'src/editor/media/intake.ts',
  // The engine's scheduler: the order it runs calls in, a write's binding to its caller's switches,
  // the running of a call with its road, the note of a write's arrival.
  `${AUTOMATION}/call-scheduler.ts`,
  `${AUTOMATION}/call-run.ts`,
  `${AUTOMATION}/write-binding.ts`,
  `${AUTOMATION}/arrival-note.ts`,
  // The one commit of an agent's change, and the person's writes held while it is stored.
  `${AUTOMATION}/call-store.ts`,
  'src/editor/core/held-writes.ts',
  // The roads' commit points: the project each is bound to, where it passes the gate and what it
  // commits there (their input checks and answers are other tests').
  block(`${AUTOMATION}/import-media.ts`, /^export async function importMedia\(/),
  block(`${AUTOMATION}/bgm.ts`, /^ {2}const laid = await call\.commitWhole\(/),
  line(`${AUTOMATION}/bridge.ts`, /^ {4}const active = editor\.project\.getActive\(\)\.metadata\.id;/),
  block(`${AUTOMATION}/bridge.ts`, /^ {4}const \{ timeline, captionTrackId \} = await call\.commitWhole\(/),
  `src/editor/ai-editing/cloud/cloud-record.ts`,
  line(`${AUTOMATION}/native-captions.ts`, /^ {2}call\.ensureOpen\('hearing the cut'\);/),
  block(`${AUTOMATION}/native-captions.ts`, /^ {4}await call\.commit\('the caption track/),
  line(`${WORKFLOW}/editing-workflow.ts`, /^ {2}call\.ensureOpen\('the rough cut'\);/),
  block(`${WORKFLOW}/editing-workflow.ts`, /^ {4}const applied = await call\.commit\(/),
  line(`${WORKFLOW}/cut-review.ts`, /^ {2}call\.ensureOpen\('the review'\);/),
  block(`${WORKFLOW}/cut-review.ts`, /^ {6}const result = await call\.commit\(/),
  // The switch's gate part: the wait, what it ends, giving the open project up, 退出项目's hold;
  // and the last saves it (and 退出项目) runs until nothing is unstored, whole.
  'src/editor/lifecycle/save-until-stored.ts',
  block('src/editor/lifecycle/project-switch.ts', /^ {2}private async commitOpenProject\(/),
  block('src/editor/lifecycle/project-switch.ts', /^ {2}private endGestures\(/),
  block('src/editor/lifecycle/project-switch.ts', /^ {2}private async switchAway</),
  block('src/editor/lifecycle/project-switch.ts', /^ {2}async leaveForExit\(/),
  block('src/editor/lifecycle/project-switch.ts', /^ {2}loadProject\(\{/),
  block('src/editor/lifecycle/project-switch.ts', /^ {2}private async openAgain\(/),
  // The read-back: a stored copy read and compared, whole, and the writes that read it back.
  'src/editor/storage/stored-copy.ts',
  block('src/editor/storage/opfs-adapter.ts', /^ {2}async set\(\{ key, value \}/),
  block('src/editor/storage/opfs-adapter.ts', /^ {2}async writeStream\(\{$/),
  block('src/editor/storage/opfs-adapter.ts', /^ {2}async storeFile\(/),
];

const WEB = dirname(fileURLToPath(import.meta.url));
const SOURCE = /\.(ts|tsx|mts|mjs|js)$/;

/** Every source file under `dir` (relative to the web app). */
function filesUnder(dir) {
  return readdirSync(join(WEB, dir), { withFileTypes: true }).flatMap((entry) => {
    const path = `${dir}/${entry.name}`;
    if (entry.isDirectory()) return ['generated', 'node_modules'].includes(entry.name) ? [] : filesUnder(path);
    return SOURCE.test(entry.name) ? [path] : [];
  });
}

/** The file an import of `specifier` from `from` names, if it is one of the app's (relative to the web app). */
function resolveImport(from, specifier) {
  const base = specifier.startsWith('@/') ? join(WEB, 'src', specifier.slice(2)) : specifier.startsWith('.') ? join(WEB, dirname(from), specifier) : null;
  if (!base) return null;
  for (const candidate of [base, ...['.ts', '.tsx', '.mjs', '.js'].map((e) => base + e), ...['index.ts', 'index.tsx'].map((i) => join(base, i))]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return relative(WEB, candidate);
  }
  return null;
}

const IMPORT = /(?:from\s+|import\s*\(\s*|import\s+|vi\.mock\(\s*)['"]([^'"]+)['"]/g;

/**
 * The unit tests of CI's (vitest's, as vitest.config.mts includes them) whose imports reach one of
 * the mutated files: what CI runs that can judge a mutant. Stryker runs, for each mutant, those of
 * them that cover it.
 */
function testsReaching(mutated) {
  const targets = new Set(mutated.map((m) => m.split(':')[0]));
  const files = [...filesUnder('src'), ...filesUnder('test')];
  const imports = new Map(files.map((f) => [f, [...readFileSync(join(WEB, f), 'utf8').matchAll(IMPORT)].map((m) => resolveImport(f, m[1])).filter(Boolean)]));
  const reaches = new Map();
  const reach = (file, seen = new Set()) => {
    if (reaches.has(file)) return reaches.get(file);
    if (seen.has(file)) return false;
    seen.add(file);
    const found = targets.has(file) || (imports.get(file) ?? []).some((next) => reach(next, seen));
    if (found || seen.size === 1) reaches.set(file, found);
    return found;
  };
  return files.filter((f) => /\.test\.(ts|tsx|js|mjs)$/.test(f) && (f.startsWith('test/') || f.startsWith('src/')) && reach(f)).sort();
}

/** The tests each mutant is judged by: the interleaving test (its CI seeds) and every unit test of CI's that reaches the mutated code. */
export const TEST_FILES = testsReaching(MUTATED);

/** The interleaving test: the seeds CI plays, in CI's world. */
export const INTERLEAVING_TEST = 'test/interleave/interleave.test.tsx';

/** The unit tests alone: every test of CI's that reaches the mutated code but the interleaving test. */
export const UNIT_TEST_FILES = TEST_FILES.filter((f) => f !== INTERLEAVING_TEST);

// Stryker copies the web app into a sandbox under .stryker-tmp; the tests of the engine's script
// read the desktop's method table beside the web app (../../desktop), which the sandbox reaches
// through this link. A run that cleans its temporary folder may take the link with it, so each run
// lays it again.
const TEMP_DIR = '.stryker-tmp';
export function linkDesktop() {
  const desktopLink = join(WEB, TEMP_DIR, 'desktop');
  mkdirSync(join(WEB, TEMP_DIR), { recursive: true });
  const linked = (() => { try { return lstatSync(desktopLink).isSymbolicLink(); } catch { return false; } })();
  if (!existsSync(desktopLink) && !linked) symlinkSync(join(WEB, '..', 'desktop'), desktopLink);
}
linkDesktop();

export default {
  testRunner: 'vitest',
  vitest: { configFile: 'vitest.config.mts', related: false },
  plugins: ['@stryker-mutator/vitest-runner'],
  mutate: MUTATED,
  testFiles: TEST_FILES,
  coverageAnalysis: 'perTest',
  // A mutant of a module-level constant (a notice's text, a list of methods) takes effect only when
  // its module loads, and the Vitest runner loads each module once per run: such a mutant cannot be
  // switched on, so it is left out of the count (the tests check those constants' values).
  ignoreStatic: true,
  // Other developers share the machine.
  concurrency: 3,
  // The seeds move a virtual clock; a mutant that loops runs far past this.
  timeoutMS: 20_000,
  dryRunTimeoutMinutes: 15,
  ignorePatterns: ['/src/base/wasm/generated/.include', '/out', '/.next', '/e2e', '/cache', '/public', 'reports', '.stryker-tmp'],
  tempDirName: TEMP_DIR,
  reporters: ['clear-text', 'progress', 'json'],
  jsonReporter: { fileName: 'reports/mutation/mutation.json' },
  thresholds: { high: 90, low: 80 },
};
