import { describe, expect, it, vi } from 'vitest';
import type { AudioBufferLike } from '@/render/audio/context';
import {
  buildSourceWaveformSummary,
  buildWaveformSampleBuckets,
  buildWaveformSourceKey,
  sampleSourceWaveformSummary,
} from './summary';
import { WaveformCache } from './waveform-cache';

const buffer = (channels: Float32Array[], sampleRate = 1000): AudioBufferLike => ({
  numberOfChannels: channels.length,
  length: channels[0].length,
  sampleRate,
  getChannelData: (c) => channels[c],
});

describe('waveform summary', () => {
  it('keeps the peak of every bucket over all channels; 1,000 samples give 8 buckets', () => {
    const left = new Float32Array(1000);
    const right = new Float32Array(1000);
    left[5] = -0.8;
    right[6] = 0.5;
    right[999] = -0.3;
    const summary = buildSourceWaveformSummary({ sourceKey: buildWaveformSourceKey({ kind: 'media', id: 'm1' }), buffer: buffer([left, right]) });
    expect(summary).toMatchObject({ sourceKey: 'media:m1', sampleRate: 1000, totalSamples: 1000, bucketSize: 128 });
    expect(Array.from(summary.amplitudes, (v) => Math.round(v * 100) / 100)).toEqual([0.8, 0, 0, 0, 0, 0, 0, 0.3]);
    expect(buildSourceWaveformSummary({ sourceKey: 'k', buffer: buffer([new Float32Array(0)]), bucketSize: 0.5 }).amplitudes).toHaveLength(1);
  });

  it('maps bars to sample ranges through trims and speed, and samples peaks', () => {
    const buckets = buildWaveformSampleBuckets({
      clipLeftPx: 0,
      clipRightPx: 250,
      barCount: 3,
      pixelsPerSecond: 100,
      clipDurationSec: 2.5,
      sourceStartSec: 1,
      retime: { rate: 2 },
      sampleRate: 1000,
      maxSampleExclusive: 5000,
      barStepPx: 100,
    });
    expect(buckets).toEqual([
      { bucketStart: 1000, bucketEnd: 3000 },
      { bucketStart: 3000, bucketEnd: 5000 },
      { bucketStart: 5000, bucketEnd: 5000 },
    ]);
    const amplitudes = Float32Array.from({ length: 40 }, (_, i) => i / 100);
    const summary = { sourceKey: 'k', sampleRate: 1000, totalSamples: 5000, bucketSize: 128, amplitudes };
    expect(sampleSourceWaveformSummary({ summary, buckets })).toEqual([
      expect.closeTo(0.23, 6), // buckets 7..23
      expect.closeTo(0.39, 6), // capped at the last bucket
      0,
    ]);
  });
});

describe('waveform cache', () => {
  it('shares one build per key, retries after a failure and reports missing sources', async () => {
    const decode = vi.fn(async () => buffer([Float32Array.from([0.5, -1])]));
    let status = 500;
    const fetchAudio = vi.fn(async () => new Response(new Uint8Array(4), { status }));
    const cache = new WaveformCache(decode, fetchAudio);
    const file = new Blob([new Uint8Array(8)]);
    const [a, b] = await Promise.all([cache.getSourceSummary({ sourceKey: 'media:x', sourceFile: file }), cache.getSourceSummary({ sourceKey: 'media:x' })]);
    expect(a).toBe(b);
    expect(decode).toHaveBeenCalledTimes(1);
    expect(a.amplitudes[0]).toBe(1);

    await expect(cache.getSourceSummary({ sourceKey: 'library:u', audioUrl: 'https://s.invalid/u' })).rejects.toThrow('Failed to fetch waveform source: 500');
    status = 200;
    await expect(cache.getSourceSummary({ sourceKey: 'library:u', audioUrl: 'https://s.invalid/u' })).resolves.toMatchObject({ sourceKey: 'library:u' });
    await expect(cache.getSourceSummary({ sourceKey: 'media:none' })).rejects.toThrow('No waveform source available for media:none');

    cache.clearSource({ sourceKey: 'media:x' });
    await cache.getSourceSummary({ sourceKey: 'media:x', sourceFile: file });
    expect(decode).toHaveBeenCalledTimes(3);
  });
});

describe('waveform eviction', () => {
  it('evicting a media asset forgets its summary, so the next request rebuilds it', async () => {
    const { createDefaultServices } = await import('@/editor/core/services');
    const { waveformCache } = await import('./waveform-cache');
    const request = { sourceKey: buildWaveformSourceKey({ kind: 'media', id: 'a1' }), audioBuffer: buffer([Float32Array.from([0.2])]) };
    const first = await waveformCache.getSourceSummary(request);
    expect(await waveformCache.getSourceSummary(request)).toBe(first);
    createDefaultServices().media.evictAsset({ assetId: 'a1' });
    expect(await waveformCache.getSourceSummary(request)).not.toBe(first);
  });
});
