// Caption cues from agents: the style merge, subtitle text parsing, and insertion through the one
// caption builder and track inserter the editor uses everywhere.
import type { EditorCore } from '@/editor/core/editor-core';
import { insertCaptionChunksAsTextTrack } from '@/editor/actions/subtitles/insert';
import { mergeSubtitleStyle, parseSubtitleFile, type SubtitleCue, type SubtitleStyleOverrides } from '@/model/subtitles';

export type CaptionStyle = SubtitleStyleOverrides;
export type CaptionCue = SubtitleCue;

/** The base style overlaid by the override; placement and background merge member by member. */
export function mergeCaptionStyle(base?: CaptionStyle, override?: CaptionStyle): CaptionStyle | undefined {
  return mergeSubtitleStyle(base, override);
}

/** A subtitle file's cues (SRT or ASS by the name's extension); other formats fail. */
export function parseSubtitleText(fileName: string, input: string): CaptionCue[] {
  return parseSubtitleFile({ fileName, input }).captions;
}

/** Adds one text track holding every cue; returns its id, or null when there are no cues. */
export function insertCaptionCues(editor: EditorCore, cues: ReadonlyArray<CaptionCue>): string | null {
  return insertCaptionChunksAsTextTrack({ editor, captions: cues });
}
