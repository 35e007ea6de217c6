// @vitest-environment jsdom
import { render } from '@testing-library/react';
import { renderToStaticMarkup } from 'react-dom/server';
import { beforeEach, describe, expect, it } from 'vitest';
import { GUIDE_IDS, usePreviewStore } from '@/ui/preview/preview-store';
import { clampGridValue, getGridLines, parseTypedGridValue } from '../../../model/guides/grid';
import { getPlatformLogoUrl } from './platform-logo';
import { GUIDE_REGISTRY, getGuideById, getGuidePreviewOverlaySource, isGuideId } from './registry';

const drawnLines = (rows: number, cols: number) => {
  usePreviewStore.setState({ gridConfig: { rows, cols } });
  const source = getGuidePreviewOverlaySource({ guideId: 'grid' });
  const { container, unmount } = render(<>{source.instances[0].render({ sceneWidth: 1920, sceneHeight: 1080 })}</>);
  const count = (kind: string) => container.querySelectorAll(`[data-grid-line="${kind}"]`).length;
  const lines = { vertical: count('vertical'), horizontal: count('horizontal') };
  unmount();
  return lines;
};

describe('guide registry', () => {
  it('lists the guides in order with their labels, and only grid has options and only grid and tiktok draw', () => {
    expect(GUIDE_REGISTRY.map((g) => [g.id, g.label, !!g.renderOptions])).toEqual([
      ['grid', 'Grid', true],
      ['tiktok', 'TikTok', false],
      ['ig-reels', 'Reels', false],
      ['yt-shorts', 'Shorts', false],
      ['spotlight', 'Spotlight', false],
    ]);
    expect(GUIDE_REGISTRY.map((g) => g.id)).toEqual([...GUIDE_IDS]);
    const drawn = GUIDE_REGISTRY.map((g) => renderToStaticMarkup(<>{g.renderOverlay({ width: 1080, height: 1920 })}</>) !== '');
    expect(drawn).toEqual([true, true, false, false, false]);
  });

  it.each([
    ['grid', true],
    ['spotlight', true],
    ['myspace', false],
    [null, false],
    [3, false],
  ])('isGuideId(%s) and getGuideById agree', (value, known) => {
    expect(isGuideId(value)).toBe(known);
    expect(getGuideById(value as string)?.id ?? null).toBe(known ? value : null);
  });

  it('gives an empty source without a known guide and one scene instance under the interaction layer otherwise', () => {
    expect(getGuidePreviewOverlaySource({ guideId: null })).toEqual({ definitions: [], instances: [] });
    expect(getGuidePreviewOverlaySource({ guideId: 'gone' })).toEqual({ definitions: [], instances: [] });
    const source = getGuidePreviewOverlaySource({ guideId: 'tiktok' });
    expect(source.definitions).toEqual([]);
    expect(source.instances.map(({ id, mount, plane, pointerEvents }) => ({ id, mount, plane, pointerEvents }))).toEqual([
      { id: 'guide-tiktok', mount: { kind: 'scene' }, plane: 'under-interaction', pointerEvents: 'none' },
    ]);
  });

  it('fetches no logo without a logo service and fills the domain into one', () => {
    expect(getPlatformLogoUrl('tiktok.com', '')).toBeNull();
    expect(getPlatformLogoUrl('tiktok.com', 'https://logos.test/{domain}?s={size}')).toBe('https://logos.test/tiktok.com?s=64');
  });
});

describe('grid', () => {
  beforeEach(() => usePreviewStore.setState({ activeGuide: null, gridConfig: { rows: 3, cols: 3 } }));

  it.each([
    [1, 1, 0, 0],
    [3, 3, 2, 2],
    [2, 5, 4, 1],
    [24, 24, 23, 23],
    [0, 99, 23, 0],
  ])('%d rows × %d columns draw %d vertical and %d horizontal lines', (rows, cols, vertical, horizontal) => {
    expect(drawnLines(rows, cols)).toEqual({ vertical, horizontal });
  });

  it('places lines at i / n of the scene', () => {
    expect(getGridLines({ rows: 4, cols: 2 })).toEqual({ vertical: [0.5], horizontal: [0.25, 0.5, 0.75] });
  });

  it.each([
    [0, 1, 1],
    [1, 1, 1],
    [3.4, 3, null],
    [24, 24, 24],
    [25, 24, 24],
    [-7, 1, 1],
    [Number.NaN, 3, null],
  ])('value %d scrubs to %d and types to %s', (value, scrubbed, typed) => {
    expect(clampGridValue(value)).toBe(scrubbed);
    expect(parseTypedGridValue(value)).toBe(typed === null ? null : typed);
  });

  it('toggling grid twice leaves no guide; another id replaces it', () => {
    const { toggleGuide } = usePreviewStore.getState();
    toggleGuide('grid');
    expect(usePreviewStore.getState().activeGuide).toBe('grid');
    toggleGuide('tiktok');
    expect(usePreviewStore.getState().activeGuide).toBe('tiktok');
    toggleGuide('tiktok');
    expect(usePreviewStore.getState().activeGuide).toBeNull();
  });
});
