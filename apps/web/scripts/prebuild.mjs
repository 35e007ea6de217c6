// Runs every build-time generator (scripts/build-*.mjs) before the static export: the compiled
// module first, then the rest in name order. Each generator writes files the export embeds.
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const generators = readdirSync(here)
  .filter((name) => /^build-.*\.mjs$/.test(name))
  .sort((a, b) => (a === 'build-wasm.mjs' ? -1 : b === 'build-wasm.mjs' ? 1 : a.localeCompare(b)));
for (const name of generators) {
  execFileSync(process.execPath, [join(here, name)], { stdio: 'inherit' });
}
