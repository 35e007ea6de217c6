import { beforeAll, describe, expect, it, vi } from 'vitest';
import { formatRulerLabel, getRulerConfig, shouldShowLabel } from '@/model/timeline/ruler-scale';

const fps = (numerator: number) => ({ numerator, denominator: 1 });

describe('ruler scale', () => {
  it.each([
    [30, 100, 2 / 30, 1 / 30],
    [30, 1, 3, 0.5],
    [30, 0.1, 30, 5],
    // zoomed out past the largest step: whole hours (7 h = 175 px ≥ 120 px) so labels never overlap
    [30, 0.0001, 7 * 3600, 3600],
    [25, 5, 15 / 25, 3 / 25],
  ])('at %i fps and zoom %f: labels every %f s, ticks every %f s', (rate, zoomLevel, label, tick) => {
    const config = getRulerConfig({ zoomLevel, fps: fps(rate) });
    expect(config.labelIntervalSeconds).toBeCloseTo(label, 9);
    expect(config.tickIntervalSeconds).toBeCloseTo(tick, 9);
  });

  it.each([
    [75, 30, '01:15'],
    [3725, 30, '1:02:05'],
    [0.5, 30, '15f'],
    [0, 30, '00:00'],
  ])('label at %f s reads %s', (timeInSeconds, rate, text) => {
    expect(formatRulerLabel({ timeInSeconds, fps: fps(rate) })).toBe(text);
  });

  it('labels fall on multiples of the label interval, within a small tolerance', () => {
    expect(shouldShowLabel({ time: 6, labelIntervalSeconds: 3 })).toBe(true);
    expect(shouldShowLabel({ time: 0.6 - 1e-9, labelIntervalSeconds: 0.2 })).toBe(true);
    expect(shouldShowLabel({ time: 4, labelIntervalSeconds: 3 })).toBe(false);
  });
});

describe('persisted editor stores', () => {
  const memory = new Map<string, string>();
  beforeAll(() => {
    vi.stubGlobal('localStorage', {
      getItem: (key: string) => memory.get(key) ?? null,
      setItem: (key: string, value: string) => void memory.set(key, value),
      removeItem: (key: string) => void memory.delete(key),
    });
  });

  it('panel sizes migrate from the old flat form and persist under "panel-sizes"', async () => {
    memory.set('panel-sizes', JSON.stringify({ state: { toolsPanel: 30, preview: 40, timeline: 'bad' }, version: 1 }));
    vi.resetModules();
    const { usePanelStore, DEFAULT_PANEL_SIZES } = await import('@/editor/stores/panel-store');
    expect(usePanelStore.getState().panels).toEqual({ ...DEFAULT_PANEL_SIZES, tools: 30, preview: 40 });
    usePanelStore.getState().setPanel('properties', 33);
    expect(JSON.parse(memory.get('panel-sizes')!)).toEqual({ state: { panels: { ...DEFAULT_PANEL_SIZES, tools: 30, preview: 40, properties: 33 } }, version: 2 });
  });

  it('a stored panels record wins over the old flat members', async () => {
    memory.set('panel-sizes', JSON.stringify({ state: { panels: { tools: 10 }, tools: 99 }, version: 1 }));
    vi.resetModules();
    const { usePanelStore } = await import('@/editor/stores/panel-store');
    expect(usePanelStore.getState().panels.tools).toBe(10);
  });

  it('the timeline store keeps only its two flags, and the ripple flag reaches the command manager', async () => {
    vi.resetModules();
    const { useTimelineStore } = await import('@/editor/stores/timeline-store');
    const { bindRippleSetting } = await import('@/editor/core/ripple-setting');
    const { buildEditor } = await import('./fixtures');
    const editor = buildEditor();
    const unbind = bindRippleSetting(editor);
    useTimelineStore.getState().toggleElementExpanded('e1');
    useTimelineStore.getState().toggleRippleEditing();
    expect(editor.isRippleEnabled).toBe(true);
    expect(JSON.parse(memory.get('timeline-store')!).state).toEqual({ snappingEnabled: true, rippleEditingEnabled: true });
    unbind();
    editor.dispose();
    // Re-importing the editor's whole module graph after resetModules is slow on a loaded machine.
  }, 30_000);
});
