// `analyzeVideoAsset`: one media asset (video or audio) to its understanding report, inside the page.
// Every failing stage becomes a warning; the report is built from whatever was obtained.
import { decodeAudioToFloat32, decodeFileAudio, downmixToMono, TRANSCRIPTION_SAMPLE_RATE } from '@/render/audio/decode';
import type { MediaAsset } from '@/model/timeline/types';
import { withTimeLimit } from '@/base/utils/time-limit';
import { analyzeAudioMetrics, detectAudioBreathPoints } from './audio-signals';
import { sampleFramesWithBrowser, sampleFramesWithDecoder, type FrameSampling } from './frames';
import { recognizeTextFromImage } from './ocr';
import { buildVideoAnalysis, type ObtainedSignals } from './report';
import { getAnalysisSpeechRecognizer, transcribeForAnalysis, type SpeechRecognizer } from './transcript';
import { describeAnalysisError, type AiEditingVideoAnalysis } from './types';

export const BROWSER_FALLBACK_REASON = 'browser-video-fallback';
/**
 * A decoder that never answers (seen with the web view's audio decoder on some files) must not hold
 * the analysis forever: past 30 s plus twice the media length the sound counts as undecodable.
 */
export function audioDecodeTimeoutMs(durationSeconds: number | undefined): number {
  return 30000 + 2000 * (durationSeconds !== undefined && Number.isFinite(durationSeconds) ? Math.max(0, durationSeconds) : 600);
}

function withDecodeTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
  return withTimeLimit(promise, ms, () => new Error(`音频解码超过 ${Math.round(ms / 1000)} 秒未完成`));
}

/** The stages an analysis runs; the page's defaults are below, tests and benchmarks hand in their own. */
export interface VideoAnalysisDeps {
  sampleFrames(file: Blob): Promise<FrameSampling>;
  sampleFramesFallback(file: Blob, known: { durationSeconds?: number; width?: number; height?: number }): Promise<FrameSampling>;
  recognizeText(imageDataUrl: string): Promise<string>;
  /** Mono 16 kHz samples of the asset's sound; null when it has none; throws on a decoding error. */
  decodeAudio(asset: MediaAsset): Promise<Float32Array | null>;
  recognizer: SpeechRecognizer | null;
}

async function decodeAssetAudio(asset: MediaAsset): Promise<Float32Array | null> {
  if (!asset.file) return null;
  // A large sound file gives the decoder its audio track alone, never the whole file.
  if (asset.type === 'audio') return (await decodeAudioToFloat32(asset.file, TRANSCRIPTION_SAMPLE_RATE)).samples;
  const buffer = await decodeFileAudio(asset.file, TRANSCRIPTION_SAMPLE_RATE);
  return buffer ? downmixToMono(buffer) : null;
}

export function pageVideoAnalysisDeps(): VideoAnalysisDeps {
  return {
    sampleFrames: sampleFramesWithDecoder,
    sampleFramesFallback: sampleFramesWithBrowser,
    recognizeText: (imageDataUrl) => recognizeTextFromImage({ imageDataUrl }),
    decodeAudio: decodeAssetAudio,
    recognizer: getAnalysisSpeechRecognizer(),
  };
}

export interface AnalyzeVideoAssetArgs {
  asset: MediaAsset;
  language?: string;
  modelId?: string;
  transcriptionTimeoutMs?: number;
  deps?: Partial<VideoAnalysisDeps>;
}

export async function analyzeVideoAsset({
  asset,
  language = 'auto',
  modelId,
  transcriptionTimeoutMs,
  deps: given,
}: AnalyzeVideoAssetArgs): Promise<AiEditingVideoAnalysis> {
  const deps = { ...pageVideoAnalysisDeps(), ...given };
  const isVideo = asset.type === 'video';
  const hasAudio = asset.hasAudio ?? asset.type === 'audio';
  const signals: ObtainedSignals = {
    assetName: asset.name ?? asset.id,
    isVideo,
    hasAudio,
    durationSeconds: asset.duration,
    width: asset.width,
    height: asset.height,
    warnings: [],
    frames: [],
    breathPoints: [],
  };

  if (isVideo && asset.file) {
    const sampled = await deps.sampleFrames(asset.file);
    signals.warnings.push(...sampled.warnings);
    if (sampled.durationSeconds !== undefined) signals.durationSeconds = sampled.durationSeconds;
    if (sampled.width !== undefined) signals.width = sampled.width;
    if (sampled.height !== undefined) signals.height = sampled.height;
    for (const frame of sampled.frames) {
      const text = await deps.recognizeText(frame.thumbnailDataUrl);
      signals.frames.push({ timeSeconds: frame.timeSeconds, text, thumbnailDataUrl: frame.thumbnailDataUrl });
    }
    if (signals.frames.length === 0) {
      try {
        const fallback = await deps.sampleFramesFallback(asset.file, {
          durationSeconds: signals.durationSeconds,
          width: signals.width,
          height: signals.height,
        });
        for (const frame of fallback.frames) {
          const text = await deps.recognizeText(frame.thumbnailDataUrl);
          signals.frames.push({ timeSeconds: frame.timeSeconds, text, thumbnailDataUrl: frame.thumbnailDataUrl, extraReasons: [BROWSER_FALLBACK_REASON] });
        }
        signals.durationSeconds = fallback.durationSeconds;
        signals.width = fallback.width;
        signals.height = fallback.height;
        signals.warnings.push('mediabunny 视频抽帧不可用，已使用浏览器 video/canvas 兜底抽帧。');
      } catch (error) {
        signals.warnings.push(`浏览器兜底抽帧失败：${describeAnalysisError(error)}`);
      }
    }
  }

  if (hasAudio) {
    let samples: Float32Array | null = null;
    try {
      samples = await withDecodeTimeout(deps.decodeAudio(asset), audioDecodeTimeoutMs(signals.durationSeconds));
      if (!samples || samples.length === 0) {
        samples = null;
        signals.warnings.push('未能从素材中解出音频样本。');
      }
    } catch (error) {
      signals.warnings.push(`音频解码失败：${describeAnalysisError(error)}`);
    }
    if (samples) {
      const sampleRate = TRANSCRIPTION_SAMPLE_RATE;
      signals.audioMetrics = analyzeAudioMetrics({ samples, sampleRate });
      signals.breathPoints = detectAudioBreathPoints({ samples, sampleRate, durationSeconds: signals.durationSeconds });
      try {
        const outcome = await transcribeForAnalysis({
          recognizer: deps.recognizer,
          audioData: samples,
          language,
          modelId,
          timeoutMs: transcriptionTimeoutMs,
        });
        signals.warnings.push(...outcome.warnings);
        signals.transcript = outcome.transcript;
        signals.transcriptSegments = outcome.segments;
      } catch (error) {
        const earlier = (error as { warnings?: string[] } | null)?.warnings;
        if (Array.isArray(earlier)) signals.warnings.push(...earlier);
        signals.warnings.push(`音频已完成电平/气口审计，但转写失败：${describeAnalysisError(error)}`);
      }
    }
  } else if (isVideo) {
    signals.warnings.push('素材没有可用音频轨。');
  }

  return buildVideoAnalysis(signals);
}
