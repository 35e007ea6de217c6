// The page's speech-recognition worker: Whisper through Transformers.js on ONNX Runtime Web. The
// runtime files and the models come from the app's own origin; nothing is fetched from elsewhere.
import { env } from '@huggingface/transformers';
import type { WorkerRequest } from '../../../model/transcription/models';
import { createWorkerHandler } from './worker-core';
import { loadWhisperRecognizer } from './recognizer-loader';
import { configureInferenceEnvironment } from './runtime-paths';

configureInferenceEnvironment(env as unknown as Parameters<typeof configureInferenceEnvironment>[0], self.location.origin);

const scope = self as unknown as { postMessage(message: unknown): void; onmessage: ((event: MessageEvent<WorkerRequest>) => void) | null };

const handle = createWorkerHandler({ load: loadWhisperRecognizer, post: (reply) => scope.postMessage(reply) });

scope.onmessage = (event) => {
  void handle(event.data);
};
