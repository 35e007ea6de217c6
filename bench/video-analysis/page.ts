// The benchmark page: one whole analysis of a served 60 s 1080p clip (frames, OCR, sound figures,
// pauses; no speech model), timed by stage and as a whole.
import { analyzeVideoAsset } from '@/editor/ai-editing/video-analysis/analyze';
import { sampleFramesWithDecoder } from '@/editor/ai-editing/video-analysis/frames';
import { recognizeTextFromImage } from '@/editor/ai-editing/video-analysis/ocr';
import { decodeFileAudio, downmixToMono } from '@/render/audio/decode';
import { readVideoFile } from '@/editor/media/probe';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';

let file: File | null = null;

async function prepare(): Promise<void> {
  const wasm = await (await fetch('/vistrel.wasm')).arrayBuffer();
  await loadVistrelModule({ wasmBinary: new Uint8Array(wasm) } as never);
  file = new File([await (await fetch('/clip.mp4')).blob()], 'clip.mp4', { type: 'video/mp4' });
  // Warm the OCR worker so that its one-off start is timed apart.
  const started = performance.now();
  await recognizeTextFromImage({ imageDataUrl: 'data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==' });
  (window as unknown as { __ocrStartMs: number }).__ocrStartMs = Math.round(performance.now() - started);
}

async function run() {
  if (!file) await prepare();
  const clip = file as File;
  const probe = await readVideoFile(clip);
  const t0 = performance.now();
  const frames = await sampleFramesWithDecoder(clip);
  const t1 = performance.now();
  for (const frame of frames.frames) await recognizeTextFromImage({ imageDataUrl: frame.thumbnailDataUrl });
  const t2 = performance.now();
  const audio = await decodeFileAudio(clip, 16000);
  if (audio) downmixToMono(audio);
  const t3 = performance.now();
  const report = await analyzeVideoAsset({
    asset: { id: 'c', name: 'clip.mp4', type: 'video', file: clip, duration: probe.duration, width: probe.width, height: probe.height, hasAudio: true },
    deps: { recognizer: null },
  });
  const t4 = performance.now();
  return {
    clipSeconds: probe.duration,
    framesMs: t1 - t0,
    ocrMs: t2 - t1,
    audioMs: t3 - t2,
    totalMs: t4 - t3,
    frames: report.frameInsights.length,
    pauses: report.breathPoints.length,
    ocrStartMs: (window as unknown as { __ocrStartMs: number }).__ocrStartMs,
  };
}

(window as unknown as { __bench: unknown }).__bench = run;
