// The analysis's speech step: a recogniser handed in (the page's transcription service once it is
// registered), bounded by a time-out, with one retry on the fast model, and the kept segments.
import { describeAnalysisError, type AiEditingTranscriptSegment } from './types';

export const DEFAULT_TRANSCRIPTION_TIMEOUT_MS = 180000;
export const MIN_TRANSCRIPTION_TIMEOUT_MS = 15000;
export const MAX_TRANSCRIPTION_TIMEOUT_MS = 600000;
export const AI_ANALYSIS_FAST_TRANSCRIPTION_MODEL = 'whisper-tiny';
export const NO_SPEECH_RECOGNIZER_MESSAGE = '本机没有可用的语音识别服务';
const MIN_SEGMENT_SECONDS = 0.15;
/** The start of the warning of a transcription that failed for good; the error follows it. */
export const TRANSCRIPTION_FAILED_WARNING = '音频已完成电平/气口审计，但转写失败：';

/** Whether a warning says that a transcription failed: the requested model's, or every model tried. */
export function isTranscriptionFailureWarning(warning: string): boolean {
  return warning.startsWith(TRANSCRIPTION_FAILED_WARNING) || /^转写模型 \S+ 失败：/.test(warning);
}

/** What the analysis needs of the transcription service: mono 16 kHz samples in, text and timed segments out. */
export interface SpeechRecognizer {
  transcribe(args: {
    audioData: Float32Array;
    language?: string;
    modelId?: string;
  }): Promise<{ text: string; segments: ReadonlyArray<{ text: string; start: number; end: number }> }>;
  /** Asks the running transcription to stop. */
  cancel(): void;
  /** Ends the worker so that the next use starts fresh. */
  terminate(): void;
}

let registeredRecognizer: SpeechRecognizer | null = null;

/** The page registers its transcription service here; until then analyses record that speech is unavailable. */
export function setAnalysisSpeechRecognizer(recognizer: SpeechRecognizer | null): void {
  registeredRecognizer = recognizer;
}

export function getAnalysisSpeechRecognizer(): SpeechRecognizer | null {
  return registeredRecognizer;
}

export function resolveTranscriptionTimeoutMs(value: number | undefined): number {
  if (value === undefined || !Number.isFinite(value)) return DEFAULT_TRANSCRIPTION_TIMEOUT_MS;
  return Math.min(MAX_TRANSCRIPTION_TIMEOUT_MS, Math.max(MIN_TRANSCRIPTION_TIMEOUT_MS, Math.round(value)));
}

export function normalizeTranscriptSegments(
  segments: ReadonlyArray<{ text: string; start: number; end: number }>,
): AiEditingTranscriptSegment[] {
  const kept: AiEditingTranscriptSegment[] = [];
  for (const segment of segments) {
    const text = String(segment.text ?? '').trim();
    const start = Math.max(0, Number(segment.start) || 0);
    const end = Math.max(Number(segment.start) || 0, Number(segment.end) || 0);
    if (text !== '' && end - start >= MIN_SEGMENT_SECONDS) kept.push({ text, startSeconds: start, endSeconds: end });
  }
  return kept;
}

async function transcribeOnce(
  recognizer: SpeechRecognizer,
  args: { audioData: Float32Array; language: string; modelId: string },
  timeoutMs: number,
): Promise<{ text: string; segments: ReadonlyArray<{ text: string; start: number; end: number }> }> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let timedOut = false;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      timedOut = true;
      try {
        recognizer.cancel();
      } catch {
        // the worker is ended below either way
      }
      reject(new Error(`转写超过 ${Math.round(timeoutMs / 1000)} 秒，已降级为仅声音审计。`));
    }, timeoutMs);
  });
  try {
    return await Promise.race([recognizer.transcribe(args), timeout]);
  } finally {
    clearTimeout(timer);
    if (timedOut) recognizer.terminate();
  }
}

export interface TranscriptOutcome {
  transcript: string;
  segments: AiEditingTranscriptSegment[];
  warnings: string[];
}

/** The end of the last transcription asked for: the service runs one at a time, so each waits its turn. */
let transcriptionTurn: Promise<unknown> = Promise.resolve();

/**
 * Transcribes with the requested model and, when that is not the fast model and fails, once more
 * with the fast model. Fails with the last error (the caller turns it into a warning). Analyses
 * that run side by side take turns: the time-out counts from a transcription's own start.
 */
export function transcribeForAnalysis(args: Parameters<typeof transcribeInTurn>[0]): Promise<TranscriptOutcome> {
  const run = transcriptionTurn.then(() => transcribeInTurn(args));
  transcriptionTurn = run.catch(() => undefined);
  return run;
}

async function transcribeInTurn(args: {
  recognizer: SpeechRecognizer | null;
  audioData: Float32Array;
  language: string;
  modelId?: string;
  timeoutMs?: number;
}): Promise<TranscriptOutcome> {
  const { recognizer } = args;
  if (!recognizer) throw new Error(NO_SPEECH_RECOGNIZER_MESSAGE);
  const model = args.modelId ?? AI_ANALYSIS_FAST_TRANSCRIPTION_MODEL;
  const timeoutMs = resolveTranscriptionTimeoutMs(args.timeoutMs);
  const warnings: string[] = [];
  let result;
  try {
    result = await transcribeOnce(recognizer, { audioData: args.audioData, language: args.language, modelId: model }, timeoutMs);
  } catch (error) {
    if (model === AI_ANALYSIS_FAST_TRANSCRIPTION_MODEL) throw error;
    warnings.push(
      `转写模型 ${model} 失败：${describeAnalysisError(error)}；已改用 ${AI_ANALYSIS_FAST_TRANSCRIPTION_MODEL} 快速兜底重试。`,
    );
    try {
      result = await transcribeOnce(
        recognizer,
        { audioData: args.audioData, language: args.language, modelId: AI_ANALYSIS_FAST_TRANSCRIPTION_MODEL },
        timeoutMs,
      );
    } catch (retryError) {
      throw Object.assign(new Error(describeAnalysisError(retryError)), { warnings });
    }
  }
  return { transcript: String(result.text ?? '').trim(), segments: normalizeTranscriptSegments(result.segments ?? []), warnings };
}
