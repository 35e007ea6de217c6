// The agent's mix changes on clips already placed (gain, mute, source audio, fades) and the switch of
// every video's own sound; each call is at most one undo step.
import { TracksSnapshotCommand } from '@/editor/commands/tracks-snapshot';
import type { EditorCore } from '@/editor/core/editor-core';
import { isSourceAudioEnabled } from '@/editor/commands/audio-separation';
import type { AudioElement, SceneTracks, TimelineElement, VideoElement } from '@/model/timeline/types';
import { applyFadeAutomation, clampGain } from './curves';
import { ZentuAiInputError, finiteNumber, isRecord, optionalBoolean, argumentsRecord } from './input';
import { checkFadeSeconds, checkGainDb } from './input-limits';
import { buildProjectSnapshot } from './snapshot';
import { replaceElements } from './tracks';
import type { ZentuAiAudioMixResult, ZentuAiAudioMixSkip } from './types';

export const AUDIO_MIX_NEEDS_UPDATES = 'audio mix updates 至少需要 1 条。';

type Section = 'main' | 'overlay' | 'audio';
interface Candidate {
  element: VideoElement | AudioElement;
  section: Section;
}

/** Main-track videos, overlay videos, then audio-track clips: what a mix update may touch. */
function candidatesOf(tracks: SceneTracks): Candidate[] {
  const list: Candidate[] = [];
  for (const element of tracks.main.elements) if (element.type === 'video') list.push({ element, section: 'main' });
  for (const track of tracks.overlay) {
    if (track.type !== 'video') continue;
    for (const element of track.elements) if (element.type === 'video') list.push({ element, section: 'overlay' });
  }
  for (const track of tracks.audio) for (const element of track.elements) list.push({ element, section: 'audio' });
  return list;
}

function nonBlank(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value : undefined;
}

function mediaIdOf(element: TimelineElement): string | undefined {
  return 'mediaId' in element && typeof element.mediaId === 'string' ? element.mediaId : undefined;
}

function targetsOf(candidates: Candidate[], update: Record<string, unknown>): Candidate[] {
  const explicit = new Set<string>();
  const single = nonBlank(update.elementId);
  if (single !== undefined) explicit.add(single);
  if (Array.isArray(update.elementIds)) for (const id of update.elementIds) if (nonBlank(id) !== undefined) explicit.add(id as string);
  if (explicit.size > 0) return candidates.filter((c) => explicit.has(c.element.id));
  const mediaId = nonBlank(update.mediaId);
  const track = update.track;
  return candidates.filter(
    (c) =>
      (mediaId === undefined || mediaIdOf(c.element) === mediaId) &&
      (track === 'main' ? c.section === 'main' : track === 'audio' ? c.section === 'audio' : true),
  );
}

/** One update on one element: the changed element, or null when nothing it asks applies here. */
function changeElement(element: VideoElement | AudioElement, update: Record<string, unknown>): VideoElement | AudioElement | null {
  let next = element;
  let changed = false;
  if (update.volumeDb !== undefined && update.volumeDb !== null) {
    const gain = clampGain(update.volumeDb, 0, -60, 12);
    next = { ...next, params: { ...next.params, volume: gain } };
    if (next.type === 'audio') {
      const fadeIn = finiteNumber(update.fadeInSeconds) ?? 0;
      const fadeOut = finiteNumber(update.fadeOutSeconds) ?? 0;
      next = applyFadeAutomation(next, gain, fadeIn, fadeOut);
    }
    changed = true;
  }
  const muted = optionalBoolean(update.muted);
  if (muted !== undefined) {
    next = { ...next, params: { ...next.params, muted } };
    changed = true;
  }
  const sourceAudio = optionalBoolean(update.sourceAudioEnabled);
  if (sourceAudio !== undefined && next.type === 'video') {
    next = { ...next, isSourceAudioEnabled: sourceAudio };
    changed = true;
  }
  return changed ? next : null;
}

/**
 * The checks of an applyAudioMix input that need no project: a gain beyond the editor's volume
 * range, and a fade that is no length of 0 to 24 h, are refused before any change; within the range
 * the mix holds gains to -60..12 dB, and a gain that is no number at all counts as -60.
 */
export function checkAudioMixInput(args: unknown): { updates: unknown[] } & Record<string, unknown> {
  const input = argumentsRecord('applyAudioMix', args);
  if (!Array.isArray(input.updates) || input.updates.length === 0) throw new ZentuAiInputError(AUDIO_MIX_NEEDS_UPDATES);
  input.updates.forEach((raw: unknown, index: number) => {
    if (!isRecord(raw)) return;
    checkGainDb(`updates[${index}].volumeDb`, raw.volumeDb, 'keep');
    for (const key of ['fadeInSeconds', 'fadeOutSeconds'] as const) checkFadeSeconds(`updates[${index}].${key}`, raw[key]);
  });
  return input as { updates: unknown[] } & Record<string, unknown>;
}

export function applyAudioMix(editor: EditorCore, args: unknown): ZentuAiAudioMixResult {
  editor.project.getActive();
  const input = checkAudioMixInput(args);

  const before = editor.scenes.getActiveScene().tracks;
  let working = before;
  const updated: string[] = [];
  const skipped: ZentuAiAudioMixSkip[] = [];
  const skip = (updateIndex: number, elementId: unknown, mediaId: unknown, reason: ZentuAiAudioMixSkip['reason']) => {
    const record: ZentuAiAudioMixSkip = { updateIndex, reason };
    if (typeof elementId === 'string') record.elementId = elementId;
    if (typeof mediaId === 'string') record.mediaId = mediaId;
    skipped.push(record);
  };

  input.updates.forEach((raw: unknown, index: number) => {
    const update = isRecord(raw) ? raw : {};
    const targets = targetsOf(candidatesOf(working), update);
    if (targets.length === 0) {
      skip(index, update.elementId, update.mediaId, 'no_matching_audio_or_video_element');
      return;
    }
    const changed = new Map<string, TimelineElement>();
    for (const { element } of targets) {
      const next = changeElement(element, update);
      if (next) changed.set(element.id, next);
      else skip(index, element.id, mediaIdOf(element), 'no_supported_audio_change');
    }
    if (changed.size === 0) {
      skip(index, update.elementId, update.mediaId, 'targets_unchanged');
      return;
    }
    working = replaceElements(working, changed);
    for (const id of changed.keys()) if (!updated.includes(id)) updated.push(id);
  });

  if (updated.length > 0) {
    editor.command.execute({ command: new TracksSnapshotCommand({ before, after: working }), ripple: false });
  }
  return { updatedCount: updated.length, updatedElementIds: updated, skipped, project: buildProjectSnapshot(editor) };
}

/** Switches every video's own sound; counts the videos whose audible state changed. */
export function setAllVideoSourceAudio(editor: EditorCore, args: unknown): { enabled: boolean; updatedCount: number } {
  editor.project.getActive();
  const enabled = isRecord(args) && typeof args.enabled === 'boolean' ? args.enabled : true;
  const before = editor.scenes.getActiveScene().tracks;
  let updatedCount = 0;
  const changed = new Map<string, TimelineElement>();
  const videos = [
    ...before.main.elements,
    ...before.overlay.flatMap((track) => (track.type === 'video' ? track.elements : [])),
  ].filter((e): e is VideoElement => e.type === 'video');
  for (const video of videos) {
    if (isSourceAudioEnabled(video) !== enabled) updatedCount += 1;
    if (video.isSourceAudioEnabled !== enabled) changed.set(video.id, { ...video, isSourceAudioEnabled: enabled });
  }
  if (updatedCount > 0) {
    editor.command.execute({ command: new TracksSnapshotCommand({ before, after: replaceElements(before, changed) }), ripple: false });
  }
  return { enabled, updatedCount };
}

export function muteAllVideoSourceAudio(editor: EditorCore): { updatedCount: number } {
  return { updatedCount: setAllVideoSourceAudio(editor, { enabled: false }).updatedCount };
}
