// The benchmark page: a 10-minute timeline of 4 audio tracks mixed down in the browser, timed by
// stage (decoding, mixing, mastering) and as a whole.
import { collectAudioElements, createTimelineAudioBuffer, mixCollectedElements } from '@/render/audio/timeline-audio';
import { applyAudioMasteringToBuffer } from '@/render/audio/mastering';
import { createOfflineContext } from '@/render/audio/context';
import { encodeWav } from '@/render/audio/wav';
import type { AudioTrack, MediaAsset, SceneTracks, TimelineElement, VideoTrack } from '@/model/timeline/types';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';

const S = 120000;
const RATE = 44100;
const TIMELINE_SECONDS = 600;
const SOURCE_SECONDS = 60;

/** A 60 s stereo WAV of two detuned tones, different per track; together loud enough to need the limiter. */
function sourceFile(track: number): File {
  const frames = SOURCE_SECONDS * RATE;
  const left = new Float32Array(frames);
  const right = new Float32Array(frames);
  const f = 110 * (track + 2);
  for (let i = 0; i < frames; i += 1) {
    left[i] = 0.45 * Math.sin((2 * Math.PI * f * i) / RATE);
    right[i] = 0.45 * Math.sin((2 * Math.PI * (f * 1.01) * i) / RATE);
  }
  return new File([encodeWav([left, right])], `track${track}.wav`, { type: 'audio/wav' });
}

function timeline(): { tracks: SceneTracks; assets: MediaAsset[] } {
  const assets: MediaAsset[] = [];
  const audio: AudioTrack[] = [];
  for (let t = 0; t < 4; t += 1) {
    assets.push({ id: `m${t}`, type: 'audio', file: sourceFile(t) });
    const elements: TimelineElement[] = [];
    for (let c = 0; c < TIMELINE_SECONDS / SOURCE_SECONDS; c += 1) {
      const extra: Record<string, unknown> = { params: { volume: -3 * t } };
      // One track with a fade per clip, one with its clips sped up by a quarter.
      if (t === 1) {
        extra.animations = {
          volume: { keys: [{ id: 'a', time: 0, value: -30, segmentToNext: 'linear' }, { id: 'b', time: 5 * S, value: 0, segmentToNext: 'linear' }] },
        };
      }
      if (t === 2) extra.retime = { rate: 1.25 };
      elements.push({
        id: `e${t}-${c}`, name: `e${t}-${c}`, type: 'audio', sourceType: 'upload', mediaId: `m${t}`,
        startTime: c * SOURCE_SECONDS * S, duration: (t === 2 ? 48 : SOURCE_SECONDS) * S, trimStart: 0, trimEnd: 0, ...extra,
      } as unknown as TimelineElement);
    }
    audio.push({ id: `t${t}`, name: `t${t}`, type: 'audio', elements, muted: false } as AudioTrack);
  }
  const main = { id: 'main', name: 'main', type: 'video', elements: [], muted: false, hidden: false } as VideoTrack;
  return { tracks: { overlay: [], main, audio }, assets };
}

async function run() {
  const wasm = await (await fetch('/vistrel.wasm')).arrayBuffer();
  await loadVistrelModule({ wasmBinary: new Uint8Array(wasm) } as never);
  const { tracks, assets } = timeline();
  const context = createOfflineContext(2, 1, RATE);
  let t0 = performance.now();
  const elements = await collectAudioElements(tracks, assets, context);
  const decodeMs = performance.now() - t0;
  const length = TIMELINE_SECONDS * RATE;
  t0 = performance.now();
  const mixed = await mixCollectedElements(elements, length, RATE, context);
  const mixMs = performance.now() - t0;
  const buffer = context.createBuffer(2, length, RATE);
  mixed.forEach((data, c) => buffer.copyToChannel(data as Float32Array<ArrayBuffer>, c));
  t0 = performance.now();
  await applyAudioMasteringToBuffer(buffer);
  const masterMs = performance.now() - t0;
  t0 = performance.now();
  const whole = await createTimelineAudioBuffer(tracks, assets, TIMELINE_SECONDS * S, RATE);
  const totalMs = performance.now() - t0;
  return { elements: elements.length, decodeMs, mixMs, masterMs, totalMs, length: whole?.length ?? 0, timelineSeconds: TIMELINE_SECONDS };
}

(window as unknown as { __bench: () => ReturnType<typeof run> }).__bench = run;
