// The mix loop: one element's decoded audio added into a stereo output with its trim, speed and gain.
import { clampRetimeRate } from '@/model/retime/retime';
import { hasAnimatedVolume, resolveEffectiveAudioGain } from '@/model/timeline/audio-state';
import type { RetimeConfig, TimelineElement } from '@/model/timeline/types';
import type { AudioBufferLike } from './context';

/** A decoded element ready for mixing; times in seconds, `volume` the linear gain at local time 0. */
export interface CollectedAudioElement {
  readonly timelineElement: TimelineElement;
  readonly buffer: AudioBufferLike;
  readonly startTime: number;
  readonly duration: number;
  readonly trimStart: number;
  readonly trimEnd: number;
  readonly volume: number;
  readonly muted: boolean;
  readonly retime?: RetimeConfig;
}

/** Keyframed gain is evaluated every half millisecond and interpolated linearly in between. */
const GAIN_STEP_SECONDS = 0.0005;
/** Seconds-from-ticks products land a hair off whole samples (3.0000000000000004); this absorbs that. */
const SAMPLE_EPSILON = 1e-6;

/**
 * Adds one element into `output` (one array per output channel, all of one length) at `rate`.
 * Output channel c reads source channel min(c, channels − 1); a source sample between two stored
 * ones is interpolated linearly; reading stops at the end of the output or of the source.
 */
export function mixElementInto(output: ReadonlyArray<Float32Array>, rate: number, element: CollectedAudioElement): void {
  const { buffer } = element;
  if (buffer.numberOfChannels < 1 || buffer.length < 1) return;
  const outLength = output[0]?.length ?? 0;
  const first = Math.floor(element.startTime * rate + SAMPLE_EPSILON);
  const count = Math.ceil(element.duration * rate - SAMPLE_EPSILON);
  const speed = clampRetimeRate(element.retime?.rate);
  const sourceRate = buffer.sampleRate;
  const last = buffer.length - 1;
  const animated = hasAnimatedVolume({ element: element.timelineElement });
  const block = Math.max(1, Math.floor(rate * GAIN_STEP_SECONDS));
  const gains = animated ? blockGains(element, count, rate, block) : null;

  for (let c = 0; c < output.length; c += 1) {
    const out = output[c];
    const source = buffer.getChannelData(Math.min(c, buffer.numberOfChannels - 1));
    for (let i = 0; i < count; i += 1) {
      const o = first + i;
      if (o >= outLength) break;
      const position = (element.trimStart + (i / rate) * speed) * sourceRate;
      if (position > last + SAMPLE_EPSILON) break;
      if (o < 0 || position < 0) continue;
      const index = Math.min(last, Math.floor(position + SAMPLE_EPSILON));
      const a = source[index];
      const value = index >= last ? a : a + (source[index + 1] - a) * Math.max(0, position - index);
      let gain = element.volume;
      if (gains) {
        const at = i / block;
        const b = Math.floor(at);
        gain = gains[b] + (gains[b + 1] - gains[b]) * (at - b);
      }
      out[o] += value * gain;
    }
  }
}

/** The effective gain at every block boundary of the clip, one extra point past the end. */
function blockGains(element: CollectedAudioElement, count: number, rate: number, block: number): Float32Array {
  const blocks = Math.floor(count / block) + 2;
  const gains = new Float32Array(blocks);
  for (let b = 0; b < blocks; b += 1) {
    gains[b] = resolveEffectiveAudioGain({ element: element.timelineElement, localTime: (b * block) / rate });
  }
  return gains;
}
