import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  incrementCounter,
  measureSpanSync,
  onRenderPerfFrameComplete,
  recordSpan,
  recordWasmFrameProfile,
  resetRenderPerf,
  summarizeRenderPerf,
} from './render-perf';

const flag = globalThis as { __renderPerf?: boolean };

afterEach(() => {
  delete flag.__renderPerf;
  resetRenderPerf();
  vi.restoreAllMocks();
});

describe('render diagnostics', () => {
  it('records nothing while the flag is off but still runs measured work', () => {
    expect(measureSpanSync('resolve', () => 42)).toBe(42);
    recordSpan('buildFrame', 3);
    incrementCounter('frameItems');
    expect(summarizeRenderPerf()).toEqual({ spans: [], counters: [] });
  });

  it('takes p95 of 400 samples from index 380 of the sorted samples', () => {
    flag.__renderPerf = true;
    const samples = Array.from({ length: 400 }, (_, i) => 399 - i); // 399 … 0, unsorted
    for (const s of samples) recordSpan('renderFrame', s);
    recordSpan('drawImage', 1000);
    recordWasmFrameProfile([{ name: 'wasm.deserialize', durationMs: 0.5 }, { name: 'bad', durationMs: Number.NaN }]);
    const { spans } = summarizeRenderPerf();
    expect(spans.map((r) => r.span)).toEqual(['drawImage', 'renderFrame', 'wasm.deserialize']);
    expect(spans[1]).toEqual({ span: 'renderFrame', count: 400, meanMs: 199.5, p50Ms: 200, p95Ms: 380, maxMs: 399 });
  });

  it('counts touched counters per frame and prints one summary after 60 frames', () => {
    flag.__renderPerf = true;
    const group = vi.spyOn(console, 'groupCollapsed').mockImplementation(() => {});
    const table = vi.spyOn(console, 'table').mockImplementation(() => {});
    vi.spyOn(console, 'groupEnd').mockImplementation(() => {});
    for (let frame = 0; frame < 60; frame += 1) {
      incrementCounter('frameItems', 3);
      if (frame % 2 === 0) incrementCounter('textureUpload');
      if (frame === 58) {
        const { counters } = summarizeRenderPerf();
        expect(counters).toEqual([
          { counter: 'frameItems', perFrame: 3, total: 174, frames: 58 },
          { counter: 'textureUpload', perFrame: 1, total: 29, frames: 29 },
        ]);
      }
      onRenderPerfFrameComplete();
    }
    expect(group).toHaveBeenCalledOnce();
    expect(group).toHaveBeenCalledWith('[render-perf] summary over 60 frames');
    expect(table).toHaveBeenCalledOnce(); // no spans: the empty table is not printed
    expect(summarizeRenderPerf()).toEqual({ spans: [], counters: [] });
  });
});
