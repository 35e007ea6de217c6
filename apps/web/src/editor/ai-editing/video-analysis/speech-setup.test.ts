import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createInProcessWorker } from '@/editor/services/transcription/in-process-worker';
import { MODELS_PATH, SPEECH_MODEL_FILES } from '@/editor/services/transcription/runtime-paths';
import { TranscriptionService } from '@/editor/services/transcription/service';
import type { RecognizerLoader } from '@/editor/services/transcription/worker-core';
import type { MediaAsset } from '@/model/timeline/types';
import { buildAssetSummariesWithAnalysis } from '../jobs/asset-summaries';
import { AnalysisCache, ANALYSIS_CACHE_LIMIT } from './analysis-cache';
import type { VideoAnalysisDeps } from './analyze';
import { speechModelAddresses, speechSetupStamp, type ModelFileProbe } from './speech-setup';

// A models folder on disk stands in for the one the shell serves: the probe reads what the page's
// fetch would see (status and length), and the recogniser loader reads its model's config from it,
// failing as the inference library does when the file is not there.
const folders: string[] = [];
afterEach(() => folders.splice(0).forEach((dir) => rmSync(dir, { recursive: true, force: true })));

function modelsFolder() {
  const root = mkdtempSync(join(tmpdir(), 'zentu-models-'));
  folders.push(root);
  const file = (address: string) => join(root, address.slice(MODELS_PATH.length));
  const probe: ModelFileProbe = async (address) => {
    try {
      return `200:${statSync(file(address)).size}`;
    } catch {
      return '404';
    }
  };
  const loader: RecognizerLoader = async (hubId) => {
    const config = join(root, hubId, 'config.json');
    let text: string;
    try {
      text = JSON.parse(readFileSync(config, 'utf8')).standInText;
    } catch {
      throw new Error(`file was not found locally at "${MODELS_PATH}${hubId}/config.json"`);
    }
    return async () => ({ text, chunks: [{ text, timestamp: [0, 2] }] });
  };
  const install = (hubId: string, standInText: string) => {
    for (const name of SPEECH_MODEL_FILES) {
      const path = join(root, hubId, name);
      mkdirSync(dirname(path), { recursive: true });
      writeFileSync(path, name === 'config.json' ? JSON.stringify({ standInText }) : 'stand-in');
    }
  };
  return { probe, loader, install };
}

const video = {
  id: 'v1',
  name: 'shop.mp4',
  type: 'video',
  hasAudio: true,
  duration: 10,
  width: 1280,
  height: 720,
  file: new File([new Uint8Array(8)], 'shop.mp4', { lastModified: 1000 }),
  source: { type: 'tauriPath', path: '/footage/shop.mp4' },
} as unknown as MediaAsset;

describe('speech setup of kept analyses', () => {
  it('a transcription that failed for want of a model is tried again once the model is installed, and kept while nothing changes', async () => {
    const models = modelsFolder();
    const service = new TranscriptionService(() => createInProcessWorker(models.loader));
    const cache = new AnalysisCache(ANALYSIS_CACHE_LIMIT, (options) =>
      speechSetupStamp({ modelId: options.modelId, recognizerRegistered: true, probe: models.probe }),
    );
    const sampleFrames = vi.fn<VideoAnalysisDeps['sampleFrames']>(async () => ({
      frames: [{ timeSeconds: 1, thumbnailDataUrl: 'data:image/jpeg;base64,AAA' }],
      durationSeconds: 10,
      width: 1280,
      height: 720,
      warnings: [],
    }));
    const deps: Partial<VideoAnalysisDeps> = {
      sampleFrames,
      recognizeText: async () => '',
      decodeAudio: async () => Float32Array.from({ length: 10 * 16000 }, (_, i) => 0.2 * Math.sin(i / 3)),
      recognizer: service,
    };
    const analyse = async () => (await buildAssetSummariesWithAnalysis({ assets: [video], analysisDeps: deps, analysisCache: cache }))[0].analysis!;

    const failed = await analyse();
    expect(failed.transcript).toBeUndefined();
    expect(failed.analysisWarnings).toContain(
      '音频已完成电平/气口审计，但转写失败：file was not found locally at "/models/onnx-community/whisper-tiny/config.json"',
    );
    expect((await analyse()).analysisWarnings).toEqual(failed.analysisWarnings);
    expect(sampleFrames).toHaveBeenCalledTimes(1);

    models.install('onnx-community/whisper-tiny', '欢迎来到老面馆');
    const heard = await analyse();
    expect(heard.transcript).toBe('欢迎来到老面馆');
    expect(heard.transcriptSegments).toEqual([{ text: '欢迎来到老面馆', startSeconds: 0, endSeconds: 2 }]);
    expect(heard.analysisWarnings.filter((w) => w.includes('转写'))).toEqual([]);
    expect(sampleFrames).toHaveBeenCalledTimes(2);

    // A successful transcription is kept whatever the models folder does next.
    models.install('onnx-community/whisper-small', '另一个模型');
    expect((await analyse()).transcript).toBe('欢迎来到老面馆');
    expect(sampleFrames).toHaveBeenCalledTimes(2);
  });

  it('the requested model failing over to the fast one is tried again when the requested one arrives', async () => {
    const models = modelsFolder();
    models.install('onnx-community/whisper-tiny', '快速模型');
    const service = new TranscriptionService(() => createInProcessWorker(models.loader));
    const cache = new AnalysisCache(ANALYSIS_CACHE_LIMIT, (options) =>
      speechSetupStamp({ modelId: options.modelId, recognizerRegistered: true, probe: models.probe }),
    );
    const decodeAudio = vi.fn(async () => Float32Array.from({ length: 5 * 16000 }, (_, i) => 0.2 * Math.sin(i / 3)));
    const audio = { ...video, type: 'audio', name: 'voice.m4a' } as MediaAsset;
    const run = async () =>
      (await buildAssetSummariesWithAnalysis({ assets: [audio], analysisDeps: { decodeAudio, recognizer: service }, analysisCache: cache, modelId: 'whisper-small' }))[0].analysis!;
    const fallback = await run();
    expect(fallback.transcript).toBe('快速模型');
    expect(fallback.analysisWarnings[0]).toMatch(/^转写模型 whisper-small 失败：.*已改用 whisper-tiny 快速兜底重试。$/);
    models.install('onnx-community/whisper-small', '精细模型');
    expect((await run()).transcript).toBe('精细模型');
    expect(decodeAudio).toHaveBeenCalledTimes(2);
  });

  it('a stamp names the requested and the fast model files and whether a recogniser is registered', async () => {
    expect(speechModelAddresses(undefined)).toEqual(SPEECH_MODEL_FILES.map((f) => `/models/onnx-community/whisper-tiny/${f}`));
    expect(speechModelAddresses('whisper-small')).toHaveLength(2 * SPEECH_MODEL_FILES.length);
    const probe = async (address: string) => (address.endsWith('config.json') ? '200:12' : '404');
    const registered = await speechSetupStamp({ recognizerRegistered: true, probe });
    expect(await speechSetupStamp({ recognizerRegistered: false, probe })).not.toBe(registered);
    expect(await speechSetupStamp({ recognizerRegistered: true, probe: async () => '404' })).not.toBe(registered);
    // A probe that fails counts as a state of its own, not as an error of the analysis.
    expect(await speechSetupStamp({ recognizerRegistered: true, probe: () => Promise.reject(new Error('gone')) })).toContain('unreachable');
  });
});
