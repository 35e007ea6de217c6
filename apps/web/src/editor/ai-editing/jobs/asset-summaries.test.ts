import { describe, expect, it, vi } from 'vitest';
import type { MediaAsset } from '@/model/timeline/types';
import { AnalysisCache } from '../video-analysis/analysis-cache';
import type { VideoAnalysisDeps } from '../video-analysis/analyze';
import type { FrameSampling } from '../video-analysis/frames';
import { buildAssetSummaries, buildAssetSummariesWithAnalysis } from './asset-summaries';
import { matchTranscriptOverrides, normalizeTranscriptOverride } from './transcript-overrides';
import { summarizeAssetUnderstanding } from './understanding';

const RATE = 16000;
const tone = (seconds: number) => Float32Array.from({ length: seconds * RATE }, (_, i) => 0.2 * Math.sin(i / 3));

const LONG = '这是一段很长的口播内容，用来检查摘要是否只保留前七十二个字符，而不是把整段转写都塞进素材摘要里面去，后面还有更多的文字继续延伸下去。'.repeat(2);

function fakeDeps(transcript: string | Error): Partial<VideoAnalysisDeps> {
  return {
    sampleFrames: async () => ({ frames: [{ timeSeconds: 1, thumbnailDataUrl: 'data:image/jpeg;base64,AAA' }], durationSeconds: 10, width: 1280, height: 720, warnings: [] }),
    recognizeText: async () => '招牌',
    decodeAudio: async () => tone(10),
    recognizer: {
      transcribe: async () => {
        if (transcript instanceof Error) throw transcript;
        return { text: transcript, segments: [] };
      },
      cancel: () => {},
      terminate: () => {},
    },
  };
}

const asset = (id: string, type: MediaAsset['type'], extra: Partial<MediaAsset> = {}): MediaAsset => ({
  id,
  name: `${id}.${type === 'image' ? 'png' : 'mp4'}`,
  type,
  hasAudio: type !== 'image',
  duration: type === 'image' ? undefined : 10,
  width: 1280,
  height: 720,
  file: new File([], id),
  ...extra,
});

describe('asset summaries', () => {
  it('basic summaries skip ephemeral assets and carry the fact tags', () => {
    const list = buildAssetSummaries({ assets: [asset('a', 'video'), { ...asset('b', 'image'), ephemeral: true } as MediaAsset, asset('c', 'audio', { hasAudio: undefined, width: undefined })] });
    expect(list.map((s) => [s.id, s.tags, s.hasAudio])).toEqual([
      ['a', ['video', 'has-audio', '1280x720'], true],
      ['c', ['audio'], true],
    ]);
  });

  it('analysed summaries hold the 72-character transcript summary, no frame images, tags and notes; images stay basic', async () => {
    const progress = vi.fn();
    const [video, image] = await buildAssetSummariesWithAnalysis({
      assets: [asset('v', 'video'), asset('i', 'image')],
      analysisDeps: fakeDeps(LONG),
      onAssetAnalyzed: progress,
      onCloudAdvice: async () => ['云端视频：开头很强'],
    });
    expect(progress).toHaveBeenCalledWith('v.mp4', 1, 1);
    expect(video.transcript).toHaveLength(72);
    expect(video.transcript?.endsWith('…')).toBe(true);
    expect(video.analysis?.transcript).toBe(LONG);
    expect(video.analysis?.frameInsights[0].thumbnailDataUrl).toBeUndefined();
    expect(video.analysis?.framePack[0].thumbnailDataUrl).toBeUndefined();
    expect(video.tags).toEqual(expect.arrayContaining(['analysis-complete', 'cloud-advice', 'transcribed', 'audio-metrics', 'ocr-text', 'keyframes']));
    expect(video.notes).toContain('云端视频：开头很强');
    expect(video.notes).toMatch(/素材价值：\w+，开头 \d+\/100/);
    expect(image.analysis).toBeUndefined();
  });

  it('a failing analysis keeps the basic summary with its error; failing advice is ignored', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const [s] = await buildAssetSummariesWithAnalysis({
      assets: [asset('v', 'video')],
      analysisDeps: { ...fakeDeps('x'), decodeAudio: undefined, sampleFrames: () => Promise.reject(new Error('kaput')) },
    });
    expect(s.analysisError).toBe('kaput');
    expect(s.tags.at(-1)).toBe('analysis-failed');
    expect(s.notes).toBe('视频理解失败，已回退到基础素材摘要。');
    const [t] = await buildAssetSummariesWithAnalysis({ assets: [asset('v', 'video')], analysisDeps: fakeDeps('ok'), onCloudAdvice: () => { throw new Error('down'); } });
    expect(t.tags).not.toContain('cloud-advice');
    errors.mockRestore();
  });

  it('an override fills a missing transcript and says where it came from; a local transcript wins', async () => {
    const overrides = [{ name: ' V.MP4 ', transcript: '外部稿子', source: 'agent', confirmed: true }];
    const [filled] = await buildAssetSummariesWithAnalysis({ assets: [asset('v', 'video')], analysisDeps: fakeDeps(new Error('no model')), transcriptOverrides: overrides });
    expect(filled.analysis?.transcript).toBe('外部稿子');
    expect(filled.analysis?.analysisWarnings).toContain('本地转写不可用，已采用可追溯外部转写：agent（confirmed）');
    expect(filled.analysis?.riskFlags).toContain('外部转写已标记为用户/代理确认，可作为字幕来源。');
    expect(filled.tags).toEqual(expect.arrayContaining(['external-transcript', 'confirmed-transcript']));
    expect(filled.notes).toContain('转写来源：agent（confirmed）');
    const [kept] = await buildAssetSummariesWithAnalysis({ assets: [asset('v', 'video')], analysisDeps: fakeDeps('本地转写'), transcriptOverrides: [{ mediaId: 'v', text: '外部' }] });
    expect(kept.analysis?.transcript).toBe('本地转写');
    expect(kept.analysis?.analysisWarnings).toEqual(['已收到外部转写，但保留本地原生转写优先：external_transcript（需确认）']);
    expect(kept.tags).not.toContain('external-transcript');
  });

  it('analyses assets side by side up to the limit, in asset order, keeping the summaries in asset order', async () => {
    const reading: string[] = [];
    const release = new Map<string, () => void>();
    const deps: Partial<VideoAnalysisDeps> = {
      ...fakeDeps('x'),
      sampleFrames: async (file) => ({
        frames: [{ timeSeconds: 1, thumbnailDataUrl: `data:${(file as File).name}` }],
        durationSeconds: 10 + Number((file as File).name.slice(1)),
        warnings: [],
      }),
      recognizeText: (picture) =>
        new Promise((resolve) => {
          reading.push(picture.slice(5));
          release.set(picture.slice(5), () => resolve('招牌'));
        }),
    };
    const progress = vi.fn();
    const assets = ['v1', 'v2', 'v3'].map((id) => asset(id, 'video'));
    const run = buildAssetSummariesWithAnalysis({ assets, analysisDeps: deps, concurrency: 2, onAssetAnalyzed: progress });
    await vi.waitFor(() => expect(reading).toEqual(['v1', 'v2']));
    release.get('v2')!();
    await vi.waitFor(() => expect(reading).toEqual(['v1', 'v2', 'v3']));
    release.get('v3')!();
    release.get('v1')!();
    const summaries = await run;
    expect(summaries.map((s) => [s.id, s.analysis?.durationSeconds])).toEqual([['v1', 11], ['v2', 12], ['v3', 13]]);
    expect(progress.mock.calls).toEqual([['v1.mp4', 1, 3], ['v2.mp4', 2, 3], ['v3.mp4', 3, 3]]);
  });

  it('with a shared cache an unchanged file is analysed once across calls, the cloud advice asked each time', async () => {
    const deps = fakeDeps('口播');
    const sampleFrames = vi.fn(deps.sampleFrames!);
    const advice = vi.fn(async () => ['云端视频：第二次']);
    const cache = new AnalysisCache();
    const assets = [asset('a', 'video', { source: { type: 'tauriPath', path: '/m/a.mp4' } } as Partial<MediaAsset>), asset('b', 'audio')];
    const first = await buildAssetSummariesWithAnalysis({ assets, analysisDeps: { ...deps, sampleFrames }, analysisCache: cache });
    const again = await buildAssetSummariesWithAnalysis({ assets, analysisDeps: { ...deps, sampleFrames }, analysisCache: cache, onCloudAdvice: advice });
    expect(sampleFrames).toHaveBeenCalledTimes(1);
    expect(advice).toHaveBeenCalledTimes(2);
    expect(again.map((s) => s.analysis)).toEqual(first.map((s) => s.analysis));
    expect(again[0].notes).toContain('云端视频：第二次');
  });

  it('override normalising: short segments dropped, text from segments, no text ignored, last same-name asset wins', () => {
    expect(normalizeTranscriptOverride({ transcript: '全文', segments: [{ text: 'a', startSeconds: 1, endSeconds: 1.01 }] })).toEqual({ transcript: '全文', segments: [], source: '', confirmed: false });
    expect(normalizeTranscriptOverride({ segments: [{ text: ' 乙 ', startSeconds: 3, endSeconds: 4 }, { text: '甲', startSeconds: -1, endSeconds: 2 }] })?.transcript).toBe('甲 乙');
    expect(normalizeTranscriptOverride({ transcript: '  ' })).toBeNull();
    const map = matchTranscriptOverrides([{ assetName: 'same', text: 't' }, { assetId: 'nope', text: 'x' }], [{ id: '1', name: 'Same' }, { id: '2', name: 'same ' }]);
    expect([...map.keys()]).toEqual(['2']);
  });
});

describe('asset understanding report', () => {
  it('no assets: insufficient, analyse first', () => {
    const r = summarizeAssetUnderstanding({ assetSummaries: [] });
    expect([r.status, r.agentNextAction, r.missingSignals, r.coverageRatio]).toEqual(['insufficient', 'analyze_assets', ['没有素材可供理解。'], 0]);
  });

  it('two analysed videos and an unanalysed image: coverage 0.667 and partial at best', async () => {
    const summaries = await buildAssetSummariesWithAnalysis({ assets: [asset('a', 'video'), asset('b', 'video'), asset('pic', 'image')], analysisDeps: fakeDeps('口播') });
    const r = summarizeAssetUnderstanding({ assetSummaries: summaries });
    expect(r.coverageRatio).toBe(0.667);
    expect(r.missingSignals).toContain('pic.png 尚未完成素材理解。');
    expect(r.status).toBe('partial');
    expect(r.agentNextStep).toBe('素材理解可支持粗剪，但需带风险继续：pic.png 尚未完成素材理解。。');
    expect(r.warnings[0]).toBe('素材理解覆盖 67%，低于 80%。');
  });

  it('fully evidenced material is complete', async () => {
    const summaries = await buildAssetSummariesWithAnalysis({ assets: [asset('a', 'video')], analysisDeps: fakeDeps('口播') });
    const r = summarizeAssetUnderstanding({ assetSummaries: summaries });
    expect([r.status, r.agentNextAction, r.transcribedAssetCount, r.keyframeAssetCount]).toEqual(['complete', 'plan_with_assets', 1, 1]);
  });
});
