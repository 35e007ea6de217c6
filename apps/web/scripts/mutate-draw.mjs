// A Stryker ignorer for a drawn sample of mutants (`npm run mutate -- --sample N`): each drawn mutant
// is mutated by its own range, and a range also holds the mutants nested in its node (a block holds
// its statements). This leaves those out, so the draw costs what its own mutants cost: a node lying
// within a drawn one's place, holding no drawn place itself, is ignored with what it holds. The
// places come from the file MUTATE_DRAW names (lines from 1, columns from 0, as Babel gives them).
import { readFileSync } from 'node:fs';
import { PluginKind, declareValuePlugin } from '@stryker-mutator/api/plugin';

const places = process.env.MUTATE_DRAW ? JSON.parse(readFileSync(process.env.MUTATE_DRAW, 'utf8')) : [];
const before = (a, b) => a.line < b.line || (a.line === b.line && a.column <= b.column);
const holds = (outer, inner) => before(outer.start, inner.start) && before(inner.end, outer.end);

export const strykerPlugins = [
  declareValuePlugin(PluginKind.Ignore, 'draw', {
    shouldIgnore(path) {
      const loc = path.node.loc;
      if (!loc) return undefined;
      const file = path.hub?.file?.opts?.filename;
      const here = { start: loc.start, end: loc.end };
      const mine = file ? places.filter((p) => file.endsWith(p.file)) : places;
      if (!mine.some((p) => holds(p, here))) return undefined;
      if (mine.some((p) => holds(here, p))) return undefined;
      return 'not drawn: it lies within a drawn mutant';
    },
  }),
];
