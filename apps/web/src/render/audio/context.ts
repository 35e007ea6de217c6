// The page's audio contexts: a live one for playback, off-line ones for decoding, resampling and mixing.

type ContextClass = typeof AudioContext;

/** A web audio context (the prefixed class where the standard one is missing); throws without Web Audio. */
export function createAudioContext(sampleRate?: number): AudioContext {
  const scope = globalThis as unknown as { AudioContext?: ContextClass; webkitAudioContext?: ContextClass };
  const Ctor = scope.AudioContext ?? scope.webkitAudioContext;
  if (!Ctor) throw new Error('Web Audio is not available in this page');
  return sampleRate ? new Ctor({ sampleRate }) : new Ctor();
}

/** An off-line context; `length` is at least one frame. */
export function createOfflineContext(channels: number, length: number, sampleRate: number): OfflineAudioContext {
  return new OfflineAudioContext({ numberOfChannels: Math.max(1, channels), length: Math.max(1, Math.ceil(length)), sampleRate });
}

/** What the pure audio code reads of an `AudioBuffer`. */
export interface AudioBufferLike {
  readonly numberOfChannels: number;
  readonly length: number;
  readonly sampleRate: number;
  getChannelData(channel: number): Float32Array;
}

/**
 * What the mixdown needs of a context: its rate and buffers (live and off-line contexts alike). Sound
 * is decoded at its rate by the decode road (`decode.ts`), never by the context itself.
 */
export type AudioContextLike = Pick<BaseAudioContext, 'sampleRate' | 'createBuffer'>;
