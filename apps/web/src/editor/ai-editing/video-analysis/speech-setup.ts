// What an analysis's speech step depends on besides the file: whether a recogniser is registered
// and which files of the models it would load are installed. An analysis whose transcription failed
// is kept only while this stays the same, so a model installed after the failure is used by the
// next request, without a restart.
import { MODELS_PATH, SPEECH_MODEL_FILES } from '@/editor/services/transcription/runtime-paths';
import { findTranscriptionModel } from '@/model/transcription/models';
import { AI_ANALYSIS_FAST_TRANSCRIPTION_MODEL, getAnalysisSpeechRecognizer } from './transcript';

/** The state of one model file by its address under MODELS_PATH: any text that changes when the file does. */
export type ModelFileProbe = (address: string) => Promise<string>;

/**
 * A model file's status and length as the page's origin serves it. The body is not read: the
 * weights are tens of MB, and the headers say whether the file is there and how large it is.
 */
export async function fetchModelFileState(address: string): Promise<string> {
  try {
    const response = await fetch(address, { cache: 'no-store' });
    const state = response.ok ? `${response.status}:${response.headers.get('Content-Length') ?? '?'}` : String(response.status);
    await response.body?.cancel().catch(() => {});
    return state;
  } catch {
    return 'unreachable';
  }
}

/** The models a transcription with `modelId` may load: that one, then the fast fallback. */
export function speechModelAddresses(modelId: string | undefined): string[] {
  const ids = [...new Set([modelId ?? AI_ANALYSIS_FAST_TRANSCRIPTION_MODEL, AI_ANALYSIS_FAST_TRANSCRIPTION_MODEL])];
  return ids.flatMap((id) => {
    const hubId = findTranscriptionModel(id)?.huggingFaceId;
    return hubId ? SPEECH_MODEL_FILES.map((file) => `${MODELS_PATH}${hubId}/${file}`) : [];
  });
}

export async function speechSetupStamp(args: {
  modelId?: string;
  recognizerRegistered: boolean;
  probe: ModelFileProbe;
}): Promise<string> {
  const addresses = speechModelAddresses(args.modelId);
  const states = await Promise.all(addresses.map((address) => args.probe(address).catch(() => 'unreachable')));
  return JSON.stringify([args.recognizerRegistered, addresses.map((address, i) => [address, states[i]])]);
}

/** The page's: its registered recogniser and the models folder the shell serves. */
export function pageSpeechSetupStamp(options: { modelId?: string }): Promise<string> {
  return speechSetupStamp({
    modelId: options.modelId,
    recognizerRegistered: getAnalysisSpeechRecognizer() !== null,
    probe: fetchModelFileState,
  });
}
