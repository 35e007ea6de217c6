// The speech-recognition worker's message handling, apart from the inference library so that tests
// can drive it with a recogniser of their own: load a model, transcribe, cancel.
import {
  DEFAULT_CHUNK_LENGTH_SECONDS,
  DEFAULT_STRIDE_SECONDS,
  type TranscriptionSegment,
  type WorkerReply,
  type WorkerRequest,
} from '../../../model/transcription/models';

/** A download report of the inference library while it loads a model's files. */
export interface LoadReport {
  status?: string;
  file?: string;
  loaded?: number;
  total?: number;
}

export interface RecognizerChunk {
  text?: string;
  timestamp?: ReadonlyArray<number | null | undefined>;
}

export interface RecognizerOutput {
  text?: string;
  chunks?: ReadonlyArray<RecognizerChunk>;
}

export interface RecognizeOptions {
  chunk_length_s: number;
  stride_length_s: number;
  language?: string;
  return_timestamps: true;
}

export type SpeechRecognizer = (audio: Float32Array, options: RecognizeOptions) => Promise<RecognizerOutput | RecognizerOutput[]>;

/** Builds a recogniser for a hub identifier (4-bit weights, automatic device), reporting downloads. */
export type RecognizerLoader = (hubId: string, onProgress: (report: LoadReport) => void) => Promise<SpeechRecognizer>;

const messageOf = (error: unknown, fallback: string) =>
  error instanceof Error && error.message ? error.message : typeof error === 'string' && error ? error : fallback;

/** Segments of every chunk that has a timestamp pair; the text is the whole transcript. */
export function segmentsFromOutput(raw: RecognizerOutput | RecognizerOutput[]): { text: string; segments: TranscriptionSegment[] } {
  const output = Array.isArray(raw) ? (raw[0] ?? {}) : raw;
  const segments: TranscriptionSegment[] = [];
  for (const chunk of output.chunks ?? []) {
    if (!Array.isArray(chunk.timestamp)) continue;
    const [first, second] = chunk.timestamp;
    const start = typeof first === 'number' ? first : 0;
    const end = typeof second === 'number' ? second : typeof first === 'number' ? first : 0;
    segments.push({ text: chunk.text ?? '', start, end });
  }
  return { text: output.text ?? '', segments };
}

/**
 * The worker's message handler. Each message is handled as it arrives, so a "cancel" is seen while a
 * recognition runs: the cancelled request's answer is dropped and "cancelled" is posted at once.
 */
export function createWorkerHandler({ load, post }: { load: RecognizerLoader; post: (reply: WorkerReply) => void }) {
  let recognizer: SpeechRecognizer | null = null;
  const running = new Set<number>();
  const cancelled = new Set<number>();

  async function init(requestId: number, hubId: string): Promise<void> {
    recognizer = null;
    const files = new Map<string, { loaded: number; total: number }>();
    let lastPercent = -1;
    const onProgress = (report: LoadReport) => {
      const file = report.file;
      if (!file) return;
      if (report.status === 'progress' && typeof report.total === 'number' && report.total > 0) {
        files.set(file, { loaded: report.loaded ?? 0, total: report.total });
      } else if (report.status === 'done') {
        const known = files.get(file);
        if (known) files.set(file, { loaded: known.total, total: known.total });
      }
      let loaded = 0;
      let total = 0;
      for (const f of files.values()) {
        loaded += f.loaded;
        total += f.total;
      }
      if (total <= 0) return;
      const percent = Math.floor((loaded / total) * 100);
      if (percent !== lastPercent) {
        lastPercent = percent;
        post({ type: 'init-progress', requestId, progress: percent });
      }
    };
    try {
      recognizer = await load(hubId, onProgress);
      post({ type: 'init-complete', requestId });
    } catch (error) {
      post({ type: 'init-error', requestId, error: messageOf(error, 'Failed to load model') });
    }
  }

  async function transcribe(requestId: number, audio: Float32Array, language: string): Promise<void> {
    if (!recognizer) {
      post({ type: 'transcribe-error', requestId, error: 'Model not initialized' });
      return;
    }
    cancelled.delete(requestId);
    running.add(requestId);
    post({ type: 'transcribe-progress', requestId, progress: 0 });
    try {
      const output = await recognizer(audio, {
        chunk_length_s: DEFAULT_CHUNK_LENGTH_SECONDS,
        stride_length_s: DEFAULT_STRIDE_SECONDS,
        ...(language === 'auto' ? {} : { language }),
        return_timestamps: true,
      });
      if (cancelled.delete(requestId)) return;
      post({ type: 'transcribe-complete', requestId, ...segmentsFromOutput(output) });
    } catch (error) {
      if (cancelled.delete(requestId)) return;
      post({ type: 'transcribe-error', requestId, error: messageOf(error, 'Transcription failed') });
    } finally {
      running.delete(requestId);
    }
  }

  return (message: WorkerRequest): Promise<void> => {
    switch (message.type) {
      case 'init':
        return init(message.requestId, message.modelId);
      case 'transcribe':
        return transcribe(message.requestId, message.audio, message.language);
      case 'cancel':
        // Only a running recognition needs its answer suppressed; the flag goes with that answer.
        if (running.has(message.requestId)) cancelled.add(message.requestId);
        post({ type: 'cancelled', requestId: message.requestId });
        return Promise.resolve();
    }
  };
}
