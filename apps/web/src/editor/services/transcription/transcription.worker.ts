// The page's speech-recognition worker: Whisper through Transformers.js on ONNX Runtime Web. The
// runtime files and the models come from the app's own origin; nothing is fetched from elsewhere.
import { env, pipeline } from '@huggingface/transformers';
import type { WorkerRequest } from '../../../model/transcription/models';
import { createWorkerHandler, type SpeechRecognizer } from './worker-core';
import { configureInferenceEnvironment } from './runtime-paths';

configureInferenceEnvironment(env as unknown as Parameters<typeof configureInferenceEnvironment>[0], self.location.origin);

const scope = self as unknown as { postMessage(message: unknown): void; onmessage: ((event: MessageEvent<WorkerRequest>) => void) | null };

const handle = createWorkerHandler({
  load: async (hubId, onProgress) => {
    const recognizer = await pipeline('automatic-speech-recognition', hubId, {
      dtype: 'q4',
      device: 'auto',
      progress_callback: onProgress as never,
    });
    return recognizer as unknown as SpeechRecognizer;
  },
  post: (reply) => scope.postMessage(reply),
});

scope.onmessage = (event) => {
  void handle(event.data);
};
