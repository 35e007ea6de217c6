// The recogniser the worker loads: Whisper through Transformers.js, 4-bit weights on the automatic
// device, from the models folder the inference environment points at (configureInferenceEnvironment).
import { pipeline } from '@huggingface/transformers';
import type { RecognizerLoader, SpeechRecognizer } from './worker-core';

export const loadWhisperRecognizer: RecognizerLoader = async (hubId, onProgress) => {
  const recognizer = await pipeline('automatic-speech-recognition', hubId, {
    dtype: 'q4',
    device: 'auto',
    progress_callback: onProgress as never,
  });
  return recognizer as unknown as SpeechRecognizer;
};
