// Rendering a retimed clip's sound: plainly resampled (pitch follows speed) or time-stretched with
// SoundTouchJS so that the pitch is kept. Every result holds exactly the clip's samples.
import { SimpleFilter, SoundTouch } from 'soundtouchjs';
import type { RetimeConfig } from '@/model/timeline/types';
import type { AudioBufferLike } from '@/render/audio/context';
import { createOfflineContext } from '@/render/audio/context';
import { clampRetimeRate, PITCH_SHIFTER_BUFFER_SIZE, RETIME_RATE_TOLERANCE, shouldMaintainPitch } from '../../model/retime/retime';

/** Clip lengths in seconds come from ticks; this keeps 1.5 × 44100 from becoming 66151 frames. */
const FRAME_EPSILON = 1e-6;
const frameCount = (seconds: number, rate: number) => Math.max(1, Math.ceil(seconds * rate - FRAME_EPSILON));

type BufferFactory = Pick<BaseAudioContext, 'sampleRate' | 'createBuffer'>;

/** Whether a retime is rendered with its pitch kept: asked for, at a valid rate other than 1. */
export function usesPitchPreservation(retime: RetimeConfig | undefined | null, maintainPitch: boolean): boolean {
  const rate = clampRetimeRate(retime?.rate);
  return shouldMaintainPitch(rate, maintainPitch) && Math.abs(rate - 1) > RETIME_RATE_TOLERANCE;
}

/**
 * Plain resampling: output sample i reads the source at (trimStart + i / targetRate × rate) × sourceRate,
 * interpolated linearly; positions ≤ 0 read the first sample, positions past the end read 0.
 */
export function resampleRetimed(
  source: AudioBufferLike,
  trimStart: number,
  clipDuration: number,
  rate: number,
  targetRate: number,
): Float32Array[] {
  const frames = frameCount(clipDuration, targetRate);
  const count = Math.max(1, Math.min(2, source.numberOfChannels));
  const out: Float32Array[] = [];
  for (let c = 0; c < count; c += 1) {
    const data = source.numberOfChannels > 0 ? source.getChannelData(Math.min(c, source.numberOfChannels - 1)) : new Float32Array(0);
    const channel = new Float32Array(frames);
    const last = data.length - 1;
    for (let i = 0; i < frames; i += 1) {
      const position = (trimStart + (i / targetRate) * rate) * source.sampleRate;
      if (position >= data.length) continue;
      if (position <= 0) {
        channel[i] = data[0] ?? 0;
        continue;
      }
      const index = Math.floor(position);
      const a = data[index];
      channel[i] = index >= last ? a : a + (data[index + 1] - a) * (position - index);
    }
    out.push(channel);
  }
  return out;
}

/** Time-stretches channels (at one rate) by `tempo` keeping the pitch; exactly `frames` frames come out. */
export function stretchKeepingPitch(channels: ReadonlyArray<Float32Array>, tempo: number, frames: number): Float32Array[] {
  const left = channels[0];
  const right = channels[1] ?? left;
  const pipe = new SoundTouch();
  pipe.tempo = tempo;
  pipe.pitch = 1;
  // Past the end the source reads silence, so the stretcher's tail is flushed into the output.
  const filter = new SimpleFilter(
    {
      extract(target, numFrames, position) {
        for (let i = 0; i < numFrames; i += 1) {
          const at = position + i;
          target[i * 2] = at < left.length ? left[at] : 0;
          target[i * 2 + 1] = at < right.length ? right[at] : 0;
        }
        return numFrames;
      },
    },
    pipe,
  );
  const out = channels.map(() => new Float32Array(frames));
  const chunk = new Float32Array(PITCH_SHIFTER_BUFFER_SIZE * 2);
  let done = 0;
  while (done < frames) {
    const got = filter.extract(chunk, Math.min(PITCH_SHIFTER_BUFFER_SIZE, frames - done));
    if (got <= 0) break;
    for (let i = 0; i < got; i += 1) {
      out[0][done + i] = chunk[i * 2];
      if (out[1]) out[1][done + i] = chunk[i * 2 + 1];
    }
    done += got;
  }
  return out;
}

function toBuffer(context: BufferFactory, channels: Float32Array[]): AudioBuffer {
  const buffer = context.createBuffer(channels.length, channels[0].length, context.sampleRate);
  channels.forEach((data, c) => buffer.copyToChannel(data as Float32Array<ArrayBuffer>, c));
  return buffer;
}

/** The source span [start, start + n) of up to two channels brought to `targetRate` off-line. */
async function sliceAtRate(source: AudioBuffer, startSample: number, n: number, outFrames: number, targetRate: number): Promise<Float32Array[]> {
  const count = Math.max(1, Math.min(2, source.numberOfChannels));
  const slice = (c: number) => source.getChannelData(Math.min(c, source.numberOfChannels - 1)).subarray(startSample, startSample + n);
  const sliced = Array.from({ length: count }, (_, c) => {
    const data = new Float32Array(n);
    data.set(slice(c));
    return data;
  });
  if (source.sampleRate === targetRate) return sliced;
  const offline = createOfflineContext(count, outFrames, targetRate);
  const input = offline.createBuffer(count, n, source.sampleRate);
  sliced.forEach((data, c) => input.copyToChannel(data as Float32Array<ArrayBuffer>, c));
  const node = offline.createBufferSource();
  node.buffer = input;
  node.connect(offline.destination);
  node.start(0);
  const rendered = await offline.startRendering();
  return Array.from({ length: count }, (_, c) => rendered.getChannelData(c));
}

/**
 * A buffer at the context's rate holding exactly the clip's audio: `clipDuration` seconds of the
 * source from `trimStart`, played at the retime's rate, resampled or with its pitch kept.
 */
export async function renderRetimedBuffer(
  context: BufferFactory,
  source: AudioBuffer,
  trimStart: number,
  clipDuration: number,
  retime: RetimeConfig | undefined | null,
  maintainPitch = false,
): Promise<AudioBuffer> {
  const rate = clampRetimeRate(retime?.rate);
  const targetRate = context.sampleRate;
  if (!usesPitchPreservation(retime, maintainPitch)) {
    return toBuffer(context, resampleRetimed(source, trimStart, clipDuration, rate, targetRate));
  }
  const sourceDuration = clipDuration * rate;
  const startSample = Math.max(0, Math.floor(trimStart * source.sampleRate));
  const available = Math.max(0, source.length - startSample);
  const n = Math.max(1, Math.min(Math.ceil(sourceDuration * source.sampleRate), available));
  const resampled = await sliceAtRate(source, Math.min(startSample, Math.max(0, source.length - 1)), n, frameCount(sourceDuration, targetRate), targetRate);
  const frames = frameCount(clipDuration, targetRate);
  return toBuffer(context, stretchKeepingPitch(resampled, rate, frames));
}
