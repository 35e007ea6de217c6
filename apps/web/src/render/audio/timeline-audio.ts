// The one mix of a timeline's sound that export, transcription and analysis use: decode every
// audible element, mix them into a stereo buffer, master it, and write it as WAV.
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { isElementMuted, resolveEffectiveAudioGain } from '@/model/timeline/audio-state';
import type { MediaAsset, SceneTracks } from '@/model/timeline/types';
import { renderRetimedBuffer, usesPitchPreservation } from '@/render/audio/render-audio';
import { collectAudibleCandidates } from './candidates';
import { createOfflineContext, type AudioContextLike } from './context';
import { decodeElementAudio, type AudioFetch } from './decode';
import { applyAudioMasteringToBuffer } from './mastering';
import { mixElementInto, type CollectedAudioElement } from './mix';
import { encodeWav, silentWav, WAV_SAMPLE_RATE } from './wav';

const EMPTY_TIMELINE_SECONDS = 0.1;
const MIN_SILENCE_SECONDS = 0.001;

/**
 * What a caller puts on the mixdown's waits on the web view's decoders and off-line renders: each
 * gives back the work, or rejects. A rejection fails the mixdown as a whole (a decoding failure, by
 * contrast, only leaves its element out). Decodes are timed by the decode road itself, which rejects
 * one that never answered with `SoundDecodeTimeout`.
 */
export interface MixdownLimits {
  /** One media file's (or library sound's) decoding; `source` names it. The caller may restate its failure. */
  decode<T>(work: Promise<T>, source: string): Promise<T>;
  /** Mixing and mastering the decoded sound. */
  mix<T>(work: Promise<T>): Promise<T>;
}

const NO_LIMITS: MixdownLimits = { decode: (work) => work, mix: (work) => work };

/** The audible candidates decoded together, in their order; those that fail to decode are left out. */
export async function collectAudioElements(
  tracks: SceneTracks,
  assets: ReadonlyArray<MediaAsset>,
  context: AudioContextLike,
  fetchAudio?: AudioFetch,
  limits: MixdownLimits = NO_LIMITS,
): Promise<CollectedAudioElement[]> {
  const candidates = collectAudibleCandidates(tracks, assets);
  // Elements cut from one asset share its decode; library sounds decode per element.
  const byAsset = new Map<string, Promise<AudioBuffer | null>>();
  const decode = ({ element, asset }: (typeof candidates)[number]) => {
    if (!asset) return limits.decode(decodeElementAudio(element, asset, context, fetchAudio), element.name);
    let pending = byAsset.get(asset.id);
    if (!pending) {
      pending = limits.decode(decodeElementAudio(element, asset, context, fetchAudio), asset.name ?? asset.file?.name ?? element.name);
      byAsset.set(asset.id, pending);
    }
    return pending;
  };
  const buffers = await Promise.all(candidates.map(decode));
  const out: CollectedAudioElement[] = [];
  candidates.forEach(({ element }, i) => {
    const buffer = buffers[i];
    if (!buffer) return;
    const muted = isElementMuted({ element });
    out.push({
      timelineElement: element,
      buffer,
      startTime: element.startTime / TICKS_PER_SECOND,
      duration: element.duration / TICKS_PER_SECOND,
      trimStart: element.trimStart / TICKS_PER_SECOND,
      trimEnd: element.trimEnd / TICKS_PER_SECOND,
      volume: resolveEffectiveAudioGain({ element, localTime: 0 }),
      muted,
      ...(element.retime ? { retime: element.retime } : {}),
    });
  });
  return out;
}

/** Mixes collected elements into two channels of `length` samples at `rate` (muted ones skipped). */
export async function mixCollectedElements(
  elements: ReadonlyArray<CollectedAudioElement>,
  length: number,
  rate: number,
  context: Pick<BaseAudioContext, 'sampleRate' | 'createBuffer'>,
): Promise<Float32Array[]> {
  const output = [new Float32Array(length), new Float32Array(length)];
  for (const element of elements) {
    if (element.muted) continue;
    if (usesPitchPreservation(element.retime, element.retime?.maintainPitch === true)) {
      const rendered = await renderRetimedBuffer(context, element.buffer as AudioBuffer, element.trimStart, element.duration, element.retime, true);
      mixElementInto(output, rate, { ...element, buffer: rendered, trimStart: 0, retime: undefined });
    } else {
      mixElementInto(output, rate, element);
    }
  }
  return output;
}

/** The mastered stereo mix of a timeline of `durationTicks`, or null when nothing is audible. */
export async function createTimelineAudioBuffer(
  tracks: SceneTracks,
  assets: ReadonlyArray<MediaAsset>,
  durationTicks: number,
  sampleRate = WAV_SAMPLE_RATE,
  context?: AudioContextLike,
  fetchAudio?: AudioFetch,
  limits: MixdownLimits = NO_LIMITS,
): Promise<AudioBuffer | null> {
  const ctx = context ?? createOfflineContext(2, 1, sampleRate);
  const elements = await collectAudioElements(tracks, assets, ctx, fetchAudio, limits);
  if (elements.length === 0) return null;
  const length = Math.max(1, Math.ceil((durationTicks / TICKS_PER_SECOND) * sampleRate));
  const buffer = ctx.createBuffer(2, length, sampleRate);
  const renderContext = ctx.sampleRate === sampleRate ? ctx : createOfflineContext(2, 1, sampleRate);
  return limits.mix(
    (async () => {
      const mixed = await mixCollectedElements(elements, length, sampleRate, renderContext);
      mixed.forEach((data, c) => buffer.copyToChannel(data as Float32Array<ArrayBuffer>, c));
      return applyAudioMasteringToBuffer(buffer);
    })(),
  );
}

/** The timeline's mix as a 16-bit stereo WAV; silence of the timeline's length when nothing is heard. */
export async function extractTimelineAudio(
  tracks: SceneTracks,
  assets: ReadonlyArray<MediaAsset>,
  totalDurationTicks: number,
  onProgress?: (percent: number) => void,
): Promise<Blob> {
  const wav = (bytes: ArrayBuffer) => new Blob([bytes], { type: 'audio/wav' });
  if (totalDurationTicks <= 0) return wav(silentWav(EMPTY_TIMELINE_SECONDS));
  onProgress?.(10);
  const buffer = await createTimelineAudioBuffer(tracks, assets, totalDurationTicks, WAV_SAMPLE_RATE);
  if (!buffer) return wav(silentWav(Math.max(MIN_SILENCE_SECONDS, totalDurationTicks / TICKS_PER_SECOND)));
  onProgress?.(90);
  const left = buffer.getChannelData(0);
  const right = buffer.numberOfChannels > 1 ? buffer.getChannelData(1) : left;
  onProgress?.(100);
  return wav(encodeWav([left, right]));
}
