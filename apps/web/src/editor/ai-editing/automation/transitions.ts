// Crossfades between main-track clips for the agent: each pair pulls its second clip back to overlap
// the first by the fade length and fades the second in over it; one undo step.
import { TracksSnapshotCommand } from '@/editor/commands/tracks-snapshot';
import type { EditorCore } from '@/editor/core/editor-core';
import type { ImageElement, TimelineElement, VideoElement } from '@/model/timeline/types';
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { clamp, withChannel } from './curves';
import { ZentuAiInputError, argumentsRecord, finiteNumber, isRecord, shown } from './input';
import { MAX_CROSSFADE_SECONDS, MIN_CROSSFADE_SECONDS, checkCrossfadeSeconds } from './input-limits';
import { buildProjectSnapshot } from './snapshot';
import { endSoundWithPicture, pictureEnd } from './music-end';
import { replaceElements, sortTracks } from './tracks';
import type { ZentuAiTransitionResult, ZentuAiTransitionSkip } from './types';

export const ONLY_CROSSFADE = '当前仅支持 crossfade 转场。';
export const SELECTION_NEEDS_PAIRS = 'selection 转场需要显式传入 pairs，避免误改全部主轨片段。';
export const PAIR_NOT_FOUND = '找不到相邻片段。';
export const PAIR_TOO_SHORT = '片段太短，无法应用稳定 crossfade。';
export const DEFAULT_CROSSFADE_SECONDS = 0.35;
const MIN_FADE = MIN_CROSSFADE_SECONDS;
const MAX_FADE = MAX_CROSSFADE_SECONDS;

type MainClip = VideoElement | ImageElement;

interface Pair {
  from: unknown;
  to: unknown;
  duration: number | undefined;
}

function seconds(ticks: number): number {
  return ticks / TICKS_PER_SECOND;
}

/**
 * The checks of an applyTransitions input that need no project, made before any change: its record,
 * the kind of transition, the pairs, and each length a crossfade can take. Answers the input with
 * its pairs and the requested default length.
 */
export function checkTransitionsInput(args: unknown): { input: Record<string, unknown>; givenPairs: unknown[]; requested: number | undefined } {
  const input = argumentsRecord('applyTransitions', args);
  if (input.type !== undefined && input.type !== null && input.type !== 'crossfade') throw new ZentuAiInputError(ONLY_CROSSFADE);
  if (input.pairs !== undefined && input.pairs !== null && !Array.isArray(input.pairs)) {
    throw new ZentuAiInputError(`pairs must be a list of {fromElementId, toElementId} (got ${shown(input.pairs)})`);
  }
  const givenPairs = Array.isArray(input.pairs) ? input.pairs : [];
  if (input.applyTo === 'selection' && givenPairs.length === 0) throw new ZentuAiInputError(SELECTION_NEEDS_PAIRS);
  // A length outside what a crossfade can take is refused; within it, each fade is still held to
  // half of each clip it joins.
  const requested = checkCrossfadeSeconds('durationSeconds', input.durationSeconds);
  givenPairs.forEach((raw: unknown, index: number) => {
    if (isRecord(raw)) checkCrossfadeSeconds(`pairs[${index}].durationSeconds`, raw.durationSeconds);
  });
  return { input, givenPairs, requested };
}

export function applyTransitions(editor: EditorCore, args: unknown): ZentuAiTransitionResult {
  editor.project.getActive();
  const { input, givenPairs, requested } = checkTransitionsInput(args);
  const defaultDuration = clamp(requested ?? DEFAULT_CROSSFADE_SECONDS, MIN_FADE, MAX_FADE);

  const before = editor.scenes.getActiveScene().tracks;
  const clips = new Map<string, MainClip>();
  for (const element of before.main.elements) if (element.type === 'video' || element.type === 'image') clips.set(element.id, element);
  const sorted = [...clips.values()].sort((a, b) => a.startTime - b.startTime);
  const pairs: Pair[] =
    givenPairs.length > 0
      ? givenPairs.map((raw: unknown) => {
          const pair = isRecord(raw) ? raw : {};
          return { from: pair.fromElementId, to: pair.toElementId, duration: finiteNumber(pair.durationSeconds) };
        })
      : sorted.slice(1).map((clip, i) => ({ from: sorted[i].id, to: clip.id, duration: requested }));

  const skipped: ZentuAiTransitionSkip[] = [];
  const skip = (pair: Pair, reason: string) => {
    const record: ZentuAiTransitionSkip = { reason };
    if (typeof pair.from === 'string') record.fromElementId = pair.from;
    if (typeof pair.to === 'string') record.toElementId = pair.to;
    skipped.push(record);
  };
  const changed = new Map<string, TimelineElement>();
  let appliedCount = 0;
  for (const pair of pairs) {
    const first = typeof pair.from === 'string' ? clips.get(pair.from) : undefined;
    const second = typeof pair.to === 'string' ? clips.get(pair.to) : undefined;
    // A clip cannot crossfade into itself: that would push it past its own end.
    if (!first || !second || first.id === second.id) {
      skip(pair, PAIR_NOT_FOUND);
      continue;
    }
    const fade = Math.min(clamp(pair.duration ?? defaultDuration, MIN_FADE, MAX_FADE), seconds(first.duration) / 2, seconds(second.duration) / 2);
    if (fade < MIN_FADE) {
      skip(pair, PAIR_TOO_SHORT);
      continue;
    }
    const fadeTicks = Math.round(fade * TICKS_PER_SECOND);
    const length = seconds(second.duration);
    const moved = withChannel(
      {
        ...second,
        startTime: Math.max(0, first.startTime + first.duration - fadeTicks),
        params: { ...second.params, opacity: 1 },
      } as MainClip,
      'opacity',
      [
        { time: 0, value: 0 },
        { time: Math.min(fade, length), value: 1 },
        { time: length, value: 1 },
      ],
    );
    clips.set(moved.id, moved);
    changed.set(moved.id, moved);
    appliedCount += 1;
  }

  if (changed.size > 0) {
    // Sound that ran to the end of the picture still ends with it, so no black tail is left under it.
    const moved = replaceElements(before, changed);
    const { tracks: after } = endSoundWithPicture(moved, pictureEnd(before), pictureEnd(moved));
    editor.command.execute({ command: new TracksSnapshotCommand({ before, after: sortTracks(after) }), ripple: false });
  }
  return {
    type: 'crossfade',
    requestedDurationSeconds: defaultDuration,
    appliedCount,
    updatedElementIds: [...changed.keys()],
    skipped,
    project: buildProjectSnapshot(editor),
  };
}
