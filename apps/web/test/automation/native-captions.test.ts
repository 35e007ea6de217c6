import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { normalizeCueText, sequenceCues, type NativeCaptionDeps } from '@/editor/ai-editing/automation/native-captions';
import type { EditorCore } from '@/editor/core/editor-core';
import type { TranscriptionSegment } from '@/editor/services/transcription';
import { setSubtitleMeasurementContext } from '@/model/subtitles';
import type { TextElement } from '@/model/timeline/types';
import { setTracks, text, track, tracksOf, video, VIDEO_ASSET } from '../core/fixtures';
import { installWindow, setupBridgeEditor } from './helpers';

let editor: EditorCore;
beforeEach(() => {
  installWindow();
  setSubtitleMeasurementContext(null);
  editor = setupBridgeEditor();
  editor.media.setAssets({ assets: [VIDEO_ASSET] });
  // Two clips with their sound on, one muted, and two caption tracks of an earlier run.
  setTracks(editor, {
    main: [video('v1', 0, 3), video('v2', 3, 3), video('v3', 6, 1, { isSourceAudioEnabled: false })],
    overlay: [track('old1', 'text', [text('t1', 0, 1)]), track('old2', 'text', [text('t2', 1, 1)])],
  });
  editor.command.clear();
});
afterEach(() => {
  setSubtitleMeasurementContext(undefined);
  vi.unstubAllGlobals();
});

function bridgeWith(transcribe: NativeCaptionDeps['transcribe']) {
  const calls: unknown[] = [];
  const bridge = createZentuAiBridge({
    editor,
    nativeCaptions: {
      timelineSamples: async () => new Float32Array(16000),
      transcribe: async (args) => {
        calls.push({ language: args.language, modelId: args.modelId, samples: args.audioData.length });
        return transcribe!(args);
      },
    },
  });
  return { bridge, calls };
}

const segments = (list: Array<[string, number, number]>): TranscriptionSegment[] => list.map(([t, start, end]) => ({ text: t, start, end }));
const captionTexts = () => tracksOf(editor).overlay.map((t) => t.elements.map((e) => (e as TextElement).params.content));

describe('replaceCaptionsFromNativeAudio', () => {
  it.each([
    ['a failed transcription', async () => Promise.reject(new Error('Failed to load model')), '原生音频字幕转写失败：Failed to load model'],
    ['a failure without a message', async () => Promise.reject({}), '原生音频字幕转写失败：未知错误'],
    ['an empty transcription', async () => ({ text: '', segments: segments([['，。', 0, 1]]), language: 'auto' }), '没有从当前剪辑的原生音频中识别到可用字幕。'],
    [
      'a transcript past 24 hours',
      async () => ({ text: '', segments: segments([['近', 1, 2], ['远', 1e11, 1e11 + 1]]), language: 'auto' }),
      '原生音频字幕转写失败：transcribed caption 2 startTime must be a finite number of seconds, at most 86400 (24 h) (got 100000000000)',
    ],
  ])('fails after %s, says why and keeps the old captions', async (_name, transcribe, warning) => {
    const { bridge } = bridgeWith(transcribe as NativeCaptionDeps['transcribe']);
    await expect(bridge.replaceCaptionsFromNativeAudio({})).rejects.toThrow(warning);
    expect(captionTexts()).toEqual([['Default text'], ['Default text']]);
    expect(editor.command.canUndo()).toBe(false);
  });

  it('without the speech model installed fails before any work, naming the models folder and its files', async () => {
    const requested: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      requested.push(url);
      return new Response('not found', { status: 404 });
    });
    const timelineSamples = vi.fn(async () => new Float32Array(16000));
    const bridge = createZentuAiBridge({ editor, nativeCaptions: { timelineSamples } });
    const failure = bridge.replaceCaptionsFromNativeAudio({ modelId: 'whisper-tiny' });
    await expect(failure).rejects.toThrow(
      '没有安装语音识别模型 whisper-tiny，无法从原声生成字幕：请把模型文件放进文件夹 $XDG_DATA_HOME/ai.zentu.desktop/models/onnx-community/whisper-tiny/',
    );
    await expect(failure).rejects.toThrow('config.json、generation_config.json、preprocessor_config.json、tokenizer.json、tokenizer_config.json、onnx/encoder_model_q4.onnx、onnx/decoder_model_merged_q4.onnx');
    expect(requested).toEqual(['/models/onnx-community/whisper-tiny/config.json']);
    expect(timelineSamples).not.toHaveBeenCalled();
    expect(captionTexts()).toEqual([['Default text'], ['Default text']]);
    expect(editor.command.canUndo()).toBe(false);
  });

  it('replaces the old caption tracks with cleaned, sequenced cues in the default style', async () => {
    const { bridge, calls } = bridgeWith(async () => ({
      text: '',
      segments: segments([
        ['  你好，  ', 1.0, 1.5],
        ['。', 1.2, 2.0],
        ['one two three four five six seven eight nine', 2.0, 2.9],
      ]),
      language: 'zh',
    }));
    const result = await bridge.replaceCaptionsFromNativeAudio({ language: 'zh', modelId: 'whisper-tiny' });
    expect(calls).toEqual([{ language: 'zh', modelId: 'whisper-tiny', samples: 16000 }]);
    expect(result).toMatchObject({ insertedCount: 3, removedTextTrackCount: 2, transcribedMediaCount: 1, usedClipCount: 2, warnings: [] });
    const overlay = tracksOf(editor).overlay;
    expect(overlay.map((t) => t.id)).toEqual([result.trackId]);
    const timing = overlay[0].elements.map((e) => [(e as TextElement).params.content, e.startTime / 120000, +(e.duration / 120000).toFixed(3)]);
    // 你好 lasts its 0.7 s minimum; the empty "。" still holds 1.7–2.5 before it is dropped; eight words a cue.
    expect(timing).toEqual([
      ['你好', 1, 0.7],
      ['one two three four five six seven eight', 2.5, 0.8],
      ['nine', 3.3, 0.7],
    ]);
    expect((overlay[0].elements[0] as TextElement).params).toMatchObject({ fontSize: 4.2, strokeWidth: 0.55 });
    // Removal and insertion are one undo step each.
    editor.command.undo();
    editor.command.undo();
    expect(captionTexts()).toEqual([['Default text'], ['Default text']]);
  });

  it('adds the new track beside the old ones when asked not to clear, in the given style', async () => {
    const { bridge } = bridgeWith(async () => ({ text: 'hi', segments: segments([['hi', 0, 1]]), language: 'auto' }));
    const result = await bridge.replaceCaptionsFromNativeAudio({ clearExistingTextTracks: false, style: { color: '#00ff00' } });
    expect(result.removedTextTrackCount).toBe(0);
    expect(tracksOf(editor).overlay.map((t) => t.id)).toEqual([result.trackId, 'old1', 'old2']);
    expect((tracksOf(editor).overlay[0].elements[0] as TextElement).params).toMatchObject({ color: '#00ff00', fontSize: 5 });
  });

  it.each([
    ['overlapping cues follow one another', [['a', 1.0, 0.5], ['b', 1.2, 0.8]], [['a', 1, 0.5], ['b', 1.5, 0.5]]],
    ['a cue pushed past its end keeps 0.35 s', [['a', 0, 2], ['b', 0.5, 0.5]], [['a', 0, 2], ['b', 2, 0.35]]],
    ['an empty cue still takes its place', [['b', 1, 1], ['', 0, 1.5]], [['b', 1.5, 0.5]]],
    ['a cue of zero-width characters is dropped as empty', [['\u200b\ufeff', 0, 1], ['b', 0.5, 1]], [['b', 1, 0.5]]],
  ])('sequencing: %s', (_name, cues, expected) => {
    const out = sequenceCues((cues as Array<[string, number, number]>).map(([t, startTime, duration]) => ({ text: t, startTime, duration })));
    expect(out.map((c) => [c.text, c.startTime, +c.duration.toFixed(3)])).toEqual(expected);
  });

  it.each([
    ['  a \n\t b  ', 'a b'],
    ['，。你好！？ ', '你好'],
    ['，。', ''],
    ['a, b', 'a, b'],
  ])('normalises %j', (input, expected) => {
    expect(normalizeCueText(input)).toBe(expected);
  });
});

describe('importSrt', () => {
  const srt = '1\n00:00:01,000 --> 00:00:02,000\n第一句\n\n2\n00:00:02,000 --> 00:00:03,000\n第二句';

  it('adds the cues at their times with the style, and answers once they are stored', async () => {
    const bridge = createZentuAiBridge({ editor });
    const answer = bridge.importSrt({ srtText: srt, style: { color: '#ff0000' } });
    expect(answer).toBeInstanceOf(Promise);
    const result = await answer;
    expect(result).toEqual({ trackId: tracksOf(editor).overlay[0].id, insertedCount: 2, warnings: [] });
    const els = tracksOf(editor).overlay[0].elements as TextElement[];
    expect(els.map((e) => [e.params.content, e.startTime / 120000, e.params.color])).toEqual([
      ['第一句', 1, '#ff0000'],
      ['第二句', 2, '#ff0000'],
    ]);
    const stored = await editor.services.storage.loadProject({ id: editor.project.getActive().metadata.id });
    expect(stored!.scenes[0].tracks.overlay.find((t) => t.id === result.trackId)?.elements).toHaveLength(2);
  });

  it('reads ASS by name, and refuses text without a cue and other formats without adding a track', async () => {
    const bridge = createZentuAiBridge({ editor });
    const ass = '[Events]\nFormat: Start, End, Style, Text\nDialogue: 0:00:00.00,0:00:01.00,Nope,{\\i1}hi';
    await expect(bridge.importSrt({ srtText: ass, fileName: 'a.ass' })).resolves.toMatchObject({
      insertedCount: 1,
      warnings: ['Stripped unsupported ASS inline override tags from 1 subtitle cue(s).', 'Fell back to default subtitle styling for 1 cue(s) that referenced missing ASS styles.'],
    });
    const before = tracksOf(editor).overlay.length;
    for (const srtText of ['\n', 'just some words\nwithout any time line']) {
      await expect(bridge.importSrt({ srtText })).rejects.toThrow('importSrt srtText holds no subtitle cue');
    }
    expect(tracksOf(editor).overlay).toHaveLength(before);
    await expect(bridge.importSrt({ srtText: srt, fileName: 'cues.vtt' })).rejects.toThrow('Unsupported subtitle format');
    await expect(bridge.importSrt({})).rejects.toThrow('importSrt requires srtText');
  });

  it.each([
    ['a cue 99,999,999 hours in', `${srt}\n\n3\n99999999:00:00,000 --> 99999999:00:01,000\n远`, 'captions.srt', 'importSrt srtText cue 3 startTime must be a finite number of seconds, at most 86400 (24 h) (got 359999996400)'],
    ['a cue lasting 30 hours', '1\n00:00:00,000 --> 30:00:00,000\n长', 'captions.srt', 'importSrt srtText cue 1 duration must be a finite number of seconds, at most 86400 (24 h) (got 108000)'],
    ['an ASS cue 25 hours in', '[Events]\nFormat: Start, End, Text\nDialogue: 25:00:00.00,25:00:01.00,远', 'a.ass', 'importSrt srtText cue 1 startTime must be a finite number of seconds, at most 86400 (24 h) (got 90000)'],
  ])('refuses %s before adding a track', async (_name, srtText, fileName, message) => {
    const bridge = createZentuAiBridge({ editor });
    const before = tracksOf(editor);
    await expect(bridge.importSrt({ srtText, fileName })).rejects.toThrow(expect.objectContaining({ message, code: 'invalid_argument' }));
    expect(tracksOf(editor)).toEqual(before);
    expect(editor.command.canUndo()).toBe(false);
  });

  it('refuses arguments that are not an object', async () => {
    const bridge = createZentuAiBridge({ editor });
    await expect(bridge.importSrt(srt as never)).rejects.toThrow(
      expect.objectContaining({ code: 'invalid_argument', message: expect.stringMatching(/^importSrt takes an object of named arguments/) }),
    );
  });
});
