import { describe, expect, it } from 'vitest';
import { compactThresholdTicks, nextDrawnWindow, type TickWindow } from './zoom-layout';

const T = 120000;

describe('window of drawn elements', () => {
  // 1000 px viewport at 100 px/s: the viewport is 10 s wide, a fresh window adds 2.5 s either side
  const at = (scrollLeft: number, pixelsPerSecond = 100) => ({ scrollLeft, viewportWidth: 1000, pixelsPerSecond });

  it.each<[string, TickWindow | null, ReturnType<typeof at>, TickWindow | 'kept']>([
    ['first time: the viewport and a quarter viewport either side', null, at(2000), [17.5 * T, 32.5 * T]],
    ['a small scroll inside the window keeps it', [17.5 * T, 32.5 * T], at(2200), 'kept'],
    ['a scroll that leaves it makes a new one', [17.5 * T, 32.5 * T], at(2400), [21.5 * T, 36.5 * T]],
    ['zooming in while it is at most twice the viewport keeps it', [17.5 * T, 32.5 * T], at(2600, 130), 'kept'],
    ['zooming in further makes a narrower one', [17.5 * T, 32.5 * T], at(6600, 300), [(6350 / 300) * T, (7850 / 300) * T]],
    ['zooming out until the viewport no longer fits makes a wider one', [17.5 * T, 32.5 * T], at(1500, 75), [(1250 / 75) * T, (2750 / 75) * T]],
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
