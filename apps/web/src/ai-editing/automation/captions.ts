// Caption cues for agent plans: SRT parsing, the style merge, and insertion of cues as one new
// text track in a single undoable step.
import { TracksSnapshotCommand } from '@/commands/tracks-snapshot';
import type { EditorCore } from '@/core/editor-core';
import { buildEmptyTrack, buildTextElement } from '@/timeline/builders';
import type { TextElement, TextTrack } from '@/timeline/types';
import { generateUUID } from '@/utils/uuid';
import { mediaTimeFromSeconds } from '@/wasm/media-time';
import { isRecord } from './input';

export type CaptionStyle = Record<string, unknown>;

export interface CaptionCue {
  text: string;
  start: number;
  duration: number;
  style?: CaptionStyle;
  role?: string;
  source?: string;
  isSpeech?: boolean;
}

function mergeBackground(base: unknown, override: unknown): unknown {
  const b = isRecord(base) ? base : undefined;
  const o = isRecord(override) ? override : undefined;
  if (!b && !o) return undefined;
  const enabled = o?.enabled !== undefined ? o.enabled : b?.enabled;
  const color = o?.color !== undefined ? o.color : b?.color;
  if (enabled === undefined || color === undefined) return o ?? b;
  return { ...(b ?? {}), ...(o ?? {}), enabled, color };
}

/** The base style overlaid by the override; placement and background merge member by member. */
export function mergeCaptionStyle(base?: CaptionStyle, override?: CaptionStyle): CaptionStyle | undefined {
  if (!base && !override) return undefined;
  const background = mergeBackground(base?.background, override?.background);
  const placement = {
    ...(isRecord(base?.placement) ? base!.placement : {}),
    ...(isRecord(override?.placement) ? override!.placement : {}),
  };
  const merged: CaptionStyle = { ...(base ?? {}), ...(override ?? {}), placement };
  if (background !== undefined) merged.background = background;
  else delete merged.background;
  return merged;
}

const SRT_TIME = /^(\d+):(\d{2}):(\d{2})[.,](\d{1,3})$/;
const SRT_TIMING = /^(\d+:\d{2}:\d{2}[.,]\d{1,3})\s*-->\s*(.*)$/;

function srtSeconds(text: string): number | null {
  const match = SRT_TIME.exec(text.trim());
  if (!match) return null;
  const [, h, m, s, frac] = match;
  return Number(h) * 3600 + Number(m) * 60 + Number(s) + Number(frac.padEnd(3, '0')) / 1000;
}

/** SRT text to cues; malformed blocks are skipped. */
export function parseSrt(input: string): CaptionCue[] {
  const text = input.replace(/\r\n?/g, '\n').trim();
  if (!text) return [];
  const cues: CaptionCue[] = [];
  for (const block of text.split(/\n{2,}/)) {
    const lines = block.split('\n').map((l) => l.trim()).filter((l) => l !== '');
    if (lines.length < 2) continue;
    const timingIndex = lines[0].includes('-->') ? 0 : 1;
    const timing = SRT_TIMING.exec(lines[timingIndex]);
    if (!timing) continue;
    const body = lines.slice(timingIndex + 1).join('\n').trim();
    if (!body) continue;
    const start = srtSeconds(timing[1]);
    const end = srtSeconds(timing[2]);
    if (start === null || end === null || end <= start) continue;
    cues.push({ text: body, start, duration: end - start });
  }
  return cues;
}

export function parseSubtitleText(fileName: string, input: string): CaptionCue[] {
  const dot = fileName.lastIndexOf('.');
  const ext = dot >= 0 ? fileName.slice(dot + 1).toLowerCase() : '';
  if (ext !== 'srt') throw new Error('Unsupported subtitle format');
  return parseSrt(input);
}

const STYLE_PARAMS: ReadonlyArray<[string, string]> = [
  ['fontSize', 'fontSize'],
  ['color', 'color'],
  ['strokeColor', 'strokeColor'],
  ['strokeWidth', 'strokeWidth'],
  ['fontWeight', 'fontWeight'],
  ['textAlign', 'textAlign'],
  ['fontFamily', 'fontFamily'],
];

function cueElement(cue: CaptionCue): Omit<TextElement, 'id'> {
  const base = buildTextElement({ startTime: mediaTimeFromSeconds({ seconds: Math.max(0, cue.start) }) }) as Omit<TextElement, 'id'>;
  const params: Record<string, unknown> = { ...base.params, content: cue.text };
  for (const [styleKey, paramKey] of STYLE_PARAMS) {
    const value = cue.style?.[styleKey];
    if (value !== undefined && value !== null && typeof value === typeof params[paramKey]) params[paramKey] = value;
  }
  return {
    ...base,
    name: cue.text.slice(0, 24) || base.name,
    duration: mediaTimeFromSeconds({ seconds: Math.max(0, cue.duration) }),
    params: params as TextElement['params'],
  };
}

/** Adds one text track holding every cue; returns its id, or null when there are no cues. */
export function insertCaptionCues(editor: EditorCore, cues: ReadonlyArray<CaptionCue>): string | null {
  if (cues.length === 0) return null;
  const before = editor.scenes.getActiveScene().tracks;
  const trackId = generateUUID();
  const empty = buildEmptyTrack({ id: trackId, type: 'text', name: 'Captions' }) as TextTrack;
  const track: TextTrack = {
    ...empty,
    elements: cues.map((cue) => ({ ...cueElement(cue), id: generateUUID() }) as TextElement),
  };
  const after = { ...before, overlay: [track, ...before.overlay] };
  editor.command.execute({ command: new TracksSnapshotCommand({ before, after }) });
  return trackId;
}
