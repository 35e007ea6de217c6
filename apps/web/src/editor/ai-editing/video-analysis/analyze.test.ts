import { describe, expect, it, vi } from 'vitest';
import type { MediaAsset } from '@/model/timeline/types';
import { analyzeVideoAsset, type VideoAnalysisDeps } from './analyze';
import { analyzeAudioMetrics, detectAudioBreathPoints } from './audio-signals';
import { buildFramePack, buildFrameInsight, summarizeTranscript } from './report';
import { resolveTranscriptionTimeoutMs, type SpeechRecognizer } from './transcript';
import { decoderSampleTimes, browserSampleTimes } from './frames';
import { SoundDecodeTimeout } from '@/render/audio/decode';

const RATE = 16000;

/** Tone at 0.3 amplitude with silent gaps [from, to) in seconds. */
function toneWithGaps(seconds: number, gaps: Array<[number, number]>): Float32Array {
  const samples = new Float32Array(seconds * RATE);
  for (let i = 0; i < samples.length; i += 1) {
    const t = i / RATE;
    if (!gaps.some(([a, b]) => t >= a && t < b)) samples[i] = 0.3 * Math.sin((2 * Math.PI * 440 * i) / RATE);
  }
  return samples;
}

function recognizer(result: { text: string; segments?: Array<{ text: string; start: number; end: number }> } | Error): SpeechRecognizer {
  return {
    transcribe: vi.fn(async () => {
      if (result instanceof Error) throw result;
      return { text: result.text, segments: result.segments ?? [] };
    }),
    cancel: vi.fn(),
    terminate: vi.fn(),
  };
}

function deps(overrides: Partial<VideoAnalysisDeps> = {}): Partial<VideoAnalysisDeps> {
  return {
    sampleFrames: async () => ({
      frames: decoderSampleTimes(20).map((t) => ({ timeSeconds: t, thumbnailDataUrl: `data:image/jpeg;base64,${t}` })),
      durationSeconds: 20,
      width: 1920,
      height: 1080,
      warnings: [],
    }),
    sampleFramesFallback: async () => {
      throw new Error('没有从浏览器 video/canvas 兜底中抽到可用帧。');
    },
    recognizeText: async (url) => (url.endsWith(',0.6') ? '今日特价 SALE' : ''),
    decodeAudio: async () => toneWithGaps(20, [[5, 6.5]]),
    recognizer: recognizer({ text: ' 大家好，今天讲三件事。 ', segments: [{ text: '大家好', start: 0.2, end: 1.6 }, { text: ' ', start: 2, end: 3 }, { text: '短', start: 4, end: 4.1 }] }),
    ...overrides,
  };
}

const video = (extra: Partial<MediaAsset> = {}): MediaAsset => ({
  id: 'v1',
  name: 'clip.mp4',
  type: 'video',
  hasAudio: true,
  duration: 20,
  file: new File([], 'clip.mp4'),
  ...extra,
});

describe('analyzeVideoAsset status table', () => {
  it('a video with frames, sound and a transcript is complete', async () => {
    const report = await analyzeVideoAsset({ asset: video(), deps: deps() });
    expect(report.analysisStatus).toBe('complete');
    expect(report.analysisWarnings).toEqual([]);
    expect(report.frameInsights.map((f) => [f.timeSeconds, f.label])).toEqual([
      [0.6, '前2秒钩子帧'], [2, '开头关键帧'], [4.4, '开头关键帧'], [7.2, '节奏建立帧'],
      [10, '节奏建立帧'], [12.8, '主体信息帧'], [15.600000000000001, '主体信息帧'], [18.4, '主体信息帧'],
    ].map(([t, l]) => [expect.closeTo(t as number, 6), l]));
    expect(report.frameInsights[0]).toMatchObject({ text: '今日特价 SALE', visualValueScore: 92 });
    expect(report.framePack).toHaveLength(8);
    expect(report.framePack[0]).toMatchObject({ purpose: 'hook', ocrText: '今日特价 SALE', evidence: expect.arrayContaining(['OCR: 今日特价 SALE']) });
    expect(report.transcript).toBe('大家好，今天讲三件事。');
    expect(report.transcriptSegments).toEqual([{ text: '大家好', startSeconds: 0.2, endSeconds: 1.6 }]);
    expect(report.ocrText).toBe('今日特价 SALE');
    expect(report.breathPoints).toEqual([expect.objectContaining({ confidence: 'high', label: '明显停顿，可作为剪点' })]);
    expect(report.breathPoints[0].startSeconds).toBeCloseTo(5, 5);
    expect(report.breathPoints[0].endSeconds).toBeCloseTo(6.4, 5);
    expect(report.deleteCandidates).toHaveLength(1);
    expect(report.summary).toContain('clip.mp4 的视频分析完成。 已抽取 8 个关键帧。');
    expect(report.directorBrief.startsWith('素材 clip.mp4：建议用途 ')).toBe(true);
  });

  it('a failed transcription leaves metrics and pauses and makes the report partial', async () => {
    const report = await analyzeVideoAsset({ asset: video(), deps: deps({ recognizer: recognizer(new Error('boom')) }) });
    expect(report.analysisStatus).toBe('partial');
    expect(report.analysisWarnings).toEqual(['音频已完成电平/气口审计，但转写失败：boom']);
    expect(report.audioMetrics).toBeDefined();
    expect(report.breathPoints).toHaveLength(1);
    expect(report.riskFlags).toContain('音频已审计但未完成转写，字幕和口播剪点需要补跑转写或人工确认。');
    expect(report.missingSignals).toContain('音频电平/气口已审计，但还缺少转写文本。');
  });

  it('without a recogniser the sound is still audited and the gap is named', async () => {
    const report = await analyzeVideoAsset({ asset: video(), deps: deps({ recognizer: null }) });
    expect(report.analysisStatus).toBe('partial');
    expect(report.analysisWarnings[0]).toMatch(/^音频已完成电平\/气口审计，但转写失败：/);
  });

  it('nothing obtained is basic; a container failure and a failed fallback are both warnings', async () => {
    const report = await analyzeVideoAsset({
      asset: video({ hasAudio: false }),
      deps: deps({ sampleFrames: async () => ({ frames: [], warnings: ['视频容器解析失败：bad'] }) }),
    });
    expect(report.analysisStatus).toBe('basic');
    expect(report.analysisWarnings).toEqual([
      '视频容器解析失败：bad',
      '浏览器兜底抽帧失败：没有从浏览器 video/canvas 兜底中抽到可用帧。',
      '素材没有可用音频轨。',
    ]);
    expect(report.riskFlags).toEqual(['缺少可转写音频，口播节奏需要人工确认。', '当前素材没有明显文本或口播信号，建议补充字幕或现场说明。']);
    expect(report.valueProfile.speechScore).toBe(18);
    expect(report.missingSignals).toEqual(['未提取到足够的关键帧。', '未识别到画面文本。']);
  });

  it('the browser fallback supplies frames, marks them and replaces the size', async () => {
    const report = await analyzeVideoAsset({
      asset: video({ hasAudio: false }),
      deps: deps({
        sampleFrames: async () => ({ frames: [], warnings: [] }),
        sampleFramesFallback: async () => ({ frames: [{ timeSeconds: 1, thumbnailDataUrl: 'data:x' }], durationSeconds: 9, width: 640, height: 360, warnings: [] }),
      }),
    });
    expect(report.frameInsights[0].reasons.at(-1)).toBe('browser-video-fallback');
    expect([report.durationSeconds, report.width, report.height]).toEqual([9, 640, 360]);
    expect(report.analysisWarnings).toContain('mediabunny 视频抽帧不可用，已使用浏览器 video/canvas 兜底抽帧。');
    // Longer than 8 s, a frame, no transcript, no text: the tail is a low-confidence delete candidate.
    expect(report.deleteCandidates.at(-1)).toEqual({ startSeconds: 6, endSeconds: 9, reason: '尾段缺少口播和画面文字信号，建议复查是否为空镜。', confidence: 'low' });
  });

  it('a decode that never answered becomes a decode warning naming the file; the frames are still read', async () => {
    const report = await analyzeVideoAsset({
      asset: video(),
      deps: deps({
        decodeAudio: async () => {
          throw new SoundDecodeTimeout('clip.mp4', 70000);
        },
      }),
    });
    expect(report.analysisWarnings).toEqual(['音频解码失败：音频解码超过 70 秒未完成（clip.mp4）']);
    expect(report.frameInsights).toHaveLength(8);
  });

  it('an audio asset gives no frames and no picture warnings; decode errors are named', async () => {
    const audio: MediaAsset = { id: 'a', name: 'voice.wav', type: 'audio', file: new File([], 'v.wav') };
    const failing = await analyzeVideoAsset({ asset: audio, deps: deps({ recognizer: recognizer(new Error('x')) }) });
    expect(failing.frameInsights).toEqual([]);
    expect(failing.analysisStatus).toBe('partial');
    expect(failing.missingSignals).toEqual(['音频电平/气口已审计，但还缺少转写文本。']);
    const undecodable = await analyzeVideoAsset({ asset: audio, deps: deps({ decodeAudio: async () => { throw 'bad data'; } }) });
    expect(undecodable.analysisWarnings).toEqual(['音频解码失败：bad data']);
    const empty = await analyzeVideoAsset({ asset: audio, deps: deps({ decodeAudio: async () => null }) });
    expect(empty.analysisWarnings).toEqual(['未能从素材中解出音频样本。']);
    expect(empty.analysisStatus).toBe('basic');
  });
});

describe('analyses side by side', () => {
  it('decode their media one at a time, and read each frame while the rest are still being decoded', async () => {
    let decoding = 0;
    let most = 0;
    const gates: Array<() => void> = [];
    const recognizeText = vi.fn(async () => '');
    const sampleFrames: VideoAnalysisDeps['sampleFrames'] = async (_file, onFrame) => {
      decoding += 1;
      most = Math.max(most, decoding);
      const frames = [0, 1].map((t) => ({ timeSeconds: t, thumbnailDataUrl: `data:image/jpeg;base64,${gates.length}-${t}` }));
      onFrame?.(frames[0]);
      await new Promise<void>((resolve) => gates.push(resolve));
      onFrame?.(frames[1]);
      decoding -= 1;
      return { frames, durationSeconds: 20, width: 1920, height: 1080, warnings: [] };
    };
    const both = [0, 1].map(() => analyzeVideoAsset({ asset: video(), deps: deps({ sampleFrames, recognizeText }) }));
    await vi.waitFor(() => expect(recognizeText).toHaveBeenCalledWith('data:image/jpeg;base64,0-0'));
    expect(gates).toHaveLength(1); // the second analysis waits for the decoder
    gates[0]();
    await vi.waitFor(() => expect(gates).toHaveLength(2));
    gates[1]();
    const reports = await Promise.all(both);
    expect(most).toBe(1);
    expect(reports.map((r) => r.frameInsights.length)).toEqual([2, 2]);
    expect(recognizeText).toHaveBeenCalledTimes(4);
  });
});

describe('transcript fallbacks', () => {
  it('a failing larger model retries once on whisper-tiny and says so', async () => {
    const rec = recognizer({ text: 'ok' });
    (rec.transcribe as ReturnType<typeof vi.fn>).mockRejectedValueOnce(new Error('oom'));
    const report = await analyzeVideoAsset({ asset: video(), modelId: 'whisper-small', deps: deps({ recognizer: rec }) });
    expect(rec.transcribe).toHaveBeenCalledTimes(2);
    expect((rec.transcribe as ReturnType<typeof vi.fn>).mock.calls[1][0].modelId).toBe('whisper-tiny');
    expect(report.transcript).toBe('ok');
    expect(report.analysisWarnings).toEqual(['转写模型 whisper-small 失败：oom；已改用 whisper-tiny 快速兜底重试。']);
  });

  it('a failing fast model is final', async () => {
    const rec = recognizer(new Error('no model'));
    const report = await analyzeVideoAsset({ asset: video(), deps: deps({ recognizer: rec }) });
    expect(rec.transcribe).toHaveBeenCalledTimes(1);
    expect(report.transcript).toBeUndefined();
  });

  it('a transcription that outlasts its time-out is cancelled and its worker ended', async () => {
    vi.useFakeTimers();
    try {
      const rec: SpeechRecognizer = { transcribe: () => new Promise(() => {}), cancel: vi.fn(), terminate: vi.fn() };
      const pending = analyzeVideoAsset({ asset: video(), transcriptionTimeoutMs: 5000, deps: deps({ recognizer: rec }) });
      await vi.advanceTimersByTimeAsync(15000);
      const report = await pending;
      expect(rec.cancel).toHaveBeenCalled();
      expect(rec.terminate).toHaveBeenCalled();
      expect(report.analysisWarnings).toEqual(['音频已完成电平/气口审计，但转写失败：转写超过 15 秒，已降级为仅声音审计。']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('analyses side by side take turns at the transcription; each time-out counts from its own start', async () => {
    vi.useFakeTimers();
    try {
      let running = 0;
      let most = 0;
      const finish: Array<() => void> = [];
      const rec: SpeechRecognizer = {
        transcribe: vi.fn(() => {
          running += 1;
          most = Math.max(most, running);
          return new Promise<{ text: string; segments: [] }>((resolve) => finish.push(() => { running -= 1; resolve({ text: 'ok', segments: [] }); }));
        }),
        cancel: vi.fn(),
        terminate: vi.fn(),
      };
      const both = [0, 1].map(() => analyzeVideoAsset({ asset: video(), transcriptionTimeoutMs: 15000, deps: deps({ recognizer: rec }) }));
      await vi.advanceTimersByTimeAsync(10000);
      expect(rec.transcribe).toHaveBeenCalledTimes(1);
      finish[0]();
      await vi.advanceTimersByTimeAsync(10000); // 20 s after both asked, 10 s into the second's own turn
      expect(rec.transcribe).toHaveBeenCalledTimes(2);
      finish[1]();
      const reports = await Promise.all(both);
      expect(reports.map((r) => [r.transcript, r.analysisWarnings])).toEqual([['ok', []], ['ok', []]]);
      expect(most).toBe(1);
      expect(rec.cancel).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [undefined, 180000], [Number.NaN, 180000], [5000, 15000], [1e9, 600000], [20000.4, 20000],
  ])('time-out %s gives %s ms', (given, expected) => {
    expect(resolveTranscriptionTimeoutMs(given)).toBe(expected);
  });
});

describe('sound figures and pauses', () => {
  it('a silent clip: floor figures, no pause (the one run starts at 0 s)', () => {
    const silent = new Float32Array(10 * RATE);
    expect(analyzeAudioMetrics({ samples: silent, sampleRate: RATE })).toMatchObject({ rmsDb: -120, suggestedVoiceVolumeDb: 0, silenceRatio: 1, dynamicRangeHint: 'quiet' });
    expect(detectAudioBreathPoints({ samples: silent, sampleRate: RATE })).toEqual([]);
    expect(analyzeAudioMetrics({ samples: [], sampleRate: RATE }).peakDb).toBe(-120);
  });

  it('gain aims at −20 dB RMS with 1 dB of peak headroom; hints by level', () => {
    const tone = toneWithGaps(2, []);
    const m = analyzeAudioMetrics({ samples: tone, sampleRate: RATE });
    expect(m.rmsDb).toBeCloseTo(-13.47, 1);
    expect(m.dynamicRangeHint).toBe('loud');
    expect(m.suggestedVoiceVolumeDb).toBe(-6.5);
    const quiet = analyzeAudioMetrics({ samples: tone.map((s) => s / 100), sampleRate: RATE });
    expect(quiet.dynamicRangeHint).toBe('quiet');
    expect(quiet.suggestedVoiceVolumeDb).toBe(12);
    const spiky = tone.map((s) => s / 15);
    spiky[100] = 0.7; // peak −3.1 dB: the headroom rule caps the gain at +2.1
    expect(analyzeAudioMetrics({ samples: spiky, sampleRate: RATE }).suggestedVoiceVolumeDb).toBe(2.1);
  });

  it('pauses are graded by length and kept when they start after 0.2 s', () => {
    const points = detectAudioBreathPoints({ samples: toneWithGaps(12, [[0, 1], [2, 2.6], [4, 4.8], [6, 7.4]]), sampleRate: RATE });
    expect(points.map((p) => [p.confidence, +p.startSeconds.toFixed(2), +p.endSeconds.toFixed(2)])).toEqual([
      ['low', 2, 2.6], ['medium', 4, 4.8], ['high', 6, 7.4],
    ]);
  });
});

describe('report pieces', () => {
  it('transcript summary cuts to 72 characters with an ellipsis', () => {
    expect(summarizeTranscript('a  b\n c')).toBe('a b c');
    const long = summarizeTranscript('字'.repeat(80));
    expect(long).toHaveLength(72);
    expect(long.endsWith('…')).toBe(true);
  });

  it('the frame pack keeps the 12 best in time order', () => {
    const frames = Array.from({ length: 14 }, (_, i) => buildFrameInsight(20 + i, i % 2 ? 'x' : ''));
    const pack = buildFramePack(frames);
    expect(pack).toHaveLength(12);
    expect(pack.map((p) => p.timeSeconds)).toEqual([...pack.map((p) => p.timeSeconds)].sort((a, b) => a - b));
    expect(pack.filter((p) => p.ocrText).length).toBe(7);
  });

  it('sample times: decoder fractions; browser times clamped before the end without repeats', () => {
    expect(decoderSampleTimes(10)).toEqual([0.3, 1, 2.2, 3.6, 5, 6.4, 7.8, 9.2].map((t) => expect.closeTo(t, 6)));
    expect(browserSampleTimes(undefined)).toHaveLength(8);
    expect(browserSampleTimes(0.04)).toEqual([0]);
  });
});
