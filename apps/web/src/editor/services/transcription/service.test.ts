import { describe, expect, it } from 'vitest';
import { createInProcessWorker, type InProcessWorker } from './in-process-worker';
import type { TranscriptionProgress, WorkerReply } from '../../../model/transcription/models';
import { TranscriptionService } from './service';
import { createWorkerHandler, segmentsFromOutput, type LoadReport, type RecognizeOptions, type RecognizerOutput } from './worker-core';

interface Run {
  audio: Float32Array;
  options: RecognizeOptions;
  resolve(output: RecognizerOutput): void;
  reject(error: unknown): void;
}

/** A recogniser whose runs the test ends by hand, and a service whose workers run it in-process. */
function setup({ loadError }: { loadError?: unknown } = {}) {
  const runs: Run[] = [];
  const loads: string[] = [];
  const workers: InProcessWorker[] = [];
  const service = new TranscriptionService(() => {
    const worker = createInProcessWorker(async (hubId, onProgress) => {
      loads.push(hubId);
      onProgress({ status: 'progress', file: 'a.onnx', loaded: 50, total: 200 });
      onProgress({ status: 'done', file: 'a.onnx' });
      if (loadError !== undefined) throw loadError;
      return (audio, options) => new Promise((resolve, reject) => runs.push({ audio, options, resolve, reject }));
    });
    workers.push(worker);
    return worker;
  });
  return { service, runs, loads, workers };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const audio = (n: number) => new Float32Array(n);

describe('transcription service', () => {
  it('loads a model once, reports progress and returns timed segments; another model replaces the worker', async () => {
    const { service, runs, loads, workers } = setup();
    const progress: TranscriptionProgress[] = [];
    const first = service.transcribe({ audioData: audio(16), onProgress: (p) => progress.push(p) });
    await settle();
    expect(loads).toEqual(['onnx-community/whisper-small']);
    expect(runs[0].options).toEqual({ chunk_length_s: 30, stride_length_s: 5, return_timestamps: true });
    runs[0].resolve({ text: ' 你好 世界', chunks: [{ text: ' 你好', timestamp: [0, 1.2] }, { text: ' 世界', timestamp: [1.2, null] }] });
    expect(await first).toEqual({
      text: ' 你好 世界',
      segments: [
        { text: ' 你好', start: 0, end: 1.2 },
        { text: ' 世界', start: 1.2, end: 1.2 },
      ],
      language: 'auto',
    });
    expect(progress).toEqual([
      { status: 'loading-model', progress: 25, message: 'Loading Small model...' },
      { status: 'loading-model', progress: 100, message: 'Loading Small model...' },
      { status: 'transcribing', progress: 0, message: 'Transcribing audio...' },
    ]);

    const second = service.transcribe({ audioData: audio(8), language: 'zh' });
    await settle();
    expect(workers).toHaveLength(1);
    expect(runs[1].options.language).toBe('zh');
    runs[1].resolve({ text: 'x' });
    expect((await second).language).toBe('zh');

    const progress2: TranscriptionProgress[] = [];
    const third = service.transcribe({ audioData: audio(8), modelId: 'whisper-medium', onProgress: (p) => progress2.push(p) });
    await settle();
    expect(workers[0].terminated).toBe(true);
    expect(loads).toEqual(['onnx-community/whisper-small', 'onnx-community/whisper-medium']);
    expect(progress2[0]).toEqual({ status: 'loading-model', progress: 25, message: 'Loading Medium model...' });
    runs[2].resolve({ text: 'y', chunks: [{ text: 'no stamps' }] });
    expect(await third).toEqual({ text: 'y', segments: [], language: 'auto' });
    expect(service.getState()).toEqual({ modelId: 'whisper-medium', isInitialized: true, isInitializing: false });
  });

  it('fails on an unknown model before any worker starts, and on a model that does not load', async () => {
    const unknown = setup();
    await expect(unknown.service.transcribe({ audioData: audio(1), modelId: 'whisper-huge' })).rejects.toThrow('Unknown model: whisper-huge');
    expect(unknown.workers).toHaveLength(0);

    const broken = setup({ loadError: {} });
    await expect(broken.service.transcribe({ audioData: audio(1) })).rejects.toThrow('Failed to load model');
    expect(broken.workers[0].terminated).toBe(true);
    expect(broken.service.getState()).toEqual({ modelId: null, isInitialized: false, isInitializing: false });
    // The next call starts over with a new worker.
    await expect(broken.service.transcribe({ audioData: audio(1) })).rejects.toThrow('Failed to load model');
    expect(broken.workers).toHaveLength(2);
  });

  it('runs overlapping calls one at a time, each with its own answer', async () => {
    const { service, runs } = setup();
    const a = service.transcribe({ audioData: audio(1) });
    const b = service.transcribe({ audioData: audio(2) });
    await settle();
    expect(runs.map((r) => r.audio.length)).toEqual([1]);
    runs[0].resolve({ text: 'first' });
    await settle();
    expect(runs.map((r) => r.audio.length)).toEqual([1, 2]);
    runs[1].resolve({ text: 'second' });
    expect([(await a).text, (await b).text]).toEqual(['first', 'second']);
  });

  it('a cancelled run fails at once and its late answer never reaches the next call', async () => {
    const { service, runs, workers } = setup();
    const cancelled = service.transcribe({ audioData: audio(1) });
    await settle();
    service.cancel();
    await expect(cancelled).rejects.toThrow('Transcription cancelled');
    const next = service.transcribe({ audioData: audio(2) });
    await settle();
    // The cancelled recognition still ends, and a stray answer for an old request arrives too.
    runs[0].resolve({ text: 'stale' });
    const oldId = workers[0].requests.find((r) => r.type === 'transcribe')!.requestId;
    workers[0].inject({ type: 'transcribe-complete', requestId: oldId, text: 'stale again', segments: [] });
    await settle();
    runs[1].resolve({ text: 'fresh' });
    expect((await next).text).toBe('fresh');
  });

  it('a cancel during model loading ends that call; a cancel with nothing running is answered and ignored', async () => {
    const { service, runs, workers } = setup();
    const call = service.transcribe({ audioData: audio(1) });
    service.cancel();
    await expect(call).rejects.toThrow('Transcription cancelled');
    expect(runs).toHaveLength(0);
    const replies: WorkerReply[] = [];
    workers[0].addEventListener('message', (e) => replies.push(e.data));
    service.cancel();
    await settle();
    expect(replies.map((r) => r.type)).toEqual(['cancelled']);
    const after = service.transcribe({ audioData: audio(3) });
    await settle();
    runs[0].resolve({ text: 'ok' });
    expect((await after).text).toBe('ok');
  });

  it('terminate ends the worker and fails the waiting call', async () => {
    const { service, workers } = setup();
    const call = service.transcribe({ audioData: audio(1) });
    await settle();
    service.terminate();
    await expect(call).rejects.toThrow('Transcription worker terminated');
    expect(workers[0].terminated).toBe(true);
    expect(service.getState().modelId).toBeNull();
  });
});

describe('recognition worker', () => {
  it('answers a transcription before any model with "Model not initialized" and reports recognition errors', async () => {
    const replies: WorkerReply[] = [];
    const handle = createWorkerHandler({
      load: async () => async () => {
        throw new Error('');
      },
      post: (r) => replies.push(r),
    });
    await handle({ type: 'transcribe', requestId: 1, audio: audio(1), language: 'auto' });
    await handle({ type: 'init', requestId: 2, modelId: 'm' });
    await handle({ type: 'transcribe', requestId: 3, audio: audio(1), language: 'en' });
    expect(replies).toEqual([
      { type: 'transcribe-error', requestId: 1, error: 'Model not initialized' },
      { type: 'init-complete', requestId: 2 },
      { type: 'transcribe-progress', requestId: 3, progress: 0 },
      { type: 'transcribe-error', requestId: 3, error: 'Transcription failed' },
    ]);
  });

  it('sums download progress over files and posts each whole percent once', async () => {
    const replies: WorkerReply[] = [];
    const reports: LoadReport[] = [
      { status: 'initiate', file: 'config.json' },
      { status: 'progress', file: 'a', loaded: 10, total: 100 },
      { status: 'progress', file: 'a', loaded: 10.5, total: 100 },
      { status: 'progress', file: 'b', loaded: 0, total: 300 },
      { status: 'done', file: 'a' },
      { status: 'done', file: 'unknown' },
      { status: 'done', file: 'b' },
    ];
    const handle = createWorkerHandler({
      load: async (_id, onProgress) => {
        reports.forEach(onProgress);
        return async () => ({ text: '' });
      },
      post: (r) => replies.push(r),
    });
    await handle({ type: 'init', requestId: 7, modelId: 'm' });
    expect(replies.map((r) => (r.type === 'init-progress' ? r.progress : r.type))).toEqual([10, 2, 25, 100, 'init-complete']);
  });

  it('takes the first result of a list and skips chunks without a timestamp pair', () => {
    expect(segmentsFromOutput([{ text: 'a b', chunks: [{ text: 'a', timestamp: [null, 2] }, { text: 'b' }] }, { text: 'ignored' }])).toEqual({
      text: 'a b',
      segments: [{ text: 'a', start: 0, end: 2 }],
    });
  });
});
