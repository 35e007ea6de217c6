import { env } from '@huggingface/transformers';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setupEditor, tracksOf } from '../../../../test/core/fixtures';
import { createInProcessWorker } from '@/editor/services/transcription/in-process-worker';
import { loadWhisperRecognizer } from '@/editor/services/transcription/recognizer-loader';
import { configureInferenceEnvironment } from '@/editor/services/transcription/runtime-paths';
import { TranscriptionService } from '@/editor/services/transcription/service';
import { setSubtitleMeasurementContext } from '../../../model/subtitles/build-element';
import { generateCaptions, IDLE_PANEL, importSubtitleFile, withStep } from './panel-actions';

beforeEach(() => {
  setSubtitleMeasurementContext(null);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  setSubtitleMeasurementContext(undefined);
  vi.restoreAllMocks();
});

const deps = (segments: Array<{ text: string; start: number; end: number }> | Error) => ({
  timelineWav: async () => new Blob(),
  decodeMono: async () => new Float32Array(4),
  transcribe: async (args: { onProgress?: (p: { status: 'loading-model' | 'transcribing'; progress: number; message: string }) => void }) => {
    args.onProgress?.({ status: 'loading-model', progress: 42.6, message: '' });
    args.onProgress?.({ status: 'transcribing', progress: 0, message: '' });
    if (segments instanceof Error) throw segments;
    return { text: '', segments, language: 'zh' };
  },
});

describe('captions panel actions', () => {
  it('generates: steps in order, chunks inserted as one caption track', async () => {
    const editor = setupEditor();
    const steps: string[] = [];
    const state = await generateCaptions({ editor, language: 'zh', onStep: (s) => steps.push(s), deps: deps([{ text: '你好世界', start: 0, end: 2 }]) });
    expect(state).toEqual(IDLE_PANEL);
    expect(steps).toEqual(['Extracting audio...', 'Preparing audio...', '正在加载模型 43%', 'Transcribing...', 'Generating captions...']);
    expect(tracksOf(editor).overlay[0].elements.map((e) => (e.params as { content: string }).content)).toEqual(['你好世界']);
  });

  it.each([
    ['nothing recognised', [], 'No captions were generated'],
    ['the model failing to load', new Error('Failed to load model'), 'Failed to load model'],
    ['an error without a message', new Error(''), '发生未知错误'],
  ])('shows the error after %s and inserts nothing', async (_name, segments, error) => {
    const editor = setupEditor();
    const state = await generateCaptions({ editor, language: 'auto', onStep: () => {}, deps: deps(segments) });
    expect(state).toEqual({ status: 'idle', error, warnings: [] });
    expect(tracksOf(editor).overlay).toEqual([]);
    expect(console.error).toHaveBeenCalledWith('Transcription failed:', expect.anything());
  });

  const NEEDED =
    'config.json、generation_config.json、preprocessor_config.json、tokenizer.json、tokenizer_config.json、' +
    'onnx/encoder_model_q4.onnx、onnx/decoder_model_merged_q4.onnx，放好后重试。';
  it.each<[string, unknown, string]>([
    [
      'the desktop app names its models folder',
      { core: { invoke: async (command: string) => (command === 'desktop_info' ? { platform: 'linux', version: '0.2.0', modelsFolder: '/home/林/.local/share/ai.zentu.desktop/models' } : null) } },
      '请把它放进文件夹 /home/林/.local/share/ai.zentu.desktop/models/onnx-community/whisper-small/。这个文件夹需要 ',
    ],
    [
      'a browser has no desktop shell',
      undefined,
      '请把它放到网站的 /models/onnx-community/whisper-small/ 路径下（网页版从这里读取模型）。这个路径下需要 ',
    ],
    [
      'the desktop shell does not answer',
      { core: { invoke: async () => Promise.reject(new Error('command desktop_info failed')) } },
      '请把它放进文件夹 $XDG_DATA_HOME/ai.zentu.desktop/models/onnx-community/whisper-small/' +
        '（未设置 XDG_DATA_HOME 时为 ~/.local/share/ai.zentu.desktop/models/onnx-community/whisper-small/）。这个文件夹需要 ',
    ],
  ])('names the missing model file and where it goes when %s, from the inference library\'s own failure', async (_name, shell, where) => {
    if (shell) vi.stubGlobal('window', { __ZENTU_SHELL__: shell });
    // The worker's recogniser and inference environment, with the app's origin serving no model.
    const inference = env as unknown as Parameters<typeof configureInferenceEnvironment>[0] & { fetch: typeof fetch };
    const [origin, fetchBefore] = ['http://page.test', inference.fetch];
    configureInferenceEnvironment(inference, origin);
    const asked: string[] = [];
    inference.fetch = (async (url: string) => {
      asked.push(String(url));
      return new Response('not found', { status: 404 });
    }) as typeof fetch;
    try {
      const service = new TranscriptionService(() => createInProcessWorker(loadWhisperRecognizer));
      const editor = setupEditor();
      const state = await generateCaptions({
        editor,
        language: 'zh',
        onStep: () => {},
        deps: { timelineWav: async () => new Blob(), decodeMono: async () => new Float32Array(16000), transcribe: (args) => service.transcribe(args) },
      });
      expect(asked).toEqual([`${origin}/models/onnx-community/whisper-small/config.json`]);
      expect(state).toEqual({ status: 'idle', error: `缺少语音识别模型文件 config.json，无法生成转录：${where}${NEEDED}`, warnings: [] });
      expect(tracksOf(editor).overlay).toEqual([]);
      service.terminate();
    } finally {
      inference.fetch = fetchBefore;
      vi.unstubAllGlobals();
    }
  });

  it('imports a file with a note on skipped cues, and refuses one without cues', async () => {
    const editor = setupEditor();
    const srt = '1\n00:00:01,000 --> 00:00:02,000\nok\n\n2\nbroken';
    const state = await importSubtitleFile({ editor, file: { name: 'a.srt', text: async () => srt }, onStep: () => {} });
    expect(state).toEqual({ status: 'idle', error: null, warnings: ['Imported 1 subtitle cue(s) and skipped 1 malformed cue(s).'] });
    expect(tracksOf(editor).overlay).toHaveLength(1);
    const empty = await importSubtitleFile({ editor, file: { name: 'b.srt', text: async () => '' }, onStep: () => {} });
    expect(empty).toEqual({ status: 'idle', error: '字幕文件中未找到有效的字幕条目', warnings: [] });
    const vtt = await importSubtitleFile({ editor, file: { name: 'c.vtt', text: async () => srt }, onStep: () => {} });
    expect(vtt.status === 'idle' && vtt.error).toBe('Unsupported subtitle format');
  });

  it('ignores a step update unless busy', () => {
    expect(withStep(IDLE_PANEL, 'x')).toBe(IDLE_PANEL);
    expect(withStep({ status: 'busy', step: 'a' }, 'b')).toEqual({ status: 'busy', step: 'b' });
  });
});
