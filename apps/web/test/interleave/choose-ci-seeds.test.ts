// The choice of CI's interleaving seeds: greedy by what each seed kills per second, within the time
// budget CI has on two cores (vitest's own time counted), a second seed for what one catches, and
// the time left over filled with the quickest seeds.
import { describe, expect, it } from 'vitest';
// @ts-expect-error: a plain script of the web app's, without types
import { chooseSeeds } from '../../scripts/choose-ci-seeds.mjs';

const seed = (n: number, seconds: number, kills: string[]) => ({ seed: n, seconds, kills: new Set(kills) });

describe('choosing the CI seeds', () => {
  it.each([
    {
      what: 'the seed that catches what none chosen catches comes first, the cheapest per catch',
      seeds: [seed(1, 10, ['a']), seed(2, 2, ['a']), seed(3, 5, ['b'])],
      budget: 12,
      overhead: 4,
      // 2 catches a for 2 s; 3 catches b for 5 s; 1 no longer fits.
      chosen: [2, 3],
    },
    {
      what: 'each regression one seed catches gets a second, the slow seed for c included, before a seed adds a third',
      // 1 catches a and b, 3 catches c; then 6 (a), 4 (b) and 5 (c, 2 s) each a second; 2 (a third for a) no longer fits.
      seeds: [seed(1, 1, ['a', 'b']), seed(2, 1, ['a']), seed(3, 1, ['c']), seed(4, 1, ['b']), seed(5, 2, ['c']), seed(6, 0.5, ['a'])],
      budget: 6,
      overhead: 0,
      chosen: [1, 3, 6, 4, 5],
    },
    {
      what: 'nothing past the budget, vitest own time counted; the time left plays the quickest seeds',
      seeds: [seed(1, 3, ['a']), seed(2, 1, []), seed(3, 2, []), seed(4, 9, [])],
      budget: 8,
      overhead: 2,
      chosen: [1, 2, 3],
    },
  ])('$what', ({ seeds, budget, overhead, chosen }) => {
    const choice = chooseSeeds(seeds, { budget, overhead });
    expect(choice.chosen.map((s: { seed: number }) => s.seed)).toEqual(chosen);
    expect(choice.seconds).toBeLessThanOrEqual(budget);
  });
});
