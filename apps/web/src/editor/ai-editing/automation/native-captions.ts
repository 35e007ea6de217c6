// The bridge's caption methods: captions transcribed from the cut's own sound, and subtitle text
// imported as a caption track.
import { TracksSnapshotCommand } from '@/editor/commands/tracks-snapshot';
import type { EditorCore } from '@/editor/core/editor-core';
import { transcriptionService, type TranscribeArgs } from '@/editor/services/transcription/service';
import { DEFAULT_TRANSCRIPTION_MODEL, TRANSCRIPTION_MODELS, type TranscriptionResult } from '@/model/transcription/models';
import { MODELS_PATH, SPEECH_MODEL_FILES } from '@/editor/services/transcription/runtime-paths';
import { speechModelNotInstalledText } from '@/base/i18n/messages';
import { applyStyleToCues, buildCaptionChunks, parseSubtitleFile, type SubtitleCue, type SubtitleStyleOverrides } from '@/model/subtitles';
import { insertCaptionChunksAsTextTrack } from '@/editor/actions/subtitles/insert';
import { isBlankText } from '@/base/utils/blank-text';
import { ZentuAiInputError, argumentsRecord, isRecord, parsedInput, optionalBoolean, presentString } from './input';
import { checkCaptionCues, checkCueTimes, cueTimesProblem, existingCaptionSpans } from './input-limits';
import { AgentCall } from './agent-call';

export const NATIVE_CAPTION_WORDS_PER_CHUNK = 8;
export const NATIVE_CAPTION_MIN_SECONDS = 0.7;
export const NATIVE_CAPTION_MIN_LENGTH = 0.35;
export const DEFAULT_NATIVE_CAPTION_STYLE: SubtitleStyleOverrides = Object.freeze({ preset: 'douyinSafe', maxCharsPerLine: 16, maxLines: 2 });
export const NATIVE_TRANSCRIPTION_FAILED = '原生音频字幕转写失败：';
export const NO_NATIVE_CAPTIONS = '没有从当前剪辑的原生音频中识别到可用字幕。';
export const NO_SUBTITLE_CUE = 'srtText holds no subtitle cue: give at least one cue, a time line such as "00:00:01,000 --> 00:00:02,500" followed by its text';

/** The refusal when the speech model is not installed: where its folder is and what it must hold. */
export function missingSpeechModelText(modelId: string, hubId: string): string {
  return speechModelNotInstalledText(modelId, hubId, SPEECH_MODEL_FILES);
}

/**
 * Whether the page can load the model: its config file is served from the models folder. The shell
 * serves that folder under MODELS_PATH; a missing folder answers 404.
 */
export async function speechModelInstalled(hubId: string): Promise<boolean> {
  try {
    const response = await fetch(`${MODELS_PATH}${hubId}/config.json`, { cache: 'no-store' });
    return response.ok;
  } catch {
    return false;
  }
}

export interface ZentuAiNativeCaptionResult {
  trackId: string | null;
  insertedCount: number;
  removedTextTrackCount: number;
  transcribedMediaCount: number;
  usedClipCount: number;
  warnings: string[];
}

export interface ZentuAiImportSrtResult {
  trackId: string | null;
  insertedCount: number;
  warnings: string[];
}

/** What the caption replacement needs from the page: the timeline's sound as 16 kHz mono, and a recogniser. */
export interface NativeCaptionDeps {
  timelineSamples?: (editor: EditorCore) => Promise<Float32Array>;
  transcribe?: (args: TranscribeArgs) => Promise<TranscriptionResult>;
}

/** The active scene's sound mixed as for export, decoded at 16 kHz and averaged to mono. */
async function defaultTimelineSamples(editor: EditorCore): Promise<Float32Array> {
  const tracks = editor.scenes.getActiveScene().tracks;
  // The mixing and decoding code loads with the first caption replacement, not with the bridge.
  const { decodeAudioToFloat32, extractTimelineAudio } = await import('@/render/audio');
  const wav = await extractTimelineAudio(tracks, editor.media.getAssets(), editor.timeline.getTotalDuration());
  return (await decodeAudioToFloat32(wav)).samples;
}

const EDGE_PUNCTUATION = /^[\s,，。！？]+|[\s,，。！？]+$/g;

/** Runs of white space become one space; leading and trailing commas, stops, exclamation and question marks go. */
export function normalizeCueText(text: string): string {
  return text.replace(/\s+/g, ' ').replace(EDGE_PUNCTUATION, '');
}

/** Cues sorted by start and made to follow one another; blank ones (see isBlankText) are dropped after taking their place. */
export function sequenceCues(cues: ReadonlyArray<SubtitleCue>): SubtitleCue[] {
  const sorted = [...cues].sort((a, b) => a.startTime - b.startTime);
  const out: SubtitleCue[] = [];
  let previousEnd = 0;
  for (const cue of sorted) {
    const startTime = Math.max(cue.startTime, previousEnd);
    const duration = Math.max(NATIVE_CAPTION_MIN_LENGTH, cue.duration - (startTime - cue.startTime));
    previousEnd = startTime + duration;
    if (!isBlankText(cue.text)) out.push({ ...cue, startTime, duration });
  }
  return out;
}

const isCaptionTrack = (track: { type: string }) => track.type === 'text';

function countUsedClips(editor: EditorCore): number {
  const main = editor.scenes.getActiveScene().tracks.main;
  return main.elements.filter((e) => e.type === 'video' && e.isSourceAudioEnabled !== false).length;
}

/**
 * Transcribes the cut's own sound and puts the result on a new caption track. The old caption
 * tracks are removed (when asked) only once at least one new cue is ready. A call that inserts no
 * cue rejects and changes nothing: a missing speech model says where to install it, a failed
 * transcription says why, and a cut with no recognisable speech says so.
 */
export async function replaceCaptionsFromNativeAudio(
  editor: EditorCore,
  args: unknown,
  deps: NativeCaptionDeps = {},
  call: AgentCall = AgentCall.arriving(editor, 'replaceCaptionsFromNativeAudio', args),
): Promise<ZentuAiNativeCaptionResult> {
  const input = argumentsRecord('replaceCaptionsFromNativeAudio', args);
  const clearExisting = optionalBoolean(input.clearExistingTextTracks) ?? true;
  const language = presentString(input.language) ?? 'auto';
  const modelId = presentString(input.modelId);
  const style = isRecord(input.style) ? (input.style as SubtitleStyleOverrides) : undefined;
  const usedClipCount = countUsedClips(editor);
  const warnings: string[] = [];

  // The page's own recogniser needs its model installed; that is checked before any work.
  if (!deps.transcribe) {
    const model = TRANSCRIPTION_MODELS.find((m) => m.id === (modelId ?? DEFAULT_TRANSCRIPTION_MODEL));
    if (model && !(await speechModelInstalled(model.huggingFaceId))) throw new Error(missingSpeechModelText(model.id, model.huggingFaceId));
  }

  // The cut heard is the call's own project's.
  call.ensureOpen('hearing the cut');
  let cues: SubtitleCue[] = [];
  try {
    const samples = await (deps.timelineSamples ?? defaultTimelineSamples)(editor);
    const transcribe = deps.transcribe ?? ((a: TranscribeArgs) => transcriptionService.transcribe(a));
    const result = await transcribe({ audioData: samples, language, ...(modelId ? { modelId } : {}) });
    const chunks = buildCaptionChunks({ segments: result.segments, wordsPerChunk: NATIVE_CAPTION_WORDS_PER_CHUNK, minDuration: NATIVE_CAPTION_MIN_SECONDS });
    const styled = chunks.map((chunk) => ({ ...chunk, text: normalizeCueText(chunk.text), style: style ?? { ...DEFAULT_NATIVE_CAPTION_STYLE } }));
    const sequenced = sequenceCues(styled);
    // The cut's own sound gives the times; a cue past 24 hours would leave a project no export can render.
    const problem = cueTimesProblem(sequenced, (index) => `transcribed caption ${index + 1}`);
    if (problem !== undefined) throw new Error(problem);
    cues = sequenced;
  } catch (error) {
    const message = error instanceof Error ? error.message : isRecord(error) && typeof error.message === 'string' ? error.message : '';
    warnings.push(NATIVE_TRANSCRIPTION_FAILED + (message || '未知错误'));
  }

  let removedTextTrackCount = 0;
  let trackId: string | null = null;
  if (cues.length > 0) {
    // The captions go in once nothing of the person's is under way in the project they were heard
    // in, and only there: when it is no longer open they are stored nowhere. They are answered once
    // stored; a store that fails takes them back whole.
    await call.commit('the caption track it transcribed', () => {
      const before = editor.scenes.getActiveScene().tracks;
      // Captions kept beside the new ones are drawn with them: the stacking bound counts them.
      if (!clearExisting) checkCaptionCues('replaceCaptionsFromNativeAudio transcribed captions', cues, existingCaptionSpans(before));
      const captionTracks = before.overlay.filter(isCaptionTrack);
      if (clearExisting && captionTracks.length > 0) {
        const after = { ...before, overlay: before.overlay.filter((t) => !isCaptionTrack(t)) };
        // Stryker disable next-line BooleanLiteral: the step takes whole tracks out, and ripple moves elements only along a track that stays
        editor.command.execute({ command: new TracksSnapshotCommand({ before, after }), ripple: false });
        removedTextTrackCount = captionTracks.length;
      }
      trackId = insertCaptionChunksAsTextTrack({ editor, captions: cues });
    });
  } else {
    // Nothing was done: the old captions stay and the caller learns why.
    throw new Error(warnings[0] ?? NO_NATIVE_CAPTIONS);
  }
  return {
    trackId,
    insertedCount: trackId ? cues.length : 0,
    removedTextTrackCount,
    transcribedMediaCount: trackId ? 1 : 0,
    usedClipCount,
    warnings,
  };
}

/** Subtitle text (SRT, or ASS by the file name) as a new caption track; parser errors are thrown. */
/**
 * An importSrt input read and checked without the project: the subtitle text parsed, at least one
 * cue, every cue's times, and their stacking among themselves (the captions already on the
 * timeline are counted at the import).
 */
export function readSrtInput(args: unknown): { parsed: ReturnType<typeof parseSubtitleFile>; style: SubtitleStyleOverrides | undefined } {
  const input = argumentsRecord('importSrt', args);
  if (typeof input.srtText !== 'string') throw new ZentuAiInputError('importSrt requires srtText');
  const fileName = presentString(input.fileName) ?? 'captions.srt';
  const style = isRecord(input.style) ? (input.style as SubtitleStyleOverrides) : undefined;
  const srtText = input.srtText;
  const parsed = parsedInput(() => parseSubtitleFile({ fileName, input: srtText }));
  if (parsed.captions.length === 0) throw new ZentuAiInputError(`importSrt ${NO_SUBTITLE_CUE}`);
  checkCaptionCues('importSrt srtText', parsed.captions);
  checkCueTimes(parsed.captions, (index) => `importSrt srtText cue ${index + 1}`);
  return { parsed, style };
}

export function importSrt(editor: EditorCore, args: unknown): ZentuAiImportSrtResult {
  argumentsRecord('importSrt', args);
  if (!editor.project.getActiveOrNull()) throw new Error('No active project');
  const { parsed, style } = readSrtInput(args);
  checkCaptionCues('importSrt srtText', parsed.captions, existingCaptionSpans(editor.scenes.getActiveScene().tracks));
  const cues = applyStyleToCues(parsed.captions, style);
  const trackId = insertCaptionChunksAsTextTrack({ editor, captions: cues });
  return { trackId, insertedCount: cues.length, warnings: parsed.warnings };
}
