// Decoding the sound of media assets, library sounds and whole files into buffers at a context's rate.
import {
  ALL_FORMATS,
  BlobSource,
  BufferTarget,
  Conversion,
  FlacOutputFormat,
  Input,
  Mp3OutputFormat,
  Mp4OutputFormat,
  Output,
  WavOutputFormat,
  WebMOutputFormat,
  type OutputFormat,
} from 'mediabunny';
import type { AudioElement, MediaAsset, VideoElement } from '@/timeline/types';
import { assetHasAudio } from '@/timeline/audio-separation/rules';
import { createOfflineContext, type AudioContextLike } from './context';

export const TRANSCRIPTION_SAMPLE_RATE = 16000;
/**
 * The output format that takes a codec's packets as they are, for the audio-only copy below: the
 * Web Audio decoder reads every one of these containers.
 */
function audioOnlyFormat(codec: string | null): OutputFormat {
  if (codec === 'opus' || codec === 'vorbis') return new WebMOutputFormat();
  if (codec === 'mp3') return new Mp3OutputFormat();
  if (codec === 'flac') return new FlacOutputFormat();
  if (codec?.startsWith('pcm-')) return new WavOutputFormat();
  return new Mp4OutputFormat();
}

/**
 * A file's primary audio track alone, copied packet for packet into a small container; null when the
 * file has no audio track. The file is read in pieces, never whole, and nothing is decoded: the
 * desktop web view's WebCodecs audio decoder brings down the whole web process, so sound is decoded
 * by Web Audio instead, which needs the bytes in one buffer.
 */
export async function extractAudioTrack(file: Blob): Promise<Blob | null> {
  const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
  try {
    const track = await input.getPrimaryAudioTrack();
    if (!track) return null;
    const output = new Output({ format: audioOnlyFormat(track.codec), target: new BufferTarget() });
    const conversion = await Conversion.init({
      input,
      output,
      tracks: 'primary',
      video: { discard: true },
      copy: { mode: 'forced', shiftTolerance: Infinity },
      showWarnings: false,
    });
    if (!conversion.isValid) throw new Error(`Audio track cannot be read (${track.codec ?? 'unknown codec'})`);
    await conversion.execute();
    const buffer = output.target.buffer;
    return buffer ? new Blob([buffer]) : null;
  } finally {
    input.dispose();
  }
}

/** A file's whole sound at `targetRate`, or null without an audio track; decoding errors are thrown. */
export async function decodeFileAudio(file: Blob, targetRate: number): Promise<AudioBuffer | null> {
  const audio = await extractAudioTrack(file);
  if (!audio) return null;
  const context = createOfflineContext(1, 1, targetRate);
  return decodeBytes(context, audio);
}

async function decodeBytes(context: AudioContextLike, blob: Blob): Promise<AudioBuffer> {
  return context.decodeAudioData((await blob.arrayBuffer()).slice(0));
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
