// The speech-recognition models and languages the editor offers, the audio format it feeds them and
// the records a transcription produces.

export const TRANSCRIPTION_MODELS = [
  { id: 'whisper-tiny', name: 'Tiny', huggingFaceId: 'onnx-community/whisper-tiny', description: 'Fastest, lower accuracy' },
  { id: 'whisper-small', name: 'Small', huggingFaceId: 'onnx-community/whisper-small', description: 'Good balance of speed and accuracy' },
  { id: 'whisper-medium', name: 'Medium', huggingFaceId: 'onnx-community/whisper-medium', description: 'Higher accuracy, slower' },
  {
    id: 'whisper-large-v3-turbo',
    name: 'Large v3 Turbo',
    huggingFaceId: 'onnx-community/whisper-large-v3-turbo',
    description: 'Best accuracy, requires WebGPU for good performance',
  },
] as const;

export type TranscriptionModel = (typeof TRANSCRIPTION_MODELS)[number];
export type TranscriptionModelId = TranscriptionModel['id'];
export const DEFAULT_TRANSCRIPTION_MODEL: TranscriptionModelId = 'whisper-small';

export const TRANSCRIPTION_LANGUAGES = [
  { code: 'en', name: 'English' },
  { code: 'es', name: 'Spanish' },
  { code: 'it', name: 'Italian' },
  { code: 'fr', name: 'French' },
  { code: 'de', name: 'German' },
  { code: 'pt', name: 'Portuguese' },
  { code: 'ru', name: 'Russian' },
  { code: 'ja', name: 'Japanese' },
  { code: 'zh', name: 'Chinese' },
] as const;

export type TranscriptionLanguage = (typeof TRANSCRIPTION_LANGUAGES)[number]['code'] | 'auto';

export const DEFAULT_TRANSCRIPTION_SAMPLE_RATE = 16000;
export const DEFAULT_CHUNK_LENGTH_SECONDS = 30;
export const DEFAULT_STRIDE_SECONDS = 5;

export interface TranscriptionSegment {
  text: string;
  start: number;
  end: number;
}

export interface TranscriptionResult {
  text: string;
  segments: TranscriptionSegment[];
  language: string;
}

export interface TranscriptionProgress {
  status: 'loading-model' | 'transcribing';
  progress: number;
  message: string;
}

export function findTranscriptionModel(id: string): TranscriptionModel | undefined {
  return TRANSCRIPTION_MODELS.find((m) => m.id === id);
}

/**
 * The page → worker and worker → page messages. Every message carries the request id of the call it
 * belongs to, so that the page can drop an answer meant for a call that is no longer waiting.
 */
export type WorkerRequest =
  | { type: 'init'; requestId: number; modelId: string }
  | { type: 'transcribe'; requestId: number; audio: Float32Array; language: string }
  | { type: 'cancel'; requestId: number };

export type WorkerReply =
  | { type: 'init-progress'; requestId: number; progress: number }
  | { type: 'init-complete'; requestId: number }
  | { type: 'init-error'; requestId: number; error: string }
  | { type: 'transcribe-progress'; requestId: number; progress: number }
  | { type: 'transcribe-complete'; requestId: number; text: string; segments: TranscriptionSegment[] }
  | { type: 'transcribe-error'; requestId: number; error: string }
  | { type: 'cancelled'; requestId: number };
