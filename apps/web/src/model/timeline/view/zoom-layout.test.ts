import { describe, expect, it } from 'vitest';
import { compactThresholdTicks, nextDrawnWindow, type TickWindow } from './zoom-layout';

const T = 120000;

describe('window of drawn elements', () => {
  // 1000 px viewport at 100 px/s: the viewport is 10 s wide, a fresh window adds 1.25 s either side
  const at = (scrollLeft: number, pixelsPerSecond = 100, endTicks = 600 * T) => ({ scrollLeft, viewportWidth: 1000, pixelsPerSecond, endTicks });
  const W: TickWindow = [18.75 * T, 31.25 * T];

  it.each<[string, TickWindow | null, ReturnType<typeof at>, TickWindow | 'kept']>([
    ['first time: the viewport and an eighth of a viewport either side', null, at(2000), W],
    ['a small scroll inside the window keeps it', W, at(2100), 'kept'],
    ['a scroll that leaves it makes a new one', W, at(2200), [20.75 * T, 33.25 * T]],
    ['zooming in while it is at most 1.5 viewports wide keeps it', W, at(2300, 115), 'kept'],
    ['zooming in further makes a narrower one', W, at(2600, 130), [(2475 / 130) * T, (3725 / 130) * T]],
    ['zooming out while the viewport still fits keeps it', W, at(1500, 80), 'kept'],
    ['zooming out until the viewport no longer fits makes a wider one', W, at(1500, 75), [(1375 / 75) * T, (2625 / 75) * T]],
    // a 30 s timeline wholly in view: zooming out further leaves the window that holds all of it
    ['zooming out past the end of the timeline keeps it', [-1.25 * T, 31.25 * T], at(0, 25, 30 * T), 'kept'],
  ])('%s', (_, current, view, expected) => {
    const next = nextDrawnWindow(current, view);
    if (expected === 'kept') expect(next).toBe(current);
    else {
      expect(Math.abs(next[0] - expected[0])).toBeLessThanOrEqual(1);
      expect(Math.abs(next[1] - expected[1])).toBeLessThanOrEqual(1);
    }
  });
});

describe('narrow-box threshold', () => {
  it('stays put across small zoom steps and moves across a half-octave, always covering boxes under the minimum', () => {
    const ticks = (zoom: number) => compactThresholdTicks(zoom, 16);
    // half-octave steps of pixels per second fall at 45.25, 64, 90.5…: zoom 1 is 50 px/s, zoom 1.3 is 65
    expect(ticks(1)).toBe(ticks(1.1));
    expect(ticks(1.1)).toBe(ticks(1.25));
    expect(ticks(1.3)).toBeLessThan(ticks(1.25));
    for (const zoom of [0.01, 0.3, 1, 1.7, 42, 100]) {
      const px = (ticks(zoom) / T) * 50 * zoom;
      expect(px).toBeGreaterThanOrEqual(16);
      expect(px).toBeLessThanOrEqual(16 * Math.SQRT2 + 0.01);
    }
  });
});
