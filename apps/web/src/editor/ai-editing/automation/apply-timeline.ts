// The bridge's applyTimeline: an agent's clips laid on the main and audio tracks in one undoable step,
// where it asked for them, unless the person's edit took their room since the call arrived.
import { TracksSnapshotCommand } from '@/editor/commands/tracks-snapshot';
import { UpdateProjectSettingsCommand } from '@/editor/commands/project/update-project-settings';
import type { EditorCore } from '@/editor/core/editor-core';
import { buildElementFromMedia, buildEmptyTrack } from '@/model/timeline/builders';
import type {
  AudioElement,
  AudioTrack,
  ImageElement,
  MediaAsset,
  SceneTracks,
  TimelineElement,
  VideoElement,
  VideoTrack,
} from '@/model/timeline/types';
import { generateUUID } from '@/base/utils/uuid';
import { mediaTimeFromSeconds } from '@/base/wasm/media-time';
import { ZentuAiInputError, finiteNumber, isRecord, optionalBoolean, argumentsRecord } from './input';
import { checkTimelineInput, clipStart, elementSpans } from './input-limits';
import { MAX_STACKED_CLIPS, checkStacking } from './list-bounds';
import { checkSourceStart, knownMediaLength, mediaLabel } from './source-range';
import type { ZentuAiApplyTimelineResult, ZentuAiClipSkipReason, ZentuAiSkippedClip } from './types';
import { AgentCall } from './agent-call';
import { checkRoom } from './room';

export const AI_AUDIO_TRACK_NAME = 'AI Audio';

/** Seconds to ticks; the editor's is the compiled time module's conversion. */
export type SecondsToTicks = (seconds: number) => number;

const moduleTicks: SecondsToTicks = (seconds) => mediaTimeFromSeconds({ seconds });

function placeholderBuffer(): AudioBuffer | undefined {
  if (typeof AudioBuffer === 'undefined') return undefined;
  try {
    return new AudioBuffer({ length: 1, sampleRate: 44100, numberOfChannels: 1 });
  } catch {
    return undefined;
  }
}

/** Builds the element an agent clip asks for; all clip times are seconds, checked at the door. */
export function buildClipElement(asset: MediaAsset, clip: Record<string, unknown>, ticks: SecondsToTicks = moduleTicks): TimelineElement {
  const sourceStartIn = finiteNumber(clip.sourceStart);
  const sourceEndIn = finiteNumber(clip.sourceEnd);
  const durationIn = finiteNumber(clip.duration);
  const assetDuration = finiteNumber(asset.duration);

  // A media whose length is unknown (0 or absent) lends the clip none: the clip's own range is the source.
  const known = assetDuration !== undefined && assetDuration > 0;
  let sourceDuration: number;
  if (known) sourceDuration = assetDuration;
  else if (sourceEndIn !== undefined) sourceDuration = Math.max(sourceEndIn, durationIn ?? 0);
  else sourceDuration = Math.max(durationIn ?? 0, 0);

  const sourceStart = Math.max(0, sourceStartIn ?? 0);
  const requestedEnd = sourceEndIn === undefined ? undefined : Math.max(sourceEndIn, sourceStart);
  let timelineDuration: number;
  if (durationIn !== undefined) timelineDuration = Math.max(0, durationIn);
  else if (requestedEnd !== undefined) timelineDuration = requestedEnd - sourceStart;
  else timelineDuration = Math.max(0, sourceDuration - sourceStart);
  const sourceEnd = durationIn !== undefined ? sourceStart + timelineDuration : requestedEnd ?? sourceStart + timelineDuration;
  // The source holds at least what the clip plays of it.
  if (!known) sourceDuration = Math.max(sourceDuration, sourceEnd);
  const start = clipStart(clip);

  const base = buildElementFromMedia({
    mediaId: asset.id,
    mediaType: asset.type,
    name: asset.name ?? '',
    duration: ticks(timelineDuration),
    startTime: ticks(Math.max(0, start)),
    ...(asset.type === 'audio' ? { buffer: placeholderBuffer() } : {}),
  });
  const element: Record<string, unknown> = {
    ...base,
    id: generateUUID(),
    trimStart: ticks(sourceStart),
    trimEnd: ticks(Math.max(0, sourceDuration - sourceEnd)),
    sourceDuration: ticks(sourceDuration),
  };
  if (asset.type === 'video' || asset.type === 'audio') {
    const params: Record<string, unknown> = { ...(base.params as Record<string, unknown>) };
    const volume = finiteNumber(clip.volumeDb) ?? finiteNumber(clip.volume);
    if (volume !== undefined) params.volume = volume;
    const muted = optionalBoolean(clip.muted);
    if (muted !== undefined) params.muted = muted;
    element.params = params;
  }
  return element as unknown as TimelineElement;
}

function clipList(value: unknown): Array<Record<string, unknown>> {
  return Array.isArray(value) ? value.map((c) => (isRecord(c) ? c : {})) : [];
}

function sortByStart<T extends { startTime: number }>(elements: ReadonlyArray<T>): T[] {
  return [...elements].sort((a, b) => a.startTime - b.startTime);
}

function sourceAudioOff<T extends TimelineElement>(element: T): T {
  return element.type === 'video' ? ({ ...element, isSourceAudioEnabled: false } as T) : element;
}

/** What placing an agent's clips made of the tracks, and what it placed. */
export interface ClipPlacement {
  after: SceneTracks;
  insertedMain: number;
  insertedAudio: number;
  missingMediaIds: string[];
  skippedClips: ZentuAiSkippedClip[];
  /** How a refusal names each placed element: its place in the input ("timeline.main[2] (media v1)"). */
  labels: ReadonlyMap<string, string>;
}

/** Refuses a clip that would last no time at all: nothing would be seen or heard of it. */
function checkLength(element: TimelineElement, at: string, clip: Record<string, unknown>, asset: MediaAsset): void {
  if (element.duration > 0) return;
  const length = finiteNumber(asset.duration);
  throw new ZentuAiInputError(
    `${at} (media ${String(clip.mediaId)}) would last 0 s: give it a duration, or a sourceEnd after its sourceStart` +
      (length !== undefined && length > 0 ? ` within the media's ${length} s` : ' (the media\'s length is not known)'),
  );
}

/**
 * Refuses placed clips of one list of which more than MAX_STACKED_CLIPS overlap at one moment,
 * counted with the clips already on the track they go to (`existing`).
 */
function checkPlacedStacking(at: string, placed: ReadonlyArray<TimelineElement>, existing: ReadonlyArray<TimelineElement>): void {
  checkStacking(at, elementSpans(placed), MAX_STACKED_CLIPS, 'clips', elementSpans(existing));
}

/**
 * The tracks after an applyTimeline input (checked at the door already): optionally cleared, the
 * clips whose media `assetOf` knows placed (audio media on the first audio track, made when there is
 * none, everything else on the main track), source audio muted on request, every track by start.
 * Throws, before anything changes, when a placed clip's source range starts at or past the end of
 * its medium (its length as `lengthOf` knows it), would last no time, or when the placed clips of
 * one list stack too deep with the clips already on their track (lengths known only from the media
 * are counted here).
 */
export function placeClips(
  before: SceneTracks,
  input: Record<string, unknown>,
  assetOf: (id: string) => MediaAsset | undefined,
  ticks: SecondsToTicks = moduleTicks,
  lengthOf: (asset: MediaAsset) => number | undefined = knownMediaLength,
): ClipPlacement {
  let working: SceneTracks = input.clearTimeline === true
    ? { overlay: [], main: { ...before.main, elements: [], hidden: false, muted: false }, audio: [] }
    : before;
  const timeline = isRecord(input.timeline) ? input.timeline : {};
  const missing: string[] = [];
  const skipped: ZentuAiSkippedClip[] = [];
  const skip = (track: 'main' | 'audio', index: number, clip: Record<string, unknown>, reason: ZentuAiClipSkipReason) => {
    const mediaId = String(clip.mediaId);
    if (!missing.includes(mediaId)) missing.push(mediaId);
    skipped.push({ track, index, mediaId, reason });
  };

  const labels = new Map<string, string>();
  const mainElements: Array<VideoElement | ImageElement> = [...working.main.elements];
  let insertedMain = 0;
  clipList(timeline.main).forEach((clip, index) => {
    const asset = typeof clip.mediaId === 'string' ? assetOf(clip.mediaId) : undefined;
    if (!asset || asset.type === 'audio') {
      skip('main', index, clip, asset ? 'audio_media_on_main_track' : 'media_not_found');
      return;
    }
    checkSourceStart(`timeline.main[${index}]`, clip, lengthOf(asset), mediaLabel(asset));
    let element = buildClipElement(asset, clip, ticks) as VideoElement | ImageElement;
    checkLength(element, `timeline.main[${index}]`, clip, asset);
    if (element.type === 'video') {
      const explicit = optionalBoolean(clip.sourceAudioEnabled);
      const mutedSource = optionalBoolean(clip.mutedSourceAudio);
      element = { ...element, isSourceAudioEnabled: explicit ?? !(mutedSource ?? false) };
    }
    mainElements.push(element);
    labels.set(element.id, `timeline.main[${index}] (media ${String(clip.mediaId)})`);
    insertedMain += 1;
  });
  checkPlacedStacking('timeline.main', mainElements.slice(mainElements.length - insertedMain), working.main.elements);
  working = { ...working, main: { ...working.main, elements: mainElements } };

  const audioClips = clipList(timeline.audio);
  let audioTracks: AudioTrack[] = [...working.audio];
  if (audioClips.length > 0 && audioTracks.length === 0) {
    audioTracks = [buildEmptyTrack({ id: generateUUID(), type: 'audio', name: AI_AUDIO_TRACK_NAME }) as AudioTrack];
  }
  let insertedAudio = 0;
  const placedAudio: AudioElement[] = [];
  audioClips.forEach((clip, index) => {
    const asset = typeof clip.mediaId === 'string' ? assetOf(clip.mediaId) : undefined;
    if (!asset || asset.type !== 'audio') {
      skip('audio', index, clip, asset ? 'not_audio_media_on_audio_track' : 'media_not_found');
      return;
    }
    checkSourceStart(`timeline.audio[${index}]`, clip, lengthOf(asset), mediaLabel(asset));
    const element = buildClipElement(asset, clip, ticks) as AudioElement;
    checkLength(element, `timeline.audio[${index}]`, clip, asset);
    placedAudio.push(element);
    labels.set(element.id, `timeline.audio[${index}] (media ${String(clip.mediaId)})`);
    insertedAudio += 1;
  });
  checkPlacedStacking('timeline.audio', placedAudio, audioTracks[0]?.elements ?? []);
  if (placedAudio.length > 0) audioTracks[0] = { ...audioTracks[0], elements: [...audioTracks[0].elements, ...placedAudio] };
  working = { ...working, audio: audioTracks };

  if (input.muteAllVideoSourceAudio === true) {
    working = {
      ...working,
      main: { ...working.main, elements: working.main.elements.map(sourceAudioOff) },
      overlay: working.overlay.map((track) =>
        track.type === 'video' ? ({ ...track, elements: track.elements.map(sourceAudioOff) } as VideoTrack) : track,
      ),
    };
  }

  const after: SceneTracks = {
    main: { ...working.main, elements: sortByStart(working.main.elements) },
    overlay: working.overlay.map((track) => ({ ...track, elements: sortByStart(track.elements as ReadonlyArray<TimelineElement>) }) as typeof track),
    audio: working.audio.map((track) => ({ ...track, elements: sortByStart(track.elements) })),
  };
  return { after, insertedMain, insertedAudio, missingMediaIds: missing, skippedClips: skipped, labels };
}

/** Tracks holding nothing: what a check that must not depend on the tracks places clips on. */
const NO_TRACKS: SceneTracks = {
  overlay: [],
  main: buildEmptyTrack({ id: 'none', type: 'video' }) as VideoTrack,
  audio: [],
};

/**
 * The refusals of a timeline input that its media tell whatever the tracks hold: a source range
 * starting at or past the end of its medium, a clip that would last no time, and the call's own
 * clips stacking too deep among themselves (clips on the tracks only add to a stack). Checked
 * against the media `assetOf` knows (a clip of media it does not know is left to the write, which
 * skips it); throws the refusal placeClips gives, and changes nothing.
 */
export function checkClipsAgainstMedia(input: Record<string, unknown>, assetOf: (id: string) => MediaAsset | undefined): void {
  placeClips(NO_TRACKS, input, assetOf);
}

/** A checked timeline write, not yet made: the canvas size asked for, the tracks it starts from and what placing made of them. */
export interface TimelinePlan {
  size: { width: number; height: number } | undefined;
  before: SceneTracks;
  placed: ClipPlacement;
}

/**
 * Checks an applyTimeline input against the active scene and the media `assetOf` knows, and plans
 * it; throws every refusal, and changes nothing. Executed with `executeTimeline` in the same task,
 * before the tracks can change.
 */
export function planTimeline(editor: EditorCore, input: Record<string, unknown>, assetOf: (id: string) => MediaAsset | undefined): TimelinePlan {
  const size = checkTimelineInput(input);
  const before = editor.scenes.getActiveScene().tracks;
  return { size, before, placed: placeClips(before, input, assetOf) };
}

/** Makes a planned timeline write: the canvas size (an undo step of its own), then the tracks as one undo step. */
export function executeTimeline(editor: EditorCore, { size, before, placed }: TimelinePlan): ZentuAiApplyTimelineResult {
  if (size) {
    editor.command.execute({
      command: new UpdateProjectSettingsCommand({ canvasSize: size, canvasSizeMode: 'custom', lastCustomCanvasSize: size }),
    });
  }
  editor.command.execute({ command: new TracksSnapshotCommand({ before, after: placed.after }), ripple: false });
  return {
    insertedMainCount: placed.insertedMain,
    insertedAudioCount: placed.insertedAudio,
    missingMediaIds: placed.missingMediaIds,
    skippedClips: placed.skippedClips,
  };
}

/**
 * Holds the room rule (room.ts) for a planned timeline write: throws a `RoomTakenError`, before
 * anything changes, when a clip it places lies where the person's edit took the room since `ground`
 * (the tracks the call was planned against; nothing is checked without them).
 */
export function checkPlanRoom(ground: SceneTracks | null | undefined, { before, placed }: TimelinePlan): void {
  checkRoom(ground, before, placed.after, (id) => placed.labels.get(id));
}

/** The project's media by id. */
export function assetsById(editor: EditorCore): (id: string) => MediaAsset | undefined {
  const assets = new Map(editor.media.getAssets().map((a) => [a.id, a]));
  return (id) => assets.get(id);
}

export function applyTimeline(editor: EditorCore, args: unknown, call: AgentCall = AgentCall.arriving(editor, 'applyTimeline', args)): ZentuAiApplyTimelineResult {
  editor.project.getActive();
  const input = argumentsRecord('applyTimeline', args);
  // Everything is checked before the first change: a refused call leaves the project as it was.
  const plan = planTimeline(editor, input, assetsById(editor));
  checkPlanRoom(call.groundTracks(), plan);
  return executeTimeline(editor, plan);
}

/** Replaces every clip's media id through the import's id map; absent lists stay absent. */
export function remapTimeline(timeline: unknown, idMap: Record<string, string>): unknown {
  if (!isRecord(timeline)) return timeline;
  const remap = (list: unknown) =>
    Array.isArray(list)
      ? list.map((clip: unknown) =>
          isRecord(clip) && typeof clip.mediaId === 'string' && Object.hasOwn(idMap, clip.mediaId)
            ? { ...clip, mediaId: idMap[clip.mediaId] }
            : clip,
        )
      : list;
  const out: Record<string, unknown> = { ...timeline };
  if ('main' in timeline) out.main = remap(timeline.main);
  if ('audio' in timeline) out.audio = remap(timeline.audio);
  return out;
}

