// Decoding the sound of media assets, library sounds and whole files into buffers at a context's
// rate: the page's one road to its sound decoders, one decode at a time, each under a time limit.
import { ALL_FORMATS, AudioBufferSink, BlobSource, Input } from 'mediabunny';
import type { AudioElement, MediaAsset, VideoElement } from '@/model/timeline/types';
import { assetHasAudio } from '@/model/timeline/audio-separation/rules';
import { withTimeLimit } from '@/base/utils/time-limit';
import { createOfflineContext, type AudioContextLike } from './context';
import { soundBytes } from './track-bytes';

export const TRANSCRIPTION_SAMPLE_RATE = 16000;
const MAX_CHANNELS = 2;

export interface DecodedChannels {
  readonly channels: Float32Array[];
  readonly sampleRate: number;
}

/** What a decode's time limit is reckoned from, and what its failure text names. */
export interface SoundDecodeLabel {
  /** The file or sound, as the failure names it. */
  readonly source?: string;
  /** The sound's length in seconds, when known. */
  readonly seconds?: number;
}

const DECODE_BASE_MS = 30_000;
const DECODE_MS_PER_SECOND = 2_000;
const DECODE_MS_PER_MB = 4_000;

/**
 * How long one decode may take: 30 s, plus 2 s per second of sound when its length is known, else
 * 4 s per MB of file.
 */
export function soundDecodeLimitMs({ seconds, bytes }: { seconds?: number; bytes: number }): number {
  if (seconds !== undefined && Number.isFinite(seconds) && seconds >= 0) return DECODE_BASE_MS + Math.ceil(DECODE_MS_PER_SECOND * seconds);
  return DECODE_BASE_MS + Math.ceil((DECODE_MS_PER_MB * Math.max(0, bytes)) / (1024 * 1024));
}

/** A decode that answered neither within half its limit nor, asked once more, by the end of it. */
export class SoundDecodeTimeout extends Error {
  constructor(
    readonly source: string,
    readonly limitMs: number,
  ) {
    super(`音频解码超过 ${Number((limitMs / 1000).toFixed(3))} 秒未完成（${source}）`);
    this.name = 'SoundDecodeTimeout';
  }
}

class Unanswered extends Error {}

/** The end of the decode before the next one's; it never rejects. */
let decodeTurn: Promise<unknown> = Promise.resolve();

/**
 * `attempt` run once the decodes asked before it have ended, under `limitMs` counted from its own
 * start. The web view's decoder runs each decode as a pipeline of its own, and pipelines run side by
 * side now and then never report their end, so decodes go one at a time; one that still has not
 * answered by half its limit is asked once more (a fresh attempt, its own context), the first answer
 * of the two is taken, and past the limit the decode fails with `SoundDecodeTimeout`. An attempt's
 * own error fails the decode as it is, without a second try.
 */
function inSoundDecodeTurn<T>(attempt: () => Promise<T>, { source, limitMs }: { source: string; limitMs: number }): Promise<T> {
  const run = decodeTurn.then(() => askTwice(attempt, source, limitMs));
  decodeTurn = run.catch(() => undefined);
  return run;
}

async function askTwice<T>(attempt: () => Promise<T>, source: string, limitMs: number): Promise<T> {
  const half = Math.round(limitMs / 2);
  const first = attempt();
  try {
    return await withTimeLimit(first, half, () => new Unanswered());
  } catch (error) {
    if (!(error instanceof Unanswered)) throw error;
  }
  console.warn(`The sound decode of ${source} has not answered in ${half} ms; asking once more`);
  first.catch(() => undefined);
  const second = attempt();
  // Either answer will do; when both fail, the second's error is the one told.
  const answer = Promise.any([first, second]).catch(() => second);
  return withTimeLimit(answer, limitMs - half, () => new SoundDecodeTimeout(source, limitMs));
}

const nameOf = (blob: Blob, label: SoundDecodeLabel): string => label.source ?? (blob instanceof File && blob.name ? blob.name : 'sound');

/** One attempt at a whole sound file's bytes, by a fresh off-line context: a context whose decode stalled serves no later one. */
function decodeBytesOnce(bytes: ArrayBuffer, sampleRate: number): Promise<AudioBuffer> {
  return createOfflineContext(1, 1, sampleRate).decodeAudioData(bytes.slice(0));
}

/** A whole sound file's bytes decoded at `sampleRate` by the web view's decoder, in the decode turn. */
export function decodeSoundBytes(bytes: ArrayBuffer, sampleRate: number, label: SoundDecodeLabel = {}): Promise<AudioBuffer> {
  const limitMs = soundDecodeLimitMs({ seconds: label.seconds, bytes: bytes.byteLength });
  return inSoundDecodeTurn(() => decodeBytesOnce(bytes, sampleRate), { source: label.source ?? 'sound', limitMs });
}

/** A sound file decoded at `sampleRate` (of a large file, its audio track alone), in the decode turn. */
export function decodeSoundFile(blob: Blob, sampleRate: number, label: SoundDecodeLabel = {}): Promise<AudioBuffer> {
  const limitMs = soundDecodeLimitMs({ seconds: label.seconds, bytes: blob.size });
  return inSoundDecodeTurn(
    async () => {
      const bytes = await soundBytes(blob);
      if (!bytes) throw new Error('The file has no sound');
      return decodeBytesOnce(bytes, sampleRate);
    },
    { source: nameOf(blob, label), limitMs },
  );
}

/** True in the WebKit engine (the desktop's web view, Safari), not in Chromium. */
export function isWebKitEngine(userAgent: string): boolean {
  return /AppleWebKit/.test(userAgent) && !/Chrome|Chromium|Edg\//.test(userAgent);
}

/**
 * WebKitGTK's decoded `AudioData` frees an invalid pointer when its samples are copied out, which
 * kills the web process; there the web view's own whole-file decoder reads the sound instead (of a
 * large file, its audio track copied out alone).
 */
const decodesThroughWebAudio = (): boolean => typeof navigator !== 'undefined' && isWebKitEngine(navigator.userAgent);

async function decodeWithWebAudio(file: Blob, sampleRate: number): Promise<DecodedChannels | null> {
  // A large file gives the decoder its audio track alone, never the whole file.
  const bytes = await soundBytes(file);
  if (!bytes) return null;
  const decoded = await decodeBytesOnce(bytes, sampleRate);
  if (decoded.length === 0) return null;
  const count = Math.min(MAX_CHANNELS, decoded.numberOfChannels);
  const channels = Array.from({ length: count }, (_, c) => decoded.getChannelData(c).slice());
  return { channels, sampleRate: decoded.sampleRate };
}

/**
 * Every decoded chunk of a file's primary audio track from the start, joined; at most two channels
 * (a chunk with fewer repeats its last one). Null when the file has no audio track or no chunks.
 * The input is always released. In WebKit the whole file goes through the web view's decoder.
 * Runs in the decode turn.
 */
export function decodeFileChannels(
  file: Blob,
  { webAudio = decodesThroughWebAudio(), ...label }: { webAudio?: boolean } & SoundDecodeLabel = {},
): Promise<DecodedChannels | null> {
  const limitMs = soundDecodeLimitMs({ seconds: label.seconds, bytes: file.size });
  return inSoundDecodeTurn(() => decodeFileChannelsOnce(file, webAudio), { source: nameOf(file, label), limitMs });
}

async function decodeFileChannelsOnce(file: Blob, webAudio: boolean): Promise<DecodedChannels | null> {
  const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
  try {
    const track = await input.getPrimaryAudioTrack();
    if (!track) return null;
    if (webAudio) return await decodeWithWebAudio(file, track.sampleRate);
    const chunks: AudioBuffer[] = [];
    for await (const { buffer } of new AudioBufferSink(track).buffers(0)) chunks.push(buffer);
    if (chunks.length === 0) return null;
    const count = Math.min(MAX_CHANNELS, chunks[0].numberOfChannels);
    const total = chunks.reduce((n, b) => n + b.length, 0);
    const channels = Array.from({ length: count }, () => new Float32Array(total));
    let offset = 0;
    for (const chunk of chunks) {
      for (let c = 0; c < count; c += 1) channels[c].set(chunk.getChannelData(Math.min(c, chunk.numberOfChannels - 1)), offset);
      offset += chunk.length;
    }
    return { channels, sampleRate: chunks[0].sampleRate };
  } finally {
    input.dispose();
  }
}

/** Channels at their native rate brought to `targetRate` through an off-line render of ceil(n × target / native) frames. */
export async function resampleChannels({ channels, sampleRate }: DecodedChannels, targetRate: number): Promise<AudioBuffer> {
  const length = channels[0]?.length ?? 0;
  const outLength = Math.max(1, Math.ceil((length * targetRate) / sampleRate));
  const offline = createOfflineContext(channels.length, outLength, targetRate);
  const source = offline.createBuffer(channels.length, Math.max(1, length), sampleRate);
  channels.forEach((data, c) => source.copyToChannel(data as Float32Array<ArrayBuffer>, c));
  if (sampleRate === targetRate) return source;
  const node = offline.createBufferSource();
  node.buffer = source;
  node.connect(offline.destination);
  node.start(0);
  return offline.startRendering();
}

/** A file's whole sound at `targetRate`, or null without an audio track; decoding errors are thrown. */
export async function decodeFileAudio(file: Blob, targetRate: number, label: SoundDecodeLabel = {}): Promise<AudioBuffer | null> {
  const decoded = await decodeFileChannels(file, label);
  return decoded ? resampleChannels(decoded, targetRate) : null;
}

/** Logs a failed decode as `what` and gives null; a decode that never answered is thrown on, not taken for a file without sound. */
function droppedUnlessStalled(what: string, error: unknown): null {
  if (error instanceof SoundDecodeTimeout) throw error;
  console.warn(what, error);
  return null;
}

/**
 * An asset's sound at the context's rate (audio files whole, other files through their audio track),
 * or null (logged) when it cannot be decoded; throws `SoundDecodeTimeout` for a decode that never answered.
 */
export async function resolveAudioBufferForAsset(asset: MediaAsset, context: Pick<AudioContextLike, 'sampleRate'>): Promise<AudioBuffer | null> {
  if (!asset.file) return null;
  const label = { source: asset.name ?? asset.file.name, seconds: asset.duration };
  if (asset.type === 'audio') {
    try {
      return await decodeSoundFile(asset.file, context.sampleRate, label);
    } catch (error) {
      return droppedUnlessStalled('Failed to decode audio asset:', error);
    }
  }
  try {
    return await decodeFileAudio(asset.file, context.sampleRate, label);
  } catch (error) {
    return droppedUnlessStalled('Failed to decode asset audio:', error);
  }
}

export type AudioFetch = (url: string) => Promise<Response>;

/** The decoded sound of one mixing candidate, or null (logged) when it cannot be had; throws `SoundDecodeTimeout`. */
export async function decodeElementAudio(
  element: VideoElement | AudioElement,
  asset: MediaAsset | undefined,
  context: AudioContextLike,
  fetchAudio: AudioFetch = (url) => fetch(url),
): Promise<AudioBuffer | null> {
  try {
    if (element.type === 'audio' && element.sourceType === 'library') {
      if (element.buffer) return element.buffer;
      const response = await fetchAudio(element.sourceUrl);
      if (!response.ok) throw new Error(`Library audio fetch failed: ${response.status}`);
      return await decodeSoundFile(await response.blob(), context.sampleRate, { source: element.name });
    }
    if (!asset || (element.type === 'video' && !assetHasAudio(asset))) return null;
    return await resolveAudioBufferForAsset(asset, context);
  } catch (error) {
    return droppedUnlessStalled('Failed to decode audio:', error);
  }
}

/** The average of all channels per sample. */
export function downmixToMono(buffer: Pick<AudioBuffer, 'numberOfChannels' | 'length' | 'getChannelData'>): Float32Array {
  const mono = new Float32Array(buffer.length);
  const n = buffer.numberOfChannels;
  for (let c = 0; c < n; c += 1) {
    const data = buffer.getChannelData(c);
    for (let i = 0; i < mono.length; i += 1) mono[i] += data[i] / n;
  }
  return mono;
}

/** A sound file decoded at `sampleRate` and averaged to mono. */
export async function decodeAudioToFloat32(
  blob: Blob,
  sampleRate = TRANSCRIPTION_SAMPLE_RATE,
): Promise<{ samples: Float32Array; sampleRate: number }> {
  const buffer = await decodeSoundFile(blob, sampleRate);
  return { samples: downmixToMono(buffer), sampleRate };
}

/** An asset's sound decoded at `sampleRate` and averaged to mono, or null when it has none. */
export async function decodeMediaAssetAudioToFloat32(
  asset: MediaAsset,
  sampleRate = TRANSCRIPTION_SAMPLE_RATE,
): Promise<{ samples: Float32Array; sampleRate: number } | null> {
  const buffer = await resolveAudioBufferForAsset(asset, { sampleRate });
  return buffer ? { samples: downmixToMono(buffer), sampleRate } : null;
}
