import { describe, expect, it } from 'vitest';
import { mergeOverlaySources, isOverlayVisible } from './overlays';
import { migratePreviewSettings } from './preview-store';
import { playingDrawSize, previewFrameIndex } from '@/editor/render/frame-choice';
import { clampCenterAxis, clampZoom, fitScale, normalizeWheel, viewportToCanvas, wheelZoom, zoomLabel } from './viewport-math';

describe('preview viewport geometry', () => {
  it('shows the fit label at fit and the actual-size percent after choosing a preset', () => {
    const fit = fitScale({ canvasWidth: 1920, canvasHeight: 1080, viewportWidth: 960, viewportHeight: 800 });
    expect(fit).toBe(0.5);
    expect(zoomLabel({ zoom: 1, scale: fit })).toBe('适应');
    const zoom = clampZoom(100 / 100 / fit);
    expect([zoom, zoomLabel({ zoom, scale: fit * zoom })]).toEqual([2, '100%']);
    expect(fitScale({ canvasWidth: 0, canvasHeight: 1080, viewportWidth: 960, viewportHeight: 800 })).toBe(1);
  });

  it('keeps zoom within 0.25..16 of fit and caps one frame of Ctrl-wheel at 30 px', () => {
    expect(wheelZoom(1, 500)).toBeCloseTo(Math.exp(-30 / 300));
    expect(wheelZoom(1, -500)).toBeCloseTo(Math.exp(30 / 300));
    let zoom = 1;
    for (let i = 0; i < 200; i++) zoom = wheelZoom(zoom, -1000);
    expect(zoom).toBe(16);
    for (let i = 0; i < 400; i++) zoom = wheelZoom(zoom, 1000);
    expect(zoom).toBe(0.25);
    expect(normalizeWheel({ deltaX: 1, deltaY: 2, deltaMode: 1 }, { width: 500, height: 300 })).toEqual({ x: 16, y: 32 });
    expect(normalizeWheel({ deltaX: 1, deltaY: 1, deltaMode: 2 }, { width: 500, height: 300 })).toEqual({ x: 500, y: 300 });
  });

  it.each([
    ['whole canvas visible: the middle', 900, 1920, 960, 0.5, 960],
    ['zoomed in: clamped to the half span', 100, 1920, 960, 2, 240],
    ['zoomed in: clamped at the far edge', 1900, 1920, 960, 2, 1680],
  ])('centre clamp, %s', (_name, center, canvasSize, viewportSize, scale, expected) => {
    expect(clampCenterAxis({ center, canvasSize, viewportSize, scale })).toBe(expected);
  });

  it('maps screen to canvas around the centre and caps the playhead at the last frame', () => {
    const g = { canvasWidth: 1920, canvasHeight: 1080, centerX: 960, centerY: 540, scale: 0.5, viewportWidth: 960, viewportHeight: 540 };
    expect(viewportToCanvas(g, 0, 0)).toEqual({ x: 0, y: 0 });
    const fps = { numerator: 30, denominator: 1 };
    expect(previewFrameIndex({ playhead: 4000 * 3 + 10, lastFrameTime: 4000 * 100, fps })).toEqual({ time: 12010, index: 3 });
    expect(previewFrameIndex({ playhead: 4000 * 500, lastFrameTime: 4000 * 100, fps }).index).toBe(100);
  });
});

describe('the size a playing preview draws at', () => {
  it.each([
    ['shown at 800 x 450 on a 1920 x 1080 canvas', 1920, 1080, 800, 450, 1, { width: 800, height: 450 }],
    ['the same on a display of pixel ratio 2', 1920, 1080, 800, 450, 2, { width: 1600, height: 900 }],
    ['a fractional scene size rounds up, keeping the canvas aspect', 1920, 1080, 533.3, 300, 1, { width: 534, height: 300 }],
    ['zoomed past the canvas size: the canvas size itself', 1920, 1080, 2400, 1350, 1, null],
    ['a pixel ratio that reaches the canvas size', 1920, 1080, 960, 540, 2, null],
    ['nothing laid out yet', 1920, 1080, 0, 0, 1, null],
    ['a portrait canvas in a wide panel', 1080, 1920, 270, 480, 1, { width: 270, height: 480 }],
  ])('%s', (_name, canvasWidth, canvasHeight, shownWidth, shownHeight, pixelRatio, expected) => {
    expect(playingDrawSize({ canvasWidth, canvasHeight, shownWidth, shownHeight, pixelRatio })).toEqual(expected);
  });
});

describe('preview settings', () => {
  it.each([
    ['legacy platform guide still known', { layoutGuide: { platform: 'tiktok' }, overlays: { notes: false } }, 'tiktok', { rows: 3, cols: 3 }],
    ['unknown guide dropped', { activeGuide: 'myspace', gridConfig: { rows: 5 } }, null, { rows: 5, cols: 3 }],
    ['nothing stored', undefined, null, { rows: 3, cols: 3 }],
  ])('migrates %s', (_name, stored, guide, grid) => {
    expect(migratePreviewSettings(stored)).toEqual({ activeGuide: guide, overlays: {}, gridConfig: grid });
  });

  it('merges overlay sources with the last definition winning and reads visibility stored, default, then true', () => {
    const merged = mergeOverlaySources([
      { definitions: [{ id: 'a', label: 'A' }], instances: [{ id: 'x', mount: { kind: 'scene' }, render: () => null }] },
      { definitions: [{ id: 'a', label: 'A2', defaultVisible: false }], instances: [{ id: 'y', mount: { kind: 'viewport' }, render: () => null }] },
    ]);
    expect(merged.definitions).toEqual([{ id: 'a', label: 'A2', defaultVisible: false }]);
    expect(merged.instances.map((i) => i.id)).toEqual(['x', 'y']);
    expect(isOverlayVisible(merged.definitions[0], {})).toBe(false);
    expect(isOverlayVisible(merged.definitions[0], { a: true })).toBe(true);
    expect(isOverlayVisible({ id: 'b', label: 'B' }, {})).toBe(true);
  });
});
