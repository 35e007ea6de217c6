// Applies an editing plan to the active scene: media clips, cut-aways and captions, all as one undo
// step through the editor's commands. A plan that would place nothing runs no command at all.
import { BatchCommand, type Command } from '@/editor/commands/command';
import { commandView } from '@/editor/commands/command-editor';
import { InsertElementCommand } from '@/editor/commands/timeline/element-commands';
import { AddTrackCommand } from '@/editor/commands/timeline/track-commands';
import { TracksSnapshotCommand } from '@/editor/commands/tracks-snapshot';
import type { EditorCore } from '@/editor/core/editor-core';
import { buildElementFromMedia, buildEmptyTrack, buildTextElement } from '@/model/timeline/builders';
import type { CreateTimelineElement, MediaAsset, SceneTracks, VideoTrack } from '@/model/timeline/types';
import { generateUUID } from '@/base/utils/uuid';
import { isBlankText } from '@/base/utils/blank-text';
import { mediaTimeFromSeconds } from '@/base/wasm/media-time';
import type { AiEditingPlan, AiEditingPlanSegment } from '../jobs/schemas';
import type { AiEditingAssetSummary } from '../jobs/types';
import { formatCaptionSourceIssue, sanitizePlanCaptionSources } from '../review/caption-source';

export interface ApplyAiEditingPlanResult {
  insertedMediaCount: number;
  insertedCaptionCount: number;
  missingAssetNames: string[];
  skippedSegmentCount: number;
  skippedCaptionCount: number;
  captionSourceIssues: string[];
}

const ticks = (seconds: number) => mediaTimeFromSeconds({ seconds });
const normalizeName = (name: string) => name.trim().toLowerCase();
/** Loose form for containment: lower-cased, without spaces, punctuation, symbols and the extension. */
const looseName = (name: string) => normalizeName(name).replace(/\.[a-z0-9]{2,5}$/, '').replace(/[\s\p{P}\p{S}]/gu, '');

export function matchPlanAsset(segment: Pick<AiEditingPlanSegment, 'assetId' | 'assetName'>, assets: ReadonlyArray<MediaAsset>): MediaAsset | undefined {
  if (segment.assetId) {
    const byId = assets.find((a) => a.id === segment.assetId);
    if (byId) return byId;
  }
  if (!segment.assetName || segment.assetName.trim() === '') return undefined;
  const target = normalizeName(segment.assetName);
  const exact = assets.find((a) => normalizeName(a.name ?? '') === target);
  if (exact) return exact;
  const loose = looseName(segment.assetName);
  if (loose === '') return undefined;
  return assets.find((a) => looseName(a.name ?? '').includes(loose));
}

export interface SourceRange {
  in: number;
  out: number;
  length: number;
}

/** The part of the asset a segment of length D uses. */
export function planSourceRange(asset: MediaAsset, segment: AiEditingPlanSegment, D: number): SourceRange {
  if (asset.type === 'image') return { in: 0, out: D, length: D };
  const A = Math.max(0, asset.duration ?? D);
  const start = Math.min(Math.max(0, segment.sourceInSeconds ?? 0), Math.max(0, A - 0.2));
  const requestedOut = segment.sourceOutSeconds !== undefined ? Math.max(start, segment.sourceOutSeconds) : start + D;
  const out = Math.min(A > 0 ? A : requestedOut, Math.max(start + 0.2, requestedOut));
  return { in: start, out, length: Math.max(0.2, out - start) };
}

function placeholderAudioBuffer(): AudioBuffer | undefined {
  if (typeof AudioBuffer === 'undefined') return undefined;
  try {
    return new AudioBuffer({ length: 1, sampleRate: 44100, numberOfChannels: 1 });
  } catch {
    return undefined;
  }
}

function buildMediaElement(asset: MediaAsset, segment: AiEditingPlanSegment, range: SourceRange, elementLength: number, start: number): CreateTimelineElement {
  const base = buildElementFromMedia({
    mediaId: asset.id,
    mediaType: asset.type,
    name: asset.name ?? '',
    duration: ticks(elementLength),
    startTime: start,
    ...(asset.type === 'audio' ? { buffer: placeholderAudioBuffer() } : {}),
  });
  if (base.type !== 'video' && base.type !== 'audio') return base;
  const broll = segment.trackRole === 'broll';
  const params = { ...base.params } as Record<string, unknown>;
  if (segment.volumeDb !== undefined) params.volume = segment.volumeDb;
  if (broll) params.muted = true;
  const L = Math.max(range.out, asset.duration ?? range.length);
  const element: Record<string, unknown> = {
    ...base,
    params,
    trimStart: ticks(range.in),
    trimEnd: ticks(Math.max(0, L - range.out)),
    sourceDuration: L > 0 ? ticks(L) : base.sourceDuration,
  };
  if (base.type === 'video') element.isSourceAudioEnabled = segment.sourceAudioEnabled ?? !broll;
  return element as unknown as CreateTimelineElement;
}

export interface ApplyAiEditingPlanArgs {
  editor: EditorCore;
  plan: AiEditingPlan;
  assets: ReadonlyArray<MediaAsset>;
  assetSummaries?: ReadonlyArray<AiEditingAssetSummary>;
  confirmedScript?: string;
  replaceTimeline?: boolean;
  /**
   * Asked before anything is written, with the tracks now and the tracks the cut would leave; it
   * throws to refuse the cut (the room rule of an agent's call, automation/room.ts).
   */
  checkPlaced?: (before: SceneTracks, after: SceneTracks) => void;
  /** Runs once the cut is accepted, just before it is written (the workflow's vertical canvas). */
  beforeWrite?: () => void;
}

export function applyAiEditingPlanToTimeline({
  editor,
  plan: given,
  assets,
  assetSummaries,
  confirmedScript,
  replaceTimeline = false,
  checkPlaced,
  beforeWrite,
}: ApplyAiEditingPlanArgs): ApplyAiEditingPlanResult {
  let plan = given;
  const result: ApplyAiEditingPlanResult = {
    insertedMediaCount: 0,
    insertedCaptionCount: 0,
    missingAssetNames: [],
    skippedSegmentCount: 0,
    skippedCaptionCount: 0,
    captionSourceIssues: [],
  };
  if (assetSummaries) {
    const screened = sanitizePlanCaptionSources({ plan, assetSummaries, confirmedScript });
    plan = screened.plan;
    result.skippedCaptionCount = screened.issues.length;
    result.captionSourceIssues = screened.issues.map((issue) => formatCaptionSourceIssue({ issue }));
  }

  const hasBroll = plan.timeline.some((s) => s.trackRole === 'broll');
  const hasCaptions = plan.timeline.some((s) => !isBlankText(s.caption ?? ''));
  const brollTrack = hasBroll ? new AddTrackCommand('video', 0) : null;
  const captionTrack = hasCaptions ? new AddTrackCommand('text', 0) : null;

  // Main-line and sound clips are placed before the new cut-away and caption tracks exist, so that
  // automatic placement cannot put a main clip on the empty cut-away track.
  const mainInserts: Command[] = [];
  const overlayInserts: Command[] = [];
  plan.timeline.forEach((segment, i) => {
    const length = Math.max(0, segment.endSeconds - segment.startSeconds);
    if (!(length > 0)) {
      result.skippedSegmentCount += 1;
      return;
    }
    const start = ticks(Math.max(0, segment.startSeconds));
    const asset = matchPlanAsset(segment, assets);
    let elementLength = length;
    if (asset) {
      const range = planSourceRange(asset, segment, length);
      elementLength = asset.type === 'image' ? length : range.length;
      const element = buildMediaElement(asset, segment, range, elementLength, start);
      const placement =
        segment.trackRole === 'broll' && brollTrack
          ? ({ mode: 'explicit', trackId: brollTrack.getTrackId() } as const)
          : ({ mode: 'auto', trackType: asset.type === 'audio' ? 'audio' : 'video' } as const);
      (placement.mode === 'explicit' ? overlayInserts : mainInserts).push(new InsertElementCommand({ element, placement }));
      result.insertedMediaCount += 1;
    } else if (segment.assetName || segment.assetId) {
      const name = segment.assetName || segment.assetId || 'unknown';
      if (!result.missingAssetNames.includes(name)) result.missingAssetNames.push(name);
    }
    if (!isBlankText(segment.caption ?? '') && captionTrack) {
      const text = buildTextElement({
        raw: {
          name: `AI Caption ${i + 1}`,
          duration: ticks(elementLength),
          params: { content: segment.caption ?? '', fontSize: 5, fontWeight: 'bold', textAlign: 'center', 'transform.positionY': 260 },
        },
        startTime: start,
      });
      overlayInserts.push(new InsertElementCommand({ element: text as CreateTimelineElement, placement: { mode: 'explicit', trackId: captionTrack.getTrackId() } }));
      result.insertedCaptionCount += 1;
    }
  });

  // Nothing to place: the timeline stays as it is, even when a replacement was asked for.
  if (mainInserts.length === 0 && overlayInserts.length === 0) {
    beforeWrite?.();
    return result;
  }

  const commands: Command[] = [];
  if (replaceTimeline) {
    const before: SceneTracks = editor.scenes.getActiveScene().tracks;
    const main = buildEmptyTrack({ id: generateUUID(), type: 'video', name: before.main.name }) as VideoTrack;
    commands.push(new TracksSnapshotCommand({ before, after: { overlay: [], main, audio: [] } }));
  }
  commands.push(...mainInserts);
  if (brollTrack) commands.push(brollTrack);
  if (captionTrack) commands.push(captionTrack);
  commands.push(...overlayInserts);
  const cut = new BatchCommand(commands);
  if (checkPlaced) {
    // A command returns its change without writing it: the cut's tracks are worked out here first.
    const before = editor.scenes.getActiveScene().tracks;
    const after = cut.execute(commandView(editor))?.tracks;
    if (after) checkPlaced(before, after);
  }
  beforeWrite?.();
  editor.command.execute({ command: cut, ripple: false });
  return result;
}
