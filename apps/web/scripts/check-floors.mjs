// Fails when an import in src/ runs upward: each floor (base, model, render, editor, ui, app) may
// import only itself and the floors below it. Also fails on a top-level folder that is no floor.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, normalize, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

export const FLOORS = ['base', 'model', 'render', 'editor', 'ui', 'app'];
const defaultSrc = join(dirname(fileURLToPath(import.meta.url)), '..', 'src');
const IMPORT = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+|\bvi\.(?:mock|doMock|importActual)\s*(?:<[^>]*>)?\s*\(\s*)(['"])([^'"\n]+)\1/g;

function walk(dir, out = []) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) {
      if (name !== 'generated') walk(path, out);
    } else if (/\.(ts|tsx|js|mjs)$/.test(name)) out.push(path);
  }
  return out;
}

/** The floor a path under src/ stands on, or null for a path outside src/. */
function floorOf(src, path) {
  const rel = relative(src, path);
  if (rel.startsWith('..')) return null;
  return rel.split(sep)[0];
}

/** Every upward import and stray top-level folder under `src` (default: the editor's src/). */
export function upwardImports(src = defaultSrc) {
  const problems = [];
  for (const name of readdirSync(src)) {
    // A folder left holding only generated output (an older checkout's build) is no source.
    const dir = join(src, name);
    if (statSync(dir).isDirectory() && !FLOORS.includes(name) && walk(dir).length > 0) problems.push(`src/${name}/ is not one of the floors ${FLOORS.join(', ')}`);
  }
  for (const file of walk(src)) {
    const from = floorOf(src, file);
    const text = readFileSync(file, 'utf8');
    for (const match of text.matchAll(IMPORT)) {
      const specifier = match[2];
      let target;
      if (specifier.startsWith('@/')) target = join(src, specifier.slice(2));
      else if (specifier.startsWith('.')) target = normalize(join(dirname(file), specifier));
      else continue;
      const to = floorOf(src, target);
      if (!to || !FLOORS.includes(from) || !FLOORS.includes(to)) continue;
      if (FLOORS.indexOf(to) > FLOORS.indexOf(from)) problems.push(`${relative(src, file)} (${from}) imports ${specifier} (${to})`);
    }
  }
  return problems;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const problems = upwardImports();
  for (const p of problems) console.error(`upward import: ${p}`);
  if (problems.length) process.exit(1);
  console.log('check-floors: every import runs downward or within its floor');
}
