// The master chain: a limiter with output headroom, for the mixdown and for live playback.
import { createOfflineContext, type AudioBufferLike } from './context';

export const MASTER_LIMITER = Object.freeze({ threshold: -1, knee: 0, ratio: 20, attack: 0.001, release: 0.12 });
export const MASTER_OUTPUT_GAIN = 0.98;
/** The largest 32-bit sample not above 0.98 (0.98 itself rounds up to 0.98000002 in a Float32Array). */
const PEAK_CEILING = Math.fround(MASTER_OUTPUT_GAIN) > MASTER_OUTPUT_GAIN ? Math.fround(MASTER_OUTPUT_GAIN - 6e-8) : MASTER_OUTPUT_GAIN;

/** The largest absolute sample over all channels. */
export function getAudioBufferPeak(buffer: AudioBufferLike): number {
  let peak = 0;
  for (let c = 0; c < buffer.numberOfChannels; c += 1) {
    const data = buffer.getChannelData(c);
    for (let i = 0; i < data.length; i += 1) {
      const v = Math.abs(data[i]);
      if (v > peak) peak = v;
    }
  }
  return peak;
}

function buildChain(context: BaseAudioContext, destination: AudioNode): DynamicsCompressorNode {
  const limiter = context.createDynamicsCompressor();
  limiter.threshold.value = MASTER_LIMITER.threshold;
  limiter.knee.value = MASTER_LIMITER.knee;
  limiter.ratio.value = MASTER_LIMITER.ratio;
  limiter.attack.value = MASTER_LIMITER.attack;
  limiter.release.value = MASTER_LIMITER.release;
  const output = context.createGain();
  output.gain.value = MASTER_OUTPUT_GAIN;
  limiter.connect(output);
  output.connect(destination);
  return limiter;
}

/** Limiter → headroom gain → `destination`; the limiter is the chain's input. */
export function createAudioMasteringChain(context: BaseAudioContext, destination: AudioNode): AudioNode {
  return buildChain(context, destination);
}

/**
 * A buffer whose peak is at most 0.98 comes back as it is; a louder one is rendered through the
 * chain off-line and every sample is then held to ±0.98.
 */
export async function applyAudioMasteringToBuffer(buffer: AudioBuffer): Promise<AudioBuffer> {
  if (getAudioBufferPeak(buffer) <= MASTER_OUTPUT_GAIN) return buffer;
  const offline = createOfflineContext(buffer.numberOfChannels, buffer.length, buffer.sampleRate);
  const source = offline.createBufferSource();
  source.buffer = buffer;
  source.connect(buildChain(offline, offline.destination));
  source.start(0);
  const rendered = await offline.startRendering();
  for (let c = 0; c < rendered.numberOfChannels; c += 1) {
    const data = rendered.getChannelData(c);
    for (let i = 0; i < data.length; i += 1) {
      if (data[i] > PEAK_CEILING) data[i] = PEAK_CEILING;
      else if (data[i] < -PEAK_CEILING) data[i] = -PEAK_CEILING;
    }
  }
  return rendered;
}
