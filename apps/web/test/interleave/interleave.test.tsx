// @vitest-environment jsdom
// A person's operations in flight (gestures, typing, pastes and drops, undo and redo) interleaved
// with an agent's bridge calls (writes, new and other projects, refused calls) on a virtual clock,
// seed by seed, with the invariants checked after every step. CI plays the seeds below; the
// on-demand command (`npm run interleave -- --seeds 1-5000`, see README.md) plays many more and
// shrinks each failing schedule to its shortest.
import { appendFileSync } from 'node:fs';
import { describe, expect, it, vi } from 'vitest';
import { generateSchedule, describeSchedule } from './schedule';
import { runSchedule, shrink } from './runner';
import { loadParts } from './world';
import ciSeeds from './ci-seeds.json';

vi.mock('@/ui/kit/toaster', async () => (await import('./notices')).toasterModule);
// jsdom decodes no video: the AI workflow's analysis of each asset reads as a speaking person's clip.
vi.mock('@/editor/ai-editing/video-analysis/analyze', async (importOriginal) => {
  const { analysedVideo, ANALYSE_MS } = await import('./seams');
  return {
    ...(await importOriginal<typeof import('@/editor/ai-editing/video-analysis/analyze')>()),
    analyzeVideoAsset: async ({ asset }: { asset: Record<string, unknown> }) => {
      await new Promise((resolve) => setTimeout(resolve, ANALYSE_MS));
      return analysedVideo(asset);
    },
    pageVideoAnalysisDeps: () => ({}),
  };
});
// jsdom draws no frames: the review's captures of the timeline fail, and it reviews from the clips' own pictures.
// In the wide world the review's judge (the cloud's, offline here) asks for a revision: a cut of the
// first video, 0–3 s, laid beside what is there; the gate and the plan's application are the page's.
vi.mock('@/editor/ai-editing/workflow/page-workflow-deps', async (importOriginal) => {
  const real = await importOriginal<typeof import('@/editor/ai-editing/workflow/page-workflow-deps')>();
  const { revisingJudge } = await import('./seams');
  return {
    createPageWorkflowDeps: () => {
      const deps = { ...real.createPageWorkflowDeps(), renderTimelineFrames: () => Promise.reject(new Error('jsdom draws no frames')) };
      return process.env.INTERLEAVE_WORLD === 'wide' ? { ...deps, ...revisingJudge(deps) } : deps;
    },
  };
});
vi.mock('@/editor/media/process-media', async (importOriginal) => {
  const { timedPlatform } = await import('./media-platform');
  return { ...(await importOriginal<typeof import('@/editor/media/process-media')>()), createBrowserMediaPlatform: () => timedPlatform };
});

/**
 * The seeds CI plays, and the world they are played in: chosen by what they kill
 * (`npm run choose-ci-seeds`, README.md), kept in ci-seeds.json, which `npm run mutate` reads too.
 */
const CI_SEEDS: number[] = ciSeeds.seeds;

function seedsFromEnv(): number[] | null {
  const given = process.env.INTERLEAVE_SEEDS;
  if (!given) return null;
  return given.split(',').flatMap((part) => {
    const [from, to] = part.split('-').map(Number);
    return to === undefined ? [from!] : Array.from({ length: to - from! + 1 }, (_, i) => from! + i);
  });
}

const onDemand = seedsFromEnv();
const report = process.env.INTERLEAVE_REPORT;
/** Every fault each seed finds, not only its first (the survey behind the README's tables). */
const all = process.env.INTERLEAVE_ALL === '1';
/** The wide world (README.md, "The wide world"): as `INTERLEAVE_WORLD` says, else as the CI seeds were chosen. */
const wide = (process.env.INTERLEAVE_WORLD ?? ciSeeds.world) === 'wide';
const shrinking = report !== undefined && process.env.INTERLEAVE_SHRINK !== '0';

describe('a person and an agent at the same editor', () => {
  // Played with CI's seeds; on demand only the seeds asked for are.
  it.skipIf(onDemand !== null)('drives every part of the page it names (a part that does not load is played by no seed)', async () => {
    expect((await loadParts()).unloaded).toEqual([]);
  });

  it.each(onDemand ?? CI_SEEDS)(
    'seed %i keeps every invariant',
    async (seed) => {
      const steps = generateSchedule(seed, { wide });
      const result = await runSchedule(steps, { all, wide });
      const first = result.violations[0];
      if (report) {
        const found: Record<string, unknown> = { seed, key: first?.key ?? null, violation: first?.text, steps: steps.length };
        if (all) Object.assign(found, { keys: [...new Set(result.violations.map((v) => v.key))], log: result.log });
        // Shrunk for the broken invariant `INTERLEAVE_KEY` names (one the seed breaks), else its first.
        const shrunk = result.violations.find((v) => v.key === process.env.INTERLEAVE_KEY) ?? first;
        if (shrunk && shrinking) {
          const shortest = await shrink(steps, shrunk.key, { wide });
          const again = await runSchedule(shortest, { wide });
          Object.assign(found, { key: shrunk.key, violation: (again.violations.find((v) => v.key === shrunk.key) ?? shrunk).text, shortest: describeSchedule(shortest), log: again.log });
        }
        appendFileSync(report, `${JSON.stringify(found)}\n`);
      }
      expect(first ? `seed ${seed}: ${first.text}\n${result.log.join('\n')}` : null).toBeNull();
    },
    // Shrinking plays a failing schedule again and again.
    shrinking ? 3_600_000 : undefined,
  );
});
