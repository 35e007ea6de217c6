// Where the speech recogniser's worker, runtime and models live: all on the app's own origin. The build
// copies ONNX Runtime Web's files to ORT_RUNTIME_PATH; models are read from MODELS_PATH, one folder
// per hub identifier (e.g. /models/onnx-community/whisper-small/), and never from a model hub.

export const ORT_RUNTIME_PATH = '/ort/';
/** The worker script, bundled at build time (scripts/build-transcription-worker.mjs). */
export const TRANSCRIPTION_WORKER_URL = '/workers/transcription.worker.js';
export const MODELS_PATH = '/models/';

/** The files the recogniser loads from a model's folder (4-bit weights). */
export const SPEECH_MODEL_FILES = [
  'config.json',
  'generation_config.json',
  'preprocessor_config.json',
  'tokenizer.json',
  'tokenizer_config.json',
  'onnx/encoder_model_q4.onnx',
  'onnx/decoder_model_merged_q4.onnx',
] as const;

interface InferenceEnvironment {
  allowRemoteModels: boolean;
  allowLocalModels: boolean;
  localModelPath: string;
  useBrowserCache?: boolean;
  backends: { onnx: { wasm?: { wasmPaths?: unknown; proxy?: boolean } } };
}

export function configureInferenceEnvironment(env: InferenceEnvironment, origin: string): void {
  env.allowRemoteModels = false;
  env.allowLocalModels = true;
  env.localModelPath = `${origin}${MODELS_PATH}`;
  // The runtime is served by the app itself; the browser cache would only hold a second copy.
  env.useBrowserCache = false;
  const wasm = env.backends.onnx.wasm ?? (env.backends.onnx.wasm = {});
  wasm.wasmPaths = {
    mjs: `${origin}${ORT_RUNTIME_PATH}ort-wasm-simd-threaded.asyncify.mjs`,
    wasm: `${origin}${ORT_RUNTIME_PATH}ort-wasm-simd-threaded.asyncify.wasm`,
  };
}
