// The model file a failed recogniser start names as missing. With remote models off, the inference
// library fails with `... file was not found locally at "<address>"` when a file of the model's
// folder is not served; the address is under MODELS_PATH, then the model's hub id, then the file.
import { TRANSCRIPTION_MODELS } from '@/model/transcription/models';
import { MODELS_PATH } from './runtime-paths';

export interface MissingModelFile {
  /** The model's hub id, its folder under the models folder ("onnx-community/whisper-small"). */
  readonly hubId: string;
  /** The file's path inside that folder ("onnx/encoder_model_q4.onnx"). */
  readonly file: string;
}

/** The missing model file a failure names, or null for any other failure. */
export function missingModelFile(error: unknown): MissingModelFile | null {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  const address = /not found locally at "([^"]+)"/.exec(message)?.[1];
  if (!address) return null;
  let path: string;
  try {
    path = decodeURIComponent(new URL(address, 'http://page.invalid').pathname);
  } catch {
    return null;
  }
  if (!path.startsWith(MODELS_PATH)) return null;
  const inside = path.slice(MODELS_PATH.length);
  const model = TRANSCRIPTION_MODELS.find((m) => inside.startsWith(`${m.huggingFaceId}/`));
  if (!model) return null;
  const file = inside.slice(model.huggingFaceId.length + 1);
  return file ? { hubId: model.huggingFaceId, file } : null;
}
