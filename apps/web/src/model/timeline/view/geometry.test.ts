import { describe, expect, it } from 'vitest';
import { getRulerConfig } from '../ruler-scale';
import {
  followPlayheadScroll,
  getCumulativeHeightBefore,
  getTimelinePaddingPx,
  getTimelineZoomMin,
  getTotalTracksHeight,
  getVisibleTickRange,
  sliderToZoom,
  snapPixelToDeviceGrid,
  timelinePixelsToTime,
  timelineTimeToPixels,
  zoomToSlider,
} from './geometry';
import { anchorScrollAfterZoom, zoomFromWheelDelta, ZoomController } from './zoom-controller';

describe('pixel mapping', () => {
  it.each([
    [120000, 1, 50],
    [60000, 2, 50],
    [0, 100, 0],
    [120000 * 600, 0.1, 3000],
  ])('%i ticks at zoom %f → %f px', (ticks, zoom, px) => {
    expect(timelineTimeToPixels(ticks, zoom)).toBeCloseTo(px);
    expect(timelinePixelsToTime(px, zoom)).toBe(ticks);
  });

  it('never maps a pointer left of zero to negative time, and snaps to the device grid', () => {
    expect(timelinePixelsToTime(-30, 1)).toBe(0);
    expect(snapPixelToDeviceGrid(10.3, 2)).toBe(10.5);
    expect(snapPixelToDeviceGrid(10.3, Number.NaN)).toBe(10);
  });
});

describe('zoom range', () => {
  it.each([
    [120000 * 600, 1000, 250 / 30000],
    [60000, 1000, 5],
    [60000, undefined, 5],
    [1, 100000, 100],
  ])('duration %i in width %s has min zoom %f', (duration, width, min) => {
    expect(getTimelineZoomMin(duration, width)).toBeCloseTo(min, 6);
  });

  it('slider and zoom are inverse and clamp', () => {
    const min = 0.01;
    for (const s of [0, 0.1, 0.5, 1]) expect(zoomToSlider(sliderToZoom(s, min), min)).toBeCloseTo(s);
    expect(sliderToZoom(2, min)).toBeCloseTo(100);
    expect(zoomToSlider(0.001, min)).toBe(0);
  });

  it('padding narrows from three quarters to 15% over the first fifth of the zoom range', () => {
    expect(getTimelinePaddingPx(1000, 1, 1)).toBe(750);
    expect(getTimelinePaddingPx(1000, 1 + 0.1 * 99, 1)).toBeCloseTo(450);
    expect(getTimelinePaddingPx(1000, 100, 1)).toBeCloseTo(150);
  });
});

describe('track geometry', () => {
  const rows = [{ type: 'text' as const }, { type: 'video' as const }, { type: 'audio' as const }];
  it('stacks rows with gaps and per-row expansion', () => {
    expect(getCumulativeHeightBefore(rows, 2)).toBe(25 + 6 + 65 + 6);
    expect(getTotalTracksHeight(rows)).toBe(25 + 65 + 50 + 12);
    expect(getTotalTracksHeight([])).toBe(0);
    // a row whose tallest expanded element has 5 lanes grows by 100 px
    expect(getCumulativeHeightBefore(rows, 2, (i) => (i === 0 ? 100 : 0))).toBe(25 + 100 + 6 + 65 + 6);
  });
});

describe('ruler ticks', () => {
  it('makes ticks only around the viewport (the buffer example)', () => {
    // 1 s ticks at 50 px/s: viewport 10000..11000 with a 1650 px buffer → 8350..12650 px, whole intervals
    const r = getVisibleTickRange({ scrollLeft: 10000, viewportWidth: 1000, pixelsPerSecond: 50, tickIntervalSeconds: 1, effectiveDurationSeconds: 10000 });
    expect(r).toEqual({ first: 167, last: 253 });
  });

  it('caps the buffer at two viewport widths far into a long timeline', () => {
    const r = getVisibleTickRange({ scrollLeft: 5_000_000, viewportWidth: 800, pixelsPerSecond: 50, tickIntervalSeconds: 0.5, effectiveDurationSeconds: 1e6 });
    expect(r.last - r.first).toBeLessThanOrEqual(Math.ceil((800 + 2 * 1600) / 25) + 1);
    expect(r.first * 25).toBeGreaterThanOrEqual(5_000_000 - 1600 - 25);
  });

  it('stops at the effective duration', () => {
    expect(getVisibleTickRange({ scrollLeft: 0, viewportWidth: 1000, pixelsPerSecond: 50, tickIntervalSeconds: 1, effectiveDurationSeconds: 3 })).toEqual({ first: 0, last: 3 });
  });

  it('labels at the lowest zoom use whole hours wide enough not to overlap', () => {
    const zoom = 0.0005; // 0.025 px/s: one hour is 90 px, below the 120 px label minimum
    const { labelIntervalSeconds, tickIntervalSeconds } = getRulerConfig({ zoomLevel: zoom, fps: { numerator: 30, denominator: 1 } });
    expect(labelIntervalSeconds).toBe(7200);
    expect(labelIntervalSeconds * 50 * zoom).toBeGreaterThanOrEqual(120);
    expect(labelIntervalSeconds % tickIntervalSeconds).toBe(0);
  });
});

describe('zoom controller', () => {
  it('wheel delta is capped per frame and zooms exponentially', () => {
    expect(zoomFromWheelDelta(1, 1000)).toBeCloseTo(Math.exp(-0.1));
    expect(zoomFromWheelDelta(1, -30)).toBeCloseTo(Math.exp(0.1));
  });

  it('keeps the playhead in place above the threshold and restores the scroll when dropping below', () => {
    const min = 0.01;
    const z1 = sliderToZoom(0.1, min);
    const z3 = sliderToZoom(0.3, min);
    const playheadTicks = 120000 * 100;
    const up = anchorScrollAfterZoom({ previousZoom: z1, nextZoom: z3, minZoom: min, scrollLeft: 123, maxScroll: 1e9, playheadTicks, state: { rememberedScroll: null } });
    const offsetBefore = timelineTimeToPixels(playheadTicks, z1) - 123;
    expect(timelineTimeToPixels(playheadTicks, z3) - up.scrollLeft!).toBeCloseTo(offsetBefore);
    expect(up.state.rememberedScroll).toBe(123);
    const down = anchorScrollAfterZoom({ previousZoom: z3, nextZoom: z1, minZoom: min, scrollLeft: up.scrollLeft!, maxScroll: 1e9, playheadTicks, state: up.state });
    expect(down.scrollLeft).toBe(123);
    expect(down.state.rememberedScroll).toBeNull();
    const below = anchorScrollAfterZoom({ previousZoom: z1, nextZoom: z1 * 1.1, minZoom: min, scrollLeft: 50, maxScroll: 1e9, playheadTicks, state: down.state });
    expect(below.scrollLeft).toBeNull();
  });

  it('clamps zoom to its range; buttons stop at the maximum; wheel deltas merge into one frame', () => {
    const frames: Array<() => void> = [];
    const writes: number[] = [];
    const c = new ZoomController(
      { getScrollContainer: () => null, getPlayheadTime: () => 0, seek: () => {}, writeViewState: (v) => writes.push(v.zoomLevel), requestFrame: (cb) => frames.push(cb) },
      { minZoom: 0.5, view: { zoomLevel: 80, scrollLeft: 0, playheadTime: 0 } },
    );
    c.zoomIn();
    expect(c.zoomLevel).toBe(100);
    c.setZoomLevel(0.01);
    expect(c.zoomLevel).toBe(0.5);
    c.reconcileInitialAndMinZoom(2);
    expect(c.zoomLevel).toBe(2);
    c.handleWheel({ deltaY: -1, deltaMode: 1 });
    c.handleWheel({ deltaY: -4, deltaMode: 0 });
    expect(frames).toHaveLength(1);
    frames[0]!();
    expect(c.zoomLevel).toBeCloseTo(2 * Math.exp(20 / 300));
  });
});

describe('playhead follow', () => {
  it.each([
    [0, 5000, 1000, 20000, 0],
    [6500, 5000, 1000, 20000, 6000],
    [5500, 5000, 1000, 20000, null],
    [19900, 0, 1000, 20000, 19000],
  ])('playhead at %i px, scroll %i, viewport %i, width %i → %s', (px, scroll, viewport, width, expected) => {
    expect(followPlayheadScroll(px, scroll, viewport, width)).toBe(expected);
  });
});
