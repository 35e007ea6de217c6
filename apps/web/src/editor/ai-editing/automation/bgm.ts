// The agent's background music: one music asset (found or imported) laid under the cut from a start
// position, looped to length, with fades and, on request, ducked under speech; one undo step.
import { TracksSnapshotCommand } from '@/editor/commands/tracks-snapshot';
import type { EditorCore } from '@/editor/core/editor-core';
import { buildEmptyTrack } from '@/model/timeline/builders';
import { isSourceAudioEnabled } from '@/editor/commands/audio-separation';
import type { AudioElement, AudioTrack, MediaAsset, SceneTracks } from '@/model/timeline/types';
import { generateUUID } from '@/base/utils/uuid';
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { buildClipElement } from './apply-timeline';
import { applyFadeAutomation, clampGain, duckedVolumeKeys, withChannel, type TimeRange } from './curves';
import { AgentCall } from './agent-call';
import { importRefusal } from './import-failure';
import { checkRoom } from './room';
import { readImport, type ImportMediaDeps, type PendingImport } from './import-media';
import { ZentuAiInputError, finiteNumber, presentString, argumentsRecord } from './input';
import { CLIP_TIME_KEYS, checkFadeSeconds, checkGainDb, checkTimelineSeconds, elementSpans } from './input-limits';
import { MAX_LOOPED_CLIPS, MAX_STACKED_CLIPS, checkStacking } from './list-bounds';
import { buildProjectSnapshot } from './snapshot';
import { sortTracks } from './tracks';
import { sameSourceFile } from './source-identity';
import { checkSourceOrder, checkSourceStart, knownMediaLength, mediaLabel, secondsText } from './source-range';
import type { ZentuAiAsset, ZentuAiBgmResult, ZentuAiImportErrorCode } from './types';
import { isBackgroundMusicLabel } from './validation';

export const BGM_TRACK_NAME = 'AI BGM';
export const BGM_MISSING_SOURCE = '缺少 BGM 素材：请传入 mediaId、url、tauriPath、localPath 或 base64。';
export const BGM_NO_ASSET = 'BGM 素材不存在，请传入 mediaId 或可导入的音频 url/tauriPath。';
export const BGM_ZERO_DURATION = 'BGM 时长为 0，请先排时间线或传入 duration。';
export const BGM_NO_CLIP = 'BGM 没有可插入片段，请检查素材时长和 sourceStart/sourceEnd。';
export const BGM_UNKNOWN_LENGTH_WARNING = 'BGM 素材未识别到准确时长，按请求时长插入。';
export const BGM_SHORT_WARNING = 'BGM 素材短于目标时长，且 loop=false，已按素材可用时长插入。';
export const BGM_NOTHING_DUCKED_WARNING = '未发现可 ducking 的主口播/原声音频，BGM 保持默认音量。';

export const BGM_REPLACED_WARNING = '时间线上已有同一首 BGM 与本次范围重叠，已替换为本次插入的片段，避免同一音乐叠放播放。';

const EPSILON = 0.001;

const overlapsRange = (e: { startTime: number; duration: number }, from: number, to: number) =>
  e.startTime / TICKS_PER_SECOND < to - EPSILON && (e.startTime + e.duration) / TICKS_PER_SECOND > from + EPSILON;

/**
 * The ids of the project's audio assets that hold the same file as `asset`: its own, and those of
 * other imports of that file (by recorded path, or by size and content).
 */
async function sameMusicIds(editor: EditorCore, asset: MediaAsset): Promise<Set<string>> {
  const ids = new Set([asset.id]);
  for (const other of editor.media.getAssets() as ReadonlyArray<ZentuAiAsset>) {
    if (other.type === 'audio' && !ids.has(other.id) && (await sameSourceFile(asset, other))) ids.add(other.id);
  }
  return ids;
}

/** The audio tracks without the clips of `mediaIds` that overlap `from`..`to` seconds, and how many went. */
function withoutOverlappingCopies(tracks: ReadonlyArray<AudioTrack>, mediaIds: ReadonlySet<string>, from: number, to: number): { tracks: AudioTrack[]; count: number } {
  let count = 0;
  const kept = tracks.map((track) => {
    const elements = track.elements.filter((e) => {
      const overlaps = 'mediaId' in e && mediaIds.has(e.mediaId) && overlapsRange(e, from, to);
      if (overlaps) count += 1;
      return !overlaps;
    });
    return elements.length === track.elements.length ? track : { ...track, elements };
  });
  return { tracks: kept, count };
}

/** The name an imported track gets: the last path segment without its query, else "AI BGM". */
export function bgmNameFromPath(path: string | undefined): string {
  const segment = (path ?? '').split(/[/\\]/).pop() ?? '';
  const name = segment.split('?')[0];
  return name.trim() === '' ? BGM_TRACK_NAME : name;
}

/** The music: an asset of the project, or one read for import and not yet added (`pending`). */
interface FoundMusic {
  asset: MediaAsset | undefined;
  pending?: PendingImport;
}

async function findOrReadAsset(editor: EditorCore, input: Record<string, unknown>, deps: ImportMediaDeps): Promise<FoundMusic> {
  const mediaId = presentString(input.mediaId);
  const existing = mediaId === undefined ? undefined : editor.media.getAssets().find((a) => a.id === mediaId);
  if (existing) return { asset: existing };
  const url = presentString(input.url);
  const tauriPath = presentString(input.tauriPath);
  const localPath = presentString(input.localPath);
  const base64 = presentString(input.base64);
  const path = url ?? tauriPath ?? localPath;
  if (path === undefined && base64 === undefined) throw new ZentuAiInputError(BGM_MISSING_SOURCE);
  const source = url !== undefined ? { url } : tauriPath !== undefined ? { tauriPath } : localPath !== undefined ? { localPath } : { base64 };
  const item: Record<string, unknown> = {
    ...source,
    type: 'audio',
    name: presentString(input.name) ?? bgmNameFromPath(path),
  };
  if (mediaId !== undefined) item.id = mediaId;
  if (presentString(input.mimeType) !== undefined) item.mimeType = input.mimeType;
  const pending = await readImport(editor, { media: [item] }, deps);
  if (pending.failed.length > 0) {
    await pending.discard();
    throw importFailure(pending.failed);
  }
  return { asset: pending.assets[0], pending };
}

/** A failed read of the music: a path that names no file is the caller's mistake, answered with its code (file_not_found). */
const importFailure = (failed: ReadonlyArray<{ name: string; reason: string; code: ZentuAiImportErrorCode }>) =>
  importRefusal(`BGM 导入失败：${failed.map((f) => `${f.name}: ${f.reason}`).join('; ')}`, failed);

/**
 * The name of a music element: the asset's name when it already reads as background music, else
 * "AI BGM - " before it, so that validation counts the music wherever it lies (often on a track
 * that also holds narration).
 */
export function bgmElementName(assetName: string): string {
  return isBackgroundMusicLabel(assetName) ? assetName : `${BGM_TRACK_NAME} - ${assetName}`;
}

/** Speech the music ducks under: main videos with their sound on, and every other audio clip. */
function speechRanges(tracks: SceneTracks, music: ReadonlySet<string>): TimeRange[] {
  const range = (e: { startTime: number; duration: number }) => ({
    start: e.startTime / TICKS_PER_SECOND,
    end: (e.startTime + e.duration) / TICKS_PER_SECOND,
  });
  const ranges: TimeRange[] = [];
  for (const element of tracks.main.elements) {
    if (element.type === 'video' && isSourceAudioEnabled(element)) ranges.push(range(element));
  }
  for (const track of tracks.audio) {
    for (const element of track.elements) if (!music.has(element.id)) ranges.push(range(element));
  }
  return ranges;
}

/**
 * Where the music's clips go, each `slice` seconds long from `start` until `target` seconds are
 * covered (the last one shorter; a piece of 1 ms or less is left out), or one clip without `loop`.
 * Refuses, before any clip is made, a loop that would take more than MAX_LOOPED_CLIPS clips.
 */
export function musicClips(start: number, target: number, slice: number, loop: boolean): Array<{ at: number; length: number }> {
  if (!(slice > EPSILON) || !(target > EPSILON)) return [];
  if (!loop) return [{ at: start, length: Math.min(target, slice) }];
  // The smallest count that leaves 1 ms or less uncovered.
  let count = Math.ceil((target - EPSILON) / slice);
  if (count > MAX_LOOPED_CLIPS) {
    throw new ZentuAiInputError(
      `applyBgm duration ${secondsText(target)} s over a music slice of ${secondsText(slice)} s (sourceEnd - sourceStart, else the music's length) ` +
        `would lay ${count} clips; at most ${MAX_LOOPED_CLIPS} may be laid in one call: give a longer slice, a shorter duration, or loop false`,
    );
  }
  if (target - (count - 1) * slice <= EPSILON) count -= 1;
  return Array.from({ length: count }, (_, i) => ({ at: start + i * slice, length: Math.min(slice, target - i * slice) }));
}

/** What the call asks of the music, read and checked at the door. */
export interface MusicRequest {
  start: number;
  /** `duration` when given. */
  requested: number | undefined;
  /** The timeline's length when the call began. */
  projectLength: number;
  loop: boolean;
  sourceStart: number;
  sourceEnd: number | undefined;
  volumeDb: number;
  fadeInSeconds: number;
  fadeOutSeconds: number;
}

/** The length to cover: `duration`, else the rest of the timeline, else the music's own length. */
const targetFor = (r: MusicRequest, assetLength: number) =>
  r.requested !== undefined ? Math.max(0, r.requested) : r.projectLength > r.start ? r.projectLength - r.start : assetLength;

/** One clip's length: the source range asked for, else the music after `sourceStart`, else the whole target. */
function sliceFor(r: MusicRequest, assetLength: number, target: number): number {
  const available = r.sourceEnd !== undefined ? r.sourceEnd - r.sourceStart : Math.max(0, assetLength - r.sourceStart);
  return available > 0 ? available : target;
}

/** The clips music of `assetLength` seconds (0: not known) takes; refuses a call that would lay none, or too many. */
function musicClipsFor(r: MusicRequest, assetLength: number): Array<{ at: number; length: number }> {
  const target = targetFor(r, assetLength);
  if (target <= 0) throw new ZentuAiInputError(BGM_ZERO_DURATION);
  const clips = musicClips(r.start, target, sliceFor(r, assetLength, target), r.loop);
  if (clips.length === 0) throw new ZentuAiInputError(BGM_NO_CLIP);
  return clips;
}

/**
 * The tracks with the music's clips laid on the first audio track (made when there is none), copies
 * of the same music under them taken away, faded and, on request, ducked. Refuses clips that would
 * stack too deep with what that track holds; changes nothing.
 */
function layMusic(before: SceneTracks, asset: MediaAsset, clips: ReadonlyArray<{ at: number; length: number }>, sameMusic: ReadonlySet<string>, r: MusicRequest, input: Record<string, unknown>) {
  const warnings: string[] = [];
  // The same music is never laid over itself: copies of it already under the new range (a rough
  // cut's stand-in sound track, an earlier call, another import of the same file) make way for the
  // new clips, fades and ducking.
  const end = r.start + clips.reduce((sum, c) => sum + c.length, 0);
  const replaced = withoutOverlappingCopies(before.audio, sameMusic, r.start, end);
  if (replaced.count > 0) warnings.push(BGM_REPLACED_WARNING);
  const audio: AudioTrack[] =
    replaced.tracks.length > 0 ? [...replaced.tracks] : [buildEmptyTrack({ id: generateUUID(), type: 'audio', name: BGM_TRACK_NAME }) as AudioTrack];
  // The music lies over what its track holds already: those clips count towards the stacking bound.
  checkStacking('applyBgm music', clips.map(({ at, length }) => ({ start: at, length })), MAX_STACKED_CLIPS, 'clips', elementSpans(audio[0].elements));
  let elements = clips.map(({ at, length }) => {
    const built = buildClipElement(asset, {
      timelineStart: at,
      sourceStart: r.sourceStart,
      sourceEnd: r.sourceStart + length,
      duration: length,
      volumeDb: r.volumeDb,
      muted: false,
    }) as AudioElement;
    return applyFadeAutomation({ ...built, name: bgmElementName(asset.name ?? '') }, r.volumeDb, r.fadeInSeconds, r.fadeOutSeconds);
  });
  const first = audio[0];
  audio[0] = { ...first, name: first.name === '' ? BGM_TRACK_NAME : first.name, elements: [...first.elements, ...elements] };
  let working: SceneTracks = { ...before, audio };

  let duckingApplied = false;
  if (input.ducking === true) {
    const level = clampGain(input.duckingVolumeDb, -24, -24, 0);
    const music = new Set(elements.map((e) => e.id));
    const speech = speechRanges(working, music);
    elements = elements.map((element) => {
      const keys = duckedVolumeKeys(element, speech, level);
      if (!keys) return element;
      duckingApplied = true;
      return withChannel(element, 'volume', keys);
    });
    const byId = new Map(elements.map((e) => [e.id, e]));
    const track = working.audio[0];
    working = {
      ...working,
      audio: [{ ...track, elements: track.elements.map((e) => byId.get(e.id) ?? e) }, ...working.audio.slice(1)],
    };
    if (!duckingApplied) warnings.push(BGM_NOTHING_DUCKED_WARNING);
  }
  return { after: sortTracks(working), elements, duckingApplied, warnings };
}

/**
 * An applyBgm input read and checked: its times, gains, source order and fades; `projectLength` is
 * the timeline's length in seconds as the call runs (undefined: not read, as before the gate). When
 * the input alone tells the length to cover and the slice, the clips are counted too (a call that
 * would lay none, or too many, is refused before anything is read).
 */
export function readBgmInput(args: unknown, projectLength?: number): { input: Record<string, unknown>; request: MusicRequest } {
  const input = argumentsRecord('applyBgm', args);
  for (const key of CLIP_TIME_KEYS) checkTimelineSeconds(key, input[key]);
  for (const key of ['volumeDb', 'duckingVolumeDb'] as const) checkGainDb(key, input[key], 'keep');
  checkSourceOrder('', input);
  const request: MusicRequest = {
    start: Math.max(0, finiteNumber(input.timelineStart) ?? finiteNumber(input.start) ?? 0),
    requested: finiteNumber(input.duration),
    projectLength: Math.max(0, projectLength ?? 0),
    loop: input.loop !== false,
    sourceStart: Math.max(0, finiteNumber(input.sourceStart) ?? 0),
    sourceEnd: finiteNumber(input.sourceEnd),
    volumeDb: clampGain(input.volumeDb, -18, -60, 12),
    fadeInSeconds: checkFadeSeconds('fadeInSeconds', input.fadeInSeconds) ?? 1,
    fadeOutSeconds: checkFadeSeconds('fadeOutSeconds', input.fadeOutSeconds) ?? 1,
  };
  const covers = request.requested !== undefined || (projectLength !== undefined && request.projectLength > request.start);
  if (request.sourceEnd !== undefined && covers) musicClipsFor(request, 0);
  return { input, request };
}

const notAudioText = (type: string) => `BGM 必须是音频素材，当前素材类型是 ${type}。`;

/**
 * The refusals of an applyBgm call naming music the project holds (`mediaId`) that need nothing but
 * that music and the input, as `readBgmInput` read it: music that is no sound, a `sourceStart` at
 * or past its end, and, when `duration` gives the length to cover, a call that would lay no clip or
 * too many. A medium's kind and length never change, so these hold whatever happens meanwhile.
 */
export function checkMusicOfProject(input: Record<string, unknown>, request: MusicRequest, assetOf: (id: string) => MediaAsset | undefined): void {
  const mediaId = presentString(input.mediaId);
  const asset = mediaId === undefined ? undefined : assetOf(mediaId);
  if (!asset) return;
  if (asset.type !== 'audio') throw new ZentuAiInputError(notAudioText(asset.type));
  checkSourceStart('', input, knownMediaLength(asset), mediaLabel(asset));
  if (request.requested !== undefined) musicClipsFor(request, knownMediaLength(asset) ?? 0);
}

/**
 * Every refusal is made before the project changes: what the input alone tells before the music is
 * read, the rest once it is known, and music read for import is let go (its stored bytes deleted)
 * when the call is refused.
 */
export async function applyBgm(editor: EditorCore, args: unknown, deps: ImportMediaDeps, call: AgentCall = AgentCall.arriving(editor, 'applyBgm', args)): Promise<ZentuAiBgmResult> {
  // Bound to the project open as the call arrived: every later step lands there or nowhere.
  const { input, request } = readBgmInput(args, editor.timeline.getTotalDuration() / TICKS_PER_SECOND);

  const { asset, pending } = await findOrReadAsset(editor, input, { ...deps, signal: deps.signal ?? call.signal ?? undefined });
  let clips: Array<{ at: number; length: number }>;
  const warnings: string[] = [];
  let sameMusic: Set<string>;
  try {
    if (!asset) throw new ZentuAiInputError(BGM_NO_ASSET);
    if (asset.type !== 'audio') throw new ZentuAiInputError(notAudioText(asset.type));
    const assetLength = knownMediaLength(asset) ?? 0;
    checkSourceStart('', input, knownMediaLength(asset), mediaLabel(asset));
    clips = musicClipsFor(request, assetLength);
    if (assetLength <= 0) warnings.push(BGM_UNKNOWN_LENGTH_WARNING);
    if (!request.loop && clips[0].length < targetFor(request, assetLength) - EPSILON) warnings.push(BGM_SHORT_WARNING);
    sameMusic = await sameMusicIds(editor, asset);
    // Laid once here only to be refused while nothing has changed; laid for real below. A project
    // left meanwhile is not laid in: the turn below refuses the call.
    const scene = call.isOpen() ? editor.scenes.getActiveSceneOrNull() : null;
    if (scene) layMusic(scene.tracks, asset, clips, sameMusic, request, input);
  } catch (error) {
    await pending?.discard();
    throw error;
  }

  // The music (added with its clips when it was imported) is laid once nothing of the person's is
  // under way in the project it was asked for, and answered once stored; when storing fails, the
  // music, its clips and what was stored of it are taken back.
  const laid = await call.commitWhole(
    'the music and its clips',
    () => {
      pending?.add();
      const before = editor.scenes.getActiveScene().tracks;
      const next = layMusic(before, asset, clips, sameMusic, request, input);
      // The music keeps out of room the person's edits took since the call arrived (room.ts).
      checkRoom(call.groundTracks(), before, next.after, () => asset.name);
      editor.command.execute({ command: new TracksSnapshotCommand({ before, after: next.after }), ripple: false });
      return next;
    },
    { pending },
  );
  return {
    insertedCount: laid.elements.length,
    mediaId: asset.id,
    trackId: laid.after.audio[0].id,
    elementIds: laid.elements.map((e) => e.id),
    volumeDb: request.volumeDb,
    fadeInSeconds: request.fadeInSeconds,
    fadeOutSeconds: request.fadeOutSeconds,
    duckingApplied: laid.duckingApplied,
    warnings: [...warnings, ...laid.warnings],
    project: buildProjectSnapshot(editor),
  };
}
