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
  const end = lines.findIndex((line, i) => i > start && /^\}[);,]*$/.test(line.slice(indent.length)) && line.startsWith(`${indent}}`));
  if (end < 0) throw new Error(`${file}: ${opening} is never closed`);
  return `${file}:${start + 1}-${end + 1}`;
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
  // The roads' commit points: where each passes the gate and what it commits there.
  block(`${AUTOMATION}/import-media.ts`, /^export async function addAtGate\(/),
  block(`${AUTOMATION}/import-media.ts`, /^export async function importMedia\(/),
  block(`${AUTOMATION}/import-media.ts`, /^ {4}add\(\) \{/),
  block(`${AUTOMATION}/import-media.ts`, /^ {4}async discard\(\) \{/),
  block(`${AUTOMATION}/bgm.ts`, /^export async function applyBgm\(/),
  block(`${AUTOMATION}/bridge.ts`, /^ {2}const applyProject = async/),
  block(`${AUTOMATION}/bridge.ts`, /^ {2}const createProject = async/),
  block(`${AUTOMATION}/bridge.ts`, /^ {2}const openProject = async/),
  block(`${AUTOMATION}/native-captions.ts`, /^export async function replaceCaptionsFromNativeAudio\(/),
  block(`${WORKFLOW}/editing-workflow.ts`, /^export async function runAiEditingWorkflow\(/),
  block(`${WORKFLOW}/cut-review.ts`, /^export async function reviewAiEditingCut\(/),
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
