import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  BUILTIN_PRESETS,
  CUSTOM_PRESETS_STORAGE_KEY,
  getCustomPresets,
  parseStoredPresets,
  presetMatchesCurve,
  removePreset,
  savePreset,
  subscribeCustomPresets,
} from '@/model/animation/presets';

class MemoryStorage {
  private items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

describe('easing presets', () => {
  let storage: MemoryStorage;
  let unsubscribe: () => void = () => {};
  beforeEach(() => {
    storage = new MemoryStorage();
    vi.stubGlobal('localStorage', storage);
  });
  afterEach(() => {
    unsubscribe();
    vi.unstubAllGlobals();
  });

  it.each([
    [null, 0],
    ['not json', 0],
    ['{"id":"x"}', 0],
    ['[{"id":"a","label":"A","value":[0,0,1]}]', 0],
    ['[{"id":"a","label":"A","value":[0,0,1,"1"]}]', 0],
    ['[{"id":"a","label":"A","value":[0,0,1,1]}]', 1],
  ])('reads stored %s as %i presets', (text, count) => {
    expect(parseStoredPresets(text)).toHaveLength(count);
  });

  it('labels a saved preset after the stored count and notifies subscribers', () => {
    const stored = [1, 2, 3].map((n) => ({ id: `p${n}`, label: `Custom ${n}`, value: [0, 0, 1, 1], isCustom: true }));
    storage.setItem(CUSTOM_PRESETS_STORAGE_KEY, JSON.stringify(stored));
    const calls: number[] = [];
    unsubscribe = subscribeCustomPresets(() => calls.push(getCustomPresets().length));
    const saved = savePreset([0.1, 0.2, 0.3, 0.4]);
    expect(saved).toMatchObject({ label: 'Custom 4', isCustom: true, value: [0.1, 0.2, 0.3, 0.4] });
    expect(JSON.parse(storage.getItem(CUSTOM_PRESETS_STORAGE_KEY)!)).toHaveLength(4);
    removePreset('p2');
    expect(getCustomPresets().map((p) => p.id)).toEqual(['p1', 'p3', saved.id]);
    expect(calls).toEqual([4, 3]);
  });

  it('matches curves within the tolerance', () => {
    const smooth = BUILTIN_PRESETS[0];
    expect(presetMatchesCurve(smooth, [0.26, 0.11, 0.24, 0.99])).toBe(true);
    expect(presetMatchesCurve(smooth, [0.28, 0.1, 0.25, 1])).toBe(false);
  });
});
