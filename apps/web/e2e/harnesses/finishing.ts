// Loaded into a page of the served editor origin by the finishing journeys: the agent's crossfades and
// background music on a three-clip project, heard through the page's own mixdown on real Web Audio.
import { applyTimeline } from '@/editor/ai-editing/automation/apply-timeline';
import { applyBgm } from '@/editor/ai-editing/automation/bgm';
import { applyTransitions } from '@/editor/ai-editing/automation/transitions';
import { createTimelineAudioBuffer } from '@/render/audio/timeline-audio';
import { EditorCore } from '@/editor/core/editor-core';
import { MemoryProjectStorage } from '@/editor/core/services';
import type { MediaAsset } from '@/model/timeline/types';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';

async function ready(): Promise<void> {
  const wasm = await (await fetch('/__e2e__/vistrel.wasm')).arrayBuffer();
  await loadVistrelModule({ wasmBinary: new Uint8Array(wasm) } as never);
}

async function mediaFile(name: string, type: string): Promise<File> {
  const blob = await (await fetch(`/__e2e__/media/${name}`)).blob();
  return new File([blob], name, { type });
}

/** The amplitude of one frequency over a stretch of samples (single-bin DFT, Hann window). */
function amplitudeAt(samples: Float32Array, rate: number, from: number, to: number, frequency: number): number {
  const start = Math.round(from * rate);
  const n = Math.round((to - from) * rate);
  let re = 0;
  let im = 0;
  let windowSum = 0;
  for (let i = 0; i < n; i += 1) {
    const w = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1));
    const phase = (2 * Math.PI * frequency * i) / rate;
    re += samples[start + i] * w * Math.cos(phase);
    im -= samples[start + i] * w * Math.sin(phase);
    windowSum += w;
  }
  return (2 * Math.hypot(re, im)) / windowSum;
}

/**
 * Three 2 s clips of a 440 Hz voice end to end, crossfaded by 0.5 s, under 3 s of 220 Hz music
 * (ducked or not); answers the layout and the levels of voice and music in the page's mixdown.
 */
async function polish(ducking: boolean) {
  const editor = new EditorCore({ services: { registerDefaults: registerEditorFeatureKinds, storage: new MemoryProjectStorage() } });
  editor.project.createNewProject({ name: '润色' });
  const assets: MediaAsset[] = [
    { id: 'voice', type: 'video', name: 'clip.webm', file: await mediaFile('clip.webm', 'video/webm'), duration: 2, hasAudio: true, width: 640, height: 360 },
    { id: 'music', type: 'audio', name: 'music.wav', file: await mediaFile('music.wav', 'audio/wav'), duration: 3 },
  ];
  editor.media.setAssets({ assets });
  applyTimeline(editor, { timeline: { main: [0, 2, 4].map((start) => ({ mediaId: 'voice', start, duration: 2 })) } });
  const transitions = await applyTransitions(editor, { durationSeconds: 0.5 });
  const bgm = await applyBgm(editor, { mediaId: 'music', ducking, fadeInSeconds: 0.2, fadeOutSeconds: 0.2 }, {});
  const tracks = editor.scenes.getActiveScene().tracks;
  const buffer = await createTimelineAudioBuffer(tracks, assets, editor.timeline.getTotalDuration(), 48000);
  if (!buffer) throw new Error('the mixdown heard nothing');
  const left = buffer.getChannelData(0);
  const rate = buffer.sampleRate;
  return {
    main: transitions.project.timeline.main.map((c) => [c.startSeconds, c.durationSeconds]),
    music: bgm.project.timeline.audio.map((c) => [c.startSeconds, c.durationSeconds]),
    seconds: buffer.duration,
    duckingApplied: bgm.duckingApplied,
    // Inside the second clip alone, inside the first overlap, and inside the second music clip.
    voiceAlone: amplitudeAt(left, rate, 2.1, 2.9, 440),
    voiceOverlap: amplitudeAt(left, rate, 1.6, 1.9, 440),
    musicUnderVoice: amplitudeAt(left, rate, 2.1, 2.9, 220),
    musicLater: amplitudeAt(left, rate, 3.6, 4.4, 220),
  };
}

const api = { ready, polish };

(window as unknown as { __finishingE2E: typeof api }).__finishingE2E = api;
