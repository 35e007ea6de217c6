// Loaded into a page of the served editor origin by the audio journeys: runs the mixdown, the
// mastering chain, the retimed-audio renderer and the decoders on the browser's real Web Audio.
import { createTimelineAudioBuffer, extractTimelineAudio } from '@/render/audio/timeline-audio';
import { applyAudioMasteringToBuffer, getAudioBufferPeak } from '@/render/audio/mastering';
import { decodeMediaAssetAudioToFloat32, resolveAudioBufferForAsset } from '@/render/audio/decode';
import { createOfflineContext } from '@/render/audio/context';
import { renderRetimedBuffer } from '@/render/audio/render-audio';
import type { AudioTrack, MediaAsset, SceneTracks, TimelineElement, VideoTrack } from '@/model/timeline/types';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';

const S = 120000;

async function ready(): Promise<void> {
  const wasm = await (await fetch('/__e2e__/vistrel.wasm')).arrayBuffer();
  await loadVistrelModule({ wasmBinary: new Uint8Array(wasm) } as never);
}

async function mediaFile(name: string, type: string): Promise<File> {
  const blob = await (await fetch(`/__e2e__/media/${name}`)).blob();
  return new File([blob], name, { type });
}

/** A sine of `frequency` Hz, `seconds` long, at `rate`, with amplitude `amplitude`. */
function sineBuffer(context: BaseAudioContext, frequency: number, seconds: number, rate: number, amplitude = 0.8): AudioBuffer {
  const buffer = context.createBuffer(1, Math.round(seconds * rate), rate);
  const data = buffer.getChannelData(0);
  for (let i = 0; i < data.length; i += 1) data[i] = amplitude * Math.sin((2 * Math.PI * frequency * i) / rate);
  return buffer;
}

/** The strongest frequency of a stretch of samples, by a Hann-windowed DFT scan with parabolic refinement. */
function dominantFrequency(samples: Float32Array, rate: number, lo = 50, hi = 4000): number {
  const n = Math.min(samples.length, 16384);
  const start = Math.floor((samples.length - n) / 2);
  const x = new Float32Array(n);
  for (let i = 0; i < n; i += 1) x[i] = samples[start + i] * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1)));
  const power = (f: number) => {
    let re = 0;
    let im = 0;
    const w = (2 * Math.PI * f) / rate;
    for (let i = 0; i < n; i += 1) {
      re += x[i] * Math.cos(w * i);
      im -= x[i] * Math.sin(w * i);
    }
    return re * re + im * im;
  };
  let best = lo;
  let bestPower = -1;
  for (let f = lo; f <= hi; f += 2) {
    const p = power(f);
    if (p > bestPower) {
      bestPower = p;
      best = f;
    }
  }
  for (let f = best - 2; f <= best + 2; f += 0.1) {
    const p = power(f);
    if (p > bestPower) {
      bestPower = p;
      best = f;
    }
  }
  return best;
}

const audioElement = (id: string, start: number, duration: number, extra: Record<string, unknown> = {}) =>
  ({ id, name: id, type: 'audio', sourceType: 'upload', mediaId: 'tone', startTime: start * S, duration: duration * S, trimStart: 0, trimEnd: 0, params: {}, ...extra }) as TimelineElement;
const track = (id: string, elements: TimelineElement[]) => ({ id, name: id, type: 'audio', elements, muted: false }) as AudioTrack;
const emptyMain = { id: 'main', name: 'main', type: 'video', elements: [], muted: false, hidden: false } as VideoTrack;
const scene = (audio: AudioTrack[], main: VideoTrack = emptyMain): SceneTracks => ({ overlay: [], main, audio });

const api = {
  ready,

  /** Two loud overlapping tones through the mixdown, a −6 dB tone alone, and a synthetic overload. */
  async mastering() {
    const tone: MediaAsset = { id: 'tone', type: 'audio', file: await mediaFile('tone.wav', 'audio/wav') };
    const loud = await createTimelineAudioBuffer(
      scene([track('a', [audioElement('x', 0, 1.5, { params: { volume: 12 } })]), track('b', [audioElement('y', 0.5, 1, { params: { volume: 12 } })])]),
      [tone],
      2 * S,
    );
    const sourcePeak = getAudioBufferPeak((await resolveAudioBufferForAsset(tone, createOfflineContext(2, 1, 44100)))!);
    const quiet = await createTimelineAudioBuffer(scene([track('a', [audioElement('x', 0, 1.5, { params: { volume: -6 } })])]), [tone], 2 * S);
    const offline = createOfflineContext(2, 44100, 44100);
    const overload = sineBuffer(offline, 220, 1, 44100, 2.5);
    const mastered = await applyAudioMasteringToBuffer(overload);
    const emptyWav = await extractTimelineAudio(scene([]), [], 0);
    const silentWav = await extractTimelineAudio(scene([]), [], 0.5 * S);
    const progress: number[] = [];
    const toneWav = await extractTimelineAudio(scene([track('a', [audioElement('x', 0, 1)])]), [tone], 1 * S, (p) => progress.push(p));
    return {
      loud: { peak: getAudioBufferPeak(loud!), length: loud!.length, sampleRate: loud!.sampleRate, channels: loud!.numberOfChannels },
      sourcePeak,
      quietPeak: getAudioBufferPeak(quiet!),
      overloadPeak: getAudioBufferPeak(mastered),
      overloadLength: mastered.length,
      emptyWav: { size: emptyWav.size, type: emptyWav.type },
      silentWavSize: silentWav.size,
      toneWavSize: toneWav.size,
      progress,
    };
  },

  /** A 440 Hz sine at half and double speed, with and without its pitch kept. */
  async retime() {
    const rate = 48000;
    const context = createOfflineContext(2, 1, rate);
    const source = sineBuffer(context, 440, 4, 44100);
    const slow = await renderRetimedBuffer(context, source, 0.5, 3, { rate: 0.5, maintainPitch: true }, true);
    const fast = await renderRetimedBuffer(context, source, 0, 1.5, { rate: 2, maintainPitch: true }, true);
    const plain = await renderRetimedBuffer(context, source, 0, 1.5, { rate: 2 }, false);
    const tone: MediaAsset = { id: 'tone', type: 'audio', file: await mediaFile('tone.wav', 'audio/wav') };
    const mixedFast = await createTimelineAudioBuffer(scene([track('a', [audioElement('x', 0, 0.7, { retime: { rate: 2 } })])]), [tone], 1 * S);
    const mixedKept = await createTimelineAudioBuffer(scene([track('a', [audioElement('x', 0, 1.5, { retime: { rate: 0.5, maintainPitch: true } })])]), [tone], 2 * S);
    const head = (b: AudioBuffer, seconds: number) => b.getChannelData(0).subarray(0, Math.floor(seconds * b.sampleRate));
    return {
      slow: { length: slow.length, sampleRate: slow.sampleRate, frequency: dominantFrequency(slow.getChannelData(0), rate) },
      fast: { length: fast.length, frequency: dominantFrequency(fast.getChannelData(0), rate) },
      plain: { length: plain.length, frequency: dominantFrequency(plain.getChannelData(0), rate) },
      mixedFastFrequency: dominantFrequency(head(mixedFast!, 0.7), 44100),
      mixedKeptFrequency: dominantFrequency(head(mixedKept!, 1.5), 44100),
    };
  },

  /** The sound of a video file (Opus in WebM) decoded through its audio track, and to mono at 16 kHz. */
  async decodeVideo() {
    const clip: MediaAsset = { id: 'clip', type: 'video', hasAudio: true, file: await mediaFile('clip.webm', 'video/webm') };
    const buffer = await resolveAudioBufferForAsset(clip, createOfflineContext(2, 1, 44100));
    const mono = await decodeMediaAssetAudioToFloat32(clip);
    const silent: MediaAsset = { id: 'wide', type: 'video', file: await mediaFile('wide.mp4', 'video/mp4') };
    return {
      duration: buffer?.duration ?? null,
      sampleRate: buffer?.sampleRate ?? null,
      frequency: buffer ? dominantFrequency(buffer.getChannelData(0), buffer.sampleRate) : null,
      monoRate: mono?.sampleRate ?? null,
      monoSeconds: mono ? mono.samples.length / mono.sampleRate : null,
      noTrack: await resolveAudioBufferForAsset(silent, createOfflineContext(2, 1, 44100)),
    };
  },
};

(window as unknown as { __audioE2E: typeof api }).__audioE2E = api;
