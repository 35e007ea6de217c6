// StrykerJS measuring the interleaving test: it mutates the editor's gate, the preview sessions and
// the commit points of the agents' multi-step roads, and runs the interleaving test's CI seeds with
// the gate's own tests against each mutant. `npm run mutate` runs it (scripts/mutate.mjs); the
// score and the mutants that survive are in test/interleave/README.md.
//
// In the larger files only the parts that pass the gate or commit are mutated: each range is found
// by the name of the function (or method) that opens it, running to the line that closes it at the
// same indentation, so a range follows its code when the file changes around it.
import { readFileSync } from 'node:fs';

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
  // The gate and the preview sessions, whole.
  'src/editor/core/interaction.ts',
  'src/editor/core/preview-session.ts',
  'src/editor/core/preview-step.ts',
  `${AUTOMATION}/agent-gate.ts`,
  'src/editor/media/intake.ts',
  // The roads' commit points: the project each is bound to as it arrives, where it passes the gate
  // and what it commits there (their input checks and answers are other tests').
  block(`${AUTOMATION}/import-media.ts`, /^export async function addAtGate\(/),
  block(`${AUTOMATION}/import-media.ts`, /^export async function importMedia\(/),
  block(`${AUTOMATION}/import-media.ts`, /^ {4}add\(\) \{/),
  block(`${AUTOMATION}/import-media.ts`, /^ {4}async discard\(\) \{/),
  line(`${AUTOMATION}/bgm.ts`, /^ {2}const projectId = editor\.project\.getActive\(\)\.metadata\.id;/),
  block(`${AUTOMATION}/bgm.ts`, /^ {2}if \(pending\) \{/),
  block(`${AUTOMATION}/bgm.ts`, /^ {2}const laid = await editor\.interaction\.agentTurn/),
  line(`${AUTOMATION}/bridge.ts`, /^ {4}const active = editor\.project\.getActive\(\)\.metadata\.id;/),
  line(`${AUTOMATION}/bridge.ts`, /^ {4}await addAtGate\(editor, pending, active\);/),
  block(`${AUTOMATION}/bridge.ts`, /^ {4}const \{ timeline, captionTrackId \} = await editor\.interaction\.agentTurn/),
  line(`${AUTOMATION}/native-captions.ts`, /^ {2}const projectId = editor\.project\.getActiveOrNull\(\)/),
  block(`${AUTOMATION}/native-captions.ts`, /^ {4}await editor\.interaction\.agentTurn\(\{ projectId \}/),
  line(`${WORKFLOW}/editing-workflow.ts`, /^ {2}const projectId = editor\.project\.getActive\(\)\.metadata\.id;/),
  block(`${WORKFLOW}/editing-workflow.ts`, /^ {4}const applied = await editor\.interaction\.agentTurn/),
  line(`${WORKFLOW}/cut-review.ts`, /^ {2}const projectId = editor\.project\.getActiveOrNull\(\)/),
  block(`${WORKFLOW}/cut-review.ts`, /^ {6}const result = await editor\.interaction\.agentTurn/),
  // The switch's gate part: the wait, what it ends, giving the open project up.
  block('src/editor/lifecycle/project-switch.ts', /^ {2}private async commitOpenProject\(/),
  block('src/editor/lifecycle/project-switch.ts', /^ {2}private endGestures\(/),
  block('src/editor/lifecycle/project-switch.ts', /^ {2}private async switchAway</),
  block('src/editor/lifecycle/project-switch.ts', /^ {2}loadProject\(\{/),
  block('src/editor/lifecycle/project-switch.ts', /^ {2}private async openAgain\(/),
];

/** The tests each mutant is judged by: the interleaving test's CI seeds and the gate's own tests. */
export const TEST_FILES = [
  'test/interleave/interleave.test.tsx',
  'src/editor/core/interaction.test.ts',
  'src/editor/core/preview-session.test.ts',
  'test/core/gate-gestures.test.ts',
  'test/core/gate-fields.test.tsx',
];

export default {
  testRunner: 'vitest',
  vitest: { configFile: 'vitest.config.mts', related: false },
  plugins: ['@stryker-mutator/vitest-runner'],
  mutate: MUTATED,
  testFiles: TEST_FILES,
  coverageAnalysis: 'perTest',
  // Other developers share the machine.
  concurrency: 4,
  // The seeds move a virtual clock; a mutant that loops runs far past this.
  timeoutMS: 20_000,
  dryRunTimeoutMinutes: 15,
  ignorePatterns: ['/src/base/wasm/generated/.include', '/out', '/.next', '/e2e', '/cache', '/public', 'reports', '.stryker-tmp'],
  tempDirName: '.stryker-tmp',
  reporters: ['clear-text', 'progress', 'json'],
  jsonReporter: { fileName: 'reports/mutation/mutation.json' },
  thresholds: { high: 90, low: 80 },
};
