// Decoding the sound of media assets, library sounds and whole files into buffers at a context's rate.
import { ALL_FORMATS, AudioBufferSink, BlobSource, Input } from 'mediabunny';
import type { AudioElement, MediaAsset, VideoElement } from '@/model/timeline/types';
import { assetHasAudio } from '@/model/timeline/audio-separation/rules';
import { createOfflineContext, type AudioContextLike } from './context';
import { soundBytes } from './track-bytes';

export const TRANSCRIPTION_SAMPLE_RATE = 16000;
const MAX_CHANNELS = 2;

export interface DecodedChannels {
  readonly channels: Float32Array[];
  readonly sampleRate: number;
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
  const decoded = await createOfflineContext(1, 1, sampleRate).decodeAudioData(bytes);
  if (decoded.length === 0) return null;
  const count = Math.min(MAX_CHANNELS, decoded.numberOfChannels);
  const channels = Array.from({ length: count }, (_, c) => decoded.getChannelData(c).slice());
  return { channels, sampleRate: decoded.sampleRate };
}

/**
 * Every decoded chunk of a file's primary audio track from the start, joined; at most two channels
 * (a chunk with fewer repeats its last one). Null when the file has no audio track or no chunks.
 * The input is always released. In WebKit the whole file goes through the web view's decoder.
 */
export async function decodeFileChannels(file: Blob, { webAudio = decodesThroughWebAudio() }: { webAudio?: boolean } = {}): Promise<DecodedChannels | null> {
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
export async function decodeFileAudio(file: Blob, targetRate: number): Promise<AudioBuffer | null> {
  const decoded = await decodeFileChannels(file);
  return decoded ? resampleChannels(decoded, targetRate) : null;
}

async function decodeBytes(context: AudioContextLike, blob: Blob): Promise<AudioBuffer> {
  const bytes = await soundBytes(blob);
  if (!bytes) throw new Error('The file has no sound');
  return context.decodeAudioData(bytes.slice(0));
}

/** An asset's sound at the context's rate: audio files through the context, other files through their audio track. */
export async function resolveAudioBufferForAsset(asset: MediaAsset, context: AudioContextLike): Promise<AudioBuffer | null> {
  if (!asset.file) return null;
  if (asset.type === 'audio') {
    try {
      return await decodeBytes(context, asset.file);
    } catch (error) {
      console.warn('Failed to decode audio asset:', error);
      return null;
    }
  }
  try {
    return await decodeFileAudio(asset.file, context.sampleRate);
  } catch (error) {
    console.warn('Failed to decode asset audio:', error);
    return null;
  }
}

export type AudioFetch = (url: string) => Promise<Response>;

/** The decoded sound of one mixing candidate, or null (logged) when it cannot be had. */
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
      return await decodeBytes(context, await response.blob());
    }
    if (!asset || (element.type === 'video' && !assetHasAudio(asset))) return null;
    return await resolveAudioBufferForAsset(asset, context);
  } catch (error) {
    console.warn('Failed to decode audio:', error);
    return null;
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
  const context = createOfflineContext(1, 1, sampleRate);
  const buffer = await decodeBytes(context, blob);
  return { samples: downmixToMono(buffer), sampleRate };
}

/** An asset's sound decoded at `sampleRate` and averaged to mono, or null when it has none. */
export async function decodeMediaAssetAudioToFloat32(
  asset: MediaAsset,
  sampleRate = TRANSCRIPTION_SAMPLE_RATE,
): Promise<{ samples: Float32Array; sampleRate: number } | null> {
  const buffer = await resolveAudioBufferForAsset(asset, createOfflineContext(1, 1, sampleRate));
  return buffer ? { samples: downmixToMono(buffer), sampleRate } : null;
}
