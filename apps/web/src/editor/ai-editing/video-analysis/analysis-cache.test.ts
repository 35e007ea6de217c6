import { describe, expect, it, vi } from 'vitest';
import type { MediaAsset } from '@/model/timeline/types';
import { AnalysisCache, analysisCacheKey } from './analysis-cache';
import type { AiEditingVideoAnalysis } from './types';

const file = (bytes: number, lastModified = 1000) => new File([new Uint8Array(bytes)], 'clip.mp4', { lastModified });
const asset = (extra: Partial<MediaAsset> & { source?: unknown } = {}): MediaAsset =>
  ({ id: 'm1', name: 'clip.mp4', type: 'video', hasAudio: true, duration: 10, width: 1920, height: 1080, file: file(4), ...extra }) as MediaAsset;
/** An asset imported from `path`, the file there of `size` bytes modified at `modifiedMs`; its stored copy is its own. */
const fromPath = (path: string, extra: Partial<MediaAsset> = {}, size = 4, modifiedMs = 1000) =>
  asset({ source: { type: 'tauriPath', path, size, modifiedMs }, file: file(size, 5000 + Math.random()), ...extra });

const analysis = (warnings: string[] = []): AiEditingVideoAnalysis =>
  ({ summary: 's', hasAudio: true, analysisStatus: 'partial', analysisWarnings: warnings, frameInsights: [], framePack: [] }) as unknown as AiEditingVideoAnalysis;

describe('analysis cache', () => {
  it('keys by the file imported (path, size and modification time), the asset fields the analysis reads and its options', () => {
    const key = analysisCacheKey(fromPath('/m/a.mp4'), {});
    // Another import of the same unchanged file, its stored copy made later, shares the key; the options' defaults count as given.
    expect(analysisCacheKey(fromPath('/m/a.mp4', { id: 'm2' }), { language: 'auto', transcriptionTimeoutMs: 180000 })).toBe(key);
    const differing: Array<[string, string | null]> = [
      ['path', analysisCacheKey(fromPath('/m/b.mp4'), {})],
      ['size', analysisCacheKey(fromPath('/m/a.mp4', {}, 5), {})],
      ['modification time', analysisCacheKey(fromPath('/m/a.mp4', {}, 4, 2000), {})],
      ['name', analysisCacheKey(fromPath('/m/a.mp4', { name: 'renamed.mp4' }), {})],
      ['sound', analysisCacheKey(fromPath('/m/a.mp4', { hasAudio: false }), {})],
      ['language', analysisCacheKey(fromPath('/m/a.mp4'), { language: 'zh' })],
      ['model', analysisCacheKey(fromPath('/m/a.mp4'), { modelId: 'whisper-small' })],
      ['time-out', analysisCacheKey(fromPath('/m/a.mp4'), { transcriptionTimeoutMs: 60000 })],
    ];
    for (const [what, other] of differing) expect(other, what).not.toBe(key);
    // Without a path, or a path recorded without the file's facts (an earlier build), the asset's
    // own id and stored copy stand for the file; without a file there is nothing to key.
    expect(analysisCacheKey(asset(), {})).not.toBe(analysisCacheKey(asset({ id: 'm2' }), {}));
    const unknown = { type: 'tauriPath', path: '/m/a.mp4' };
    expect(analysisCacheKey(asset({ source: unknown } as Partial<MediaAsset>), {})).not.toBe(analysisCacheKey(asset({ id: 'm2', source: unknown } as Partial<MediaAsset>), {}));
    expect(analysisCacheKey(asset({ file: undefined }), {})).toBeNull();
  });

  it('analyses a key once, also for requests that come while it runs, and hands every caller its own copy', async () => {
    const cache = new AnalysisCache();
    let finish: (value: AiEditingVideoAnalysis) => void = () => {};
    const analyse = vi.fn(() => new Promise<AiEditingVideoAnalysis>((resolve) => (finish = resolve)));
    const first = cache.get('k', analyse);
    const second = cache.get('k', analyse);
    finish(analysis());
    const [a, b] = await Promise.all([first, second]);
    a.analysisWarnings.push('changed by a caller');
    const c = await cache.get('k', analyse);
    expect(analyse).toHaveBeenCalledTimes(1);
    expect(b.analysisWarnings).toEqual([]);
    expect(c.analysisWarnings).toEqual([]);
  });

  it('keeps no analysis that failed or ran into a time-out', async () => {
    const cache = new AnalysisCache();
    const failing = vi.fn().mockRejectedValueOnce(new Error('decoder gone')).mockResolvedValue(analysis());
    await expect(cache.get('a', failing)).rejects.toThrow('decoder gone');
    await cache.get('a', failing);
    await cache.get('a', failing);
    expect(failing).toHaveBeenCalledTimes(2);

    for (const warning of ['音频已完成电平/气口审计，但转写失败：转写超过 180 秒，已降级为仅声音审计。', '音频解码失败：音频解码超过 50 秒未完成', '浏览器兜底抽帧失败：视频 metadata 加载超时。']) {
      const timedOut = vi.fn(async () => analysis([warning]));
      await cache.get(warning, timedOut);
      await cache.get(warning, timedOut);
      expect(timedOut, warning).toHaveBeenCalledTimes(2);
    }
    const kept = vi.fn(async () => analysis(['音频已完成电平/气口审计，但转写失败：file was not found locally']));
    await cache.get('kept', kept);
    await cache.get('kept', kept);
    expect(kept).toHaveBeenCalledTimes(1);
  });

  it('holds at most its limit, dropping the least recently used', async () => {
    const cache = new AnalysisCache(2);
    const analyse = vi.fn(async () => analysis());
    await cache.get('a', analyse);
    await cache.get('b', analyse);
    await cache.get('a', analyse);
    await cache.get('c', analyse); // drops b
    await cache.get('a', analyse);
    await cache.get('b', analyse);
    expect(analyse).toHaveBeenCalledTimes(4);
  });
});
