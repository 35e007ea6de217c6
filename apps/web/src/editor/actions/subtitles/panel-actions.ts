// What the captions panel does, apart from its view: generate captions from the timeline's sound,
// import a subtitle file, and the panel's idle/busy states.
import { decodeAudioToFloat32, extractTimelineAudio } from '@/render/audio';
import type { EditorCore } from '@/editor/core/editor-core';
import { transcriptionService, type TranscribeArgs } from '@/editor/services/transcription/service';
import { missingModelFile } from '@/editor/services/transcription/missing-model';
import { SPEECH_MODEL_FILES } from '@/editor/services/transcription/runtime-paths';
import { speechModelsPlace } from '@/editor/services/transcription/models-place';
import { speechModelFileMissingText } from '@/base/i18n/messages';
import type { TranscriptionResult } from '@/model/transcription/models';
import { buildCaptionChunks } from '../../../model/subtitles/chunks';
import { insertCaptionChunksAsTextTrack } from './insert';
import { parseSubtitleFile } from '../../../model/subtitles/parse';

export type CaptionsPanelState =
  | { status: 'idle'; error: string | null; warnings: string[] }
  | { status: 'busy'; step: string };

export const IDLE_PANEL: CaptionsPanelState = { status: 'idle', error: null, warnings: [] };

/** A step update counts only while busy. */
export function withStep(state: CaptionsPanelState, step: string): CaptionsPanelState {
  return state.status === 'busy' ? { status: 'busy', step } : state;
}

export interface CaptionsPanelDeps {
  timelineWav?: (editor: EditorCore) => Promise<Blob>;
  decodeMono?: (wav: Blob) => Promise<Float32Array>;
  transcribe?: (args: TranscribeArgs) => Promise<TranscriptionResult>;
}

const messageOf = (error: unknown) => (error instanceof Error && error.message ? error.message : '发生未知错误');

/** A recogniser failure as the panel says it: a missing model file by name and where it goes, else its own message. */
async function transcriptionFailure(error: unknown): Promise<string> {
  const missing = missingModelFile(error);
  if (!missing) return messageOf(error);
  return speechModelFileMissingText(missing.hubId, missing.file, SPEECH_MODEL_FILES, await speechModelsPlace());
}

/** Transcribes the active scene's sound with the default model and inserts the caption chunks. */
export async function generateCaptions({
  editor,
  language,
  onStep,
  deps = {},
}: {
  editor: EditorCore;
  language: string;
  onStep: (step: string) => void;
  deps?: CaptionsPanelDeps;
}): Promise<CaptionsPanelState> {
  try {
    onStep('Extracting audio...');
    const tracks = editor.scenes.getActiveScene().tracks;
    const wav = await (deps.timelineWav ?? ((e: EditorCore) => extractTimelineAudio(tracks, e.media.getAssets(), e.timeline.getTotalDuration())))(editor);
    onStep('Preparing audio...');
    const samples = await (deps.decodeMono ?? (async (blob: Blob) => (await decodeAudioToFloat32(blob)).samples))(wav);
    const transcribe = deps.transcribe ?? ((args: TranscribeArgs) => transcriptionService.transcribe(args));
    const result = await transcribe({
      audioData: samples,
      language,
      onProgress: (p) => onStep(p.status === 'loading-model' ? `正在加载模型 ${Math.round(p.progress)}%` : 'Transcribing...'),
    });
    onStep('Generating captions...');
    const chunks = buildCaptionChunks({ segments: result.segments });
    const trackId = insertCaptionChunksAsTextTrack({ editor, captions: chunks });
    if (!trackId) throw new Error('No captions were generated');
    return IDLE_PANEL;
  } catch (error) {
    console.error('Transcription failed:', error);
    return { status: 'idle', error: await transcriptionFailure(error), warnings: [] };
  }
}

/** Reads and parses a picked SRT or ASS file and inserts its cues; the parser's warnings are shown. */
export async function importSubtitleFile({
  editor,
  file,
  onStep,
}: {
  editor: EditorCore;
  file: Pick<File, 'name' | 'text'>;
  onStep: (step: string) => void;
}): Promise<CaptionsPanelState> {
  try {
    onStep('正在读取字幕文件...');
    const input = await file.text();
    const parsed = parseSubtitleFile({ fileName: file.name, input });
    if (parsed.captions.length === 0) throw new Error('字幕文件中未找到有效的字幕条目');
    onStep('正在导入字幕...');
    insertCaptionChunksAsTextTrack({ editor, captions: parsed.captions });
    const warnings =
      parsed.skippedCueCount > 0
        ? [`Imported ${parsed.captions.length} subtitle cue(s) and skipped ${parsed.skippedCueCount} malformed cue(s).`, ...parsed.warnings]
        : parsed.warnings;
    return { status: 'idle', error: null, warnings };
  } catch (error) {
    console.error('Subtitle import failed:', error);
    return { status: 'idle', error: messageOf(error), warnings: [] };
  }
}
