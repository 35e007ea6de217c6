// `analyzeVideoAsset`: one media asset (video or audio) to its understanding report, inside the page.
// Every failing stage becomes a warning; the report is built from whatever was obtained.
import { decodeFileAudio, decodeSoundFile, downmixToMono, TRANSCRIPTION_SAMPLE_RATE } from '@/render/audio/decode';
import { timeWork, timeWorkSync } from '@/base/diagnostics/work-timing';
import type { MediaAsset } from '@/model/timeline/types';
import { analyzeAudioMetrics, detectAudioBreathPoints } from './audio-signals';
import { sampleFramesWithBrowser, sampleFramesWithDecoder, type FrameSampling, type SampledFrame } from './frames';
import { recognizeTextFromImage, startOcrWorkers } from './ocr';
import { buildVideoAnalysis, type ObtainedSignals } from './report';
import { getAnalysisSpeechRecognizer, transcribeForAnalysis, TRANSCRIPTION_FAILED_WARNING, type SpeechRecognizer } from './transcript';
import { describeAnalysisError, type AiEditingVideoAnalysis } from './types';

export const BROWSER_FALLBACK_REASON = 'browser-video-fallback';

/**
 * Analyses that run side by side read their frames one at a time, as a lone analysis does: the web
 * view's video decoders are not relied on to serve several at once. Sound decodes take the decode
 * road's own turn (`render/audio/decode.ts`, which also times them); OCR, transcription and the rest
 * of the other analyses go on meanwhile.
 */
let decodeTurn: Promise<unknown> = Promise.resolve();
/** A frame read still running after this long (a few seconds is usual) no longer holds the next one back. */
export const DECODE_TURN_WAIT_MS = 120000;

export function inDecodeTurn<T>(work: () => Promise<T>): Promise<T> {
  const previous = decodeTurn;
  const run = new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, DECODE_TURN_WAIT_MS);
    void previous.finally(() => {
      clearTimeout(timer);
      resolve();
    });
  }).then(work);
  decodeTurn = run.catch(() => undefined);
  return run;
}

/** The stages an analysis runs; the page's defaults are below, tests and benchmarks hand in their own. */
export interface VideoAnalysisDeps {
  /** Frames at the sample times; `onFrame` hears of each as soon as it is drawn (the same object as in the result). */
  sampleFrames(file: Blob, onFrame?: (frame: SampledFrame) => void): Promise<FrameSampling>;
  sampleFramesFallback(file: Blob, known: { durationSeconds?: number; width?: number; height?: number }): Promise<FrameSampling>;
  recognizeText(imageDataUrl: string): Promise<string>;
  /** Readies the text recogniser for this many pictures to come (the page starts its OCR workers). */
  prepareRecognizer?(pictures: number): void;
  /** Mono 16 kHz samples of the asset's sound; null when it has none; throws on a decoding error or a decode that never answered. */
  decodeAudio(asset: MediaAsset): Promise<Float32Array | null>;
  recognizer: SpeechRecognizer | null;
}

/** Through the decode road, timed by the asset's length and asked once more when it stalls. */
async function decodeAssetAudio(asset: MediaAsset): Promise<Float32Array | null> {
  if (!asset.file) return null;
  const label = { source: asset.name ?? asset.file.name, seconds: asset.duration };
  // A large sound file gives the decoder its audio track alone, never the whole file.
  if (asset.type === 'audio') return downmixToMono(await decodeSoundFile(asset.file, TRANSCRIPTION_SAMPLE_RATE, label));
  const buffer = await decodeFileAudio(asset.file, TRANSCRIPTION_SAMPLE_RATE, label);
  return buffer ? downmixToMono(buffer) : null;
}

export function pageVideoAnalysisDeps(): VideoAnalysisDeps {
  return {
    sampleFrames: sampleFramesWithDecoder,
    sampleFramesFallback: sampleFramesWithBrowser,
    recognizeText: (imageDataUrl) => recognizeTextFromImage({ imageDataUrl }),
    prepareRecognizer: startOcrWorkers,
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

type SoundSignals = Pick<ObtainedSignals, 'audioMetrics' | 'breathPoints' | 'transcript' | 'transcriptSegments'> & { warnings: string[] };

/** The sound's stages (decode, figures and pauses, transcript); every failure becomes a warning, in stage order. */
async function listenToSound(args: {
  asset: MediaAsset;
  deps: VideoAnalysisDeps;
  durationSeconds: number | undefined;
  language: string;
  modelId?: string;
  transcriptionTimeoutMs?: number;
  timing: { asset: string };
}): Promise<SoundSignals> {
  const { asset, deps, durationSeconds, timing } = args;
  const heard: SoundSignals = { warnings: [], breathPoints: [] };
  let samples: Float32Array | null = null;
  try {
    samples = await timeWork('analysis:sound-decode', () => deps.decodeAudio(asset), timing);
    if (!samples || samples.length === 0) {
      samples = null;
      heard.warnings.push('未能从素材中解出音频样本。');
    }
  } catch (error) {
    heard.warnings.push(`音频解码失败：${describeAnalysisError(error)}`);
  }
  if (!samples) return heard;
  const sampleRate = TRANSCRIPTION_SAMPLE_RATE;
  const audioData = samples;
  timeWorkSync(
    'analysis:sound-measures',
    () => {
      heard.audioMetrics = analyzeAudioMetrics({ samples: audioData, sampleRate });
      heard.breathPoints = detectAudioBreathPoints({ samples: audioData, sampleRate, durationSeconds });
    },
    timing,
  );
  try {
    const outcome = await timeWork(
      'analysis:transcription',
      () =>
        transcribeForAnalysis({
          recognizer: deps.recognizer,
          audioData,
          language: args.language,
          modelId: args.modelId,
          timeoutMs: args.transcriptionTimeoutMs,
        }),
      timing,
    );
    heard.warnings.push(...outcome.warnings);
    heard.transcript = outcome.transcript;
    heard.transcriptSegments = outcome.segments;
  } catch (error) {
    const earlier = (error as { warnings?: string[] } | null)?.warnings;
    if (Array.isArray(earlier)) heard.warnings.push(...earlier);
    heard.warnings.push(`${TRANSCRIPTION_FAILED_WARNING}${describeAnalysisError(error)}`);
  }
  return heard;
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

  const timing = { asset: signals.assetName };
  const hear = () =>
    listenToSound({ asset, deps, durationSeconds: signals.durationSeconds, language, modelId, transcriptionTimeoutMs, timing });
  /** The sound's stages, when they could start before the frames were read: they need nothing from them. */
  let sound: Promise<SoundSignals> | null = null;
  if (isVideo && asset.file) {
    const file = asset.file;
    // Each frame goes to OCR as soon as it is drawn, while the rest are still being decoded.
    const reading = new Map<SampledFrame, Promise<string>>();
    const read = (frame: SampledFrame): Promise<string> => {
      let text = reading.get(frame);
      if (!text) {
        text = deps.recognizeText(frame.thumbnailDataUrl);
        text.catch(() => {});
        reading.set(frame, text);
      }
      return text;
    };
    const sampled = await timeWork('analysis:frames', () => inDecodeTurn(() => deps.sampleFrames(file, (frame) => void read(frame))), timing);
    signals.warnings.push(...sampled.warnings);
    if (sampled.durationSeconds !== undefined) signals.durationSeconds = sampled.durationSeconds;
    if (sampled.width !== undefined) signals.width = sampled.width;
    if (sampled.height !== undefined) signals.height = sampled.height;
    // With frames in hand the length is settled (no fallback will change it): the sound can go next.
    if (hasAudio && sampled.frames.length > 0) sound = hear();
    const texts = await timeWork('analysis:ocr', () => Promise.all(sampled.frames.map(read)), timing);
    sampled.frames.forEach((frame, i) => {
      signals.frames.push({ timeSeconds: frame.timeSeconds, text: texts[i], thumbnailDataUrl: frame.thumbnailDataUrl });
    });
    if (signals.frames.length === 0) {
      try {
        const known = { durationSeconds: signals.durationSeconds, width: signals.width, height: signals.height };
        const fallback = await inDecodeTurn(() => deps.sampleFramesFallback(file, known));
        const fallbackTexts = await Promise.all(fallback.frames.map((frame) => deps.recognizeText(frame.thumbnailDataUrl)));
        fallback.frames.forEach((frame, i) => {
          signals.frames.push({
            timeSeconds: frame.timeSeconds,
            text: fallbackTexts[i],
            thumbnailDataUrl: frame.thumbnailDataUrl,
            extraReasons: [BROWSER_FALLBACK_REASON],
          });
        });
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
    const heard = await (sound ?? hear());
    signals.warnings.push(...heard.warnings);
    signals.breathPoints = heard.breathPoints;
    if (heard.audioMetrics) signals.audioMetrics = heard.audioMetrics;
    if (heard.transcript !== undefined) signals.transcript = heard.transcript;
    if (heard.transcriptSegments !== undefined) signals.transcriptSegments = heard.transcriptSegments;
  } else if (isVideo) {
    signals.warnings.push('素材没有可用音频轨。');
  }

  return buildVideoAnalysis(signals);
}
