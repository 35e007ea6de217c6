// Loaded into a page of the served editor origin by the analysis journeys: the OCR worker on the
// self-hosted engine and language data, and a whole analysis of a served clip.
import { analyzeVideoAsset } from '@/editor/ai-editing/video-analysis/analyze';
import { sampleFramesWithBrowser, sampleFramesWithDecoder } from '@/editor/ai-editing/video-analysis/frames';
import { decodeFileAudio, decodeFileChannels, resampleChannels } from '@/render/audio/decode';
import { recognizeTextFromImage } from '@/editor/ai-editing/video-analysis/ocr';
import { readVideoFile } from '@/editor/media/probe';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';

async function ready(): Promise<void> {
  const wasm = await (await fetch('/__e2e__/vistrel.wasm')).arrayBuffer();
  await loadVistrelModule({ wasmBinary: new Uint8Array(wasm) } as never);
}

async function dataUrl(name: string): Promise<string> {
  const blob = await (await fetch(`/__e2e__/media/${name}`)).blob();
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

async function ocr(name: string): Promise<{ text: string; ms: number }> {
  const started = performance.now();
  const text = await recognizeTextFromImage({ imageDataUrl: await dataUrl(name) });
  return { text, ms: Math.round(performance.now() - started) };
}

/** A whole analysis of a served video; frame images are summarised to their count. */
async function analyze(name: string, options: { ocr?: boolean } = {}) {
  const blob = await (await fetch(`/__e2e__/media/${name}`)).blob();
  const file = new File([blob], name, { type: 'video/mp4' });
  const probe = await readVideoFile(file);
  const started = performance.now();
  const report = await analyzeVideoAsset({
    asset: { id: name, name, type: 'video', file, duration: probe.duration, width: probe.width, height: probe.height, hasAudio: probe.hasAudio },
    deps: options.ocr === false ? { recognizeText: async () => '' } : {},
  });
  const ms = Math.round(performance.now() - started);
  return {
    ms,
    report: {
      ...report,
      frameInsights: report.frameInsights.map(({ thumbnailDataUrl, ...rest }) => ({ ...rest, image: Boolean(thumbnailDataUrl) })),
      framePack: report.framePack.length,
    },
  };
}

/** Each stage of an analysis on its own, reporting as it goes (for finding the stage a browser stalls in). */
async function stages(name: string, report: (line: string) => void): Promise<void> {
  const blob = await (await fetch(`/__e2e__/media/${name}`)).blob();
  const file = new File([blob], name, { type: 'video/mp4' });
  const step = async (label: string, run: () => Promise<unknown>) => {
    const started = performance.now();
    try {
      const value = await run();
      report(`${label}: ok in ${Math.round(performance.now() - started)} ms ${JSON.stringify(value)}`);
    } catch (error) {
      report(`${label}: failed ${String(error)}`);
    }
  };
  await step('probe', async () => (await readVideoFile(file)).duration);
  await step('browser frames', async () => (await sampleFramesWithBrowser(file, {})).frames.length);
  await step('decoder frames', async () => {
    const r = await sampleFramesWithDecoder(file);
    return { frames: r.frames.length, warnings: r.warnings };
  });
  let channels: Awaited<ReturnType<typeof decodeFileChannels>> = null;
  await step('sound decode', async () => {
    channels = await decodeFileChannels(file);
    return channels ? [channels.channels.length, channels.channels[0].length, channels.sampleRate] : null;
  });
  if (channels) await step('sound resample', async () => (await resampleChannels(channels!, 16000)).length);
  await step('sound at 16 kHz', async () => (await decodeFileAudio(file, 16000))?.length ?? null);
}

(window as unknown as { __analysisE2E: unknown }).__analysisE2E = { ready, ocr, analyze, stages };
