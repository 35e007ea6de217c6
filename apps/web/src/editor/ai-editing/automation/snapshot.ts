import type { EditorCore } from '@/editor/core/editor-core';
import type { TProjectMetadata } from '@/model/project/types';
import type { TimelineElement, TimelineTrack } from '@/model/timeline/types';
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import type {
  ZentuAiAsset,
  ZentuAiElementSnapshot,
  ZentuAiProjectSnapshot,
  ZentuAiProjectSummary,
  ZentuAiSnapshotMedia,
} from './types';

export function ticksToSeconds(ticks: number): number {
  return ticks / TICKS_PER_SECOND;
}

function isoTime(value: unknown): string {
  const date = value instanceof Date ? value : new Date(value as string);
  return Number.isFinite(date.getTime()) ? date.toISOString() : new Date(0).toISOString();
}

export function summarizeMetadata(metadata: TProjectMetadata, activeId: string | null): ZentuAiProjectSummary {
  return {
    id: metadata.id,
    name: metadata.name,
    durationSeconds: ticksToSeconds(metadata.duration ?? 0),
    createdAt: isoTime(metadata.createdAt),
    updatedAt: isoTime(metadata.updatedAt),
    isCurrent: metadata.id === activeId,
  };
}

/** The active project's summary; fails "No active project". */
export function currentProjectSummary(editor: EditorCore): ZentuAiProjectSummary {
  const project = editor.project.getActive();
  return summarizeMetadata(project.metadata, project.metadata.id);
}

function mediaRecord(asset: ZentuAiAsset): ZentuAiSnapshotMedia {
  const size = asset.file?.size ?? 0;
  const part = (value: number | undefined) => (value === undefined ? '' : String(value));
  const record: ZentuAiSnapshotMedia = {
    id: asset.id,
    name: asset.name ?? '',
    type: asset.type,
    sizeBytes: size,
    sourceType: 'stored',
    fingerprint: [
      asset.name ?? '',
      asset.type,
      size,
      asset.file?.lastModified ?? 0,
      part(asset.duration),
      part(asset.width),
      part(asset.height),
    ].join(':'),
  };
  if (asset.duration !== undefined) record.durationSeconds = asset.duration;
  if (asset.width !== undefined) record.width = asset.width;
  if (asset.height !== undefined) record.height = asset.height;
  if (asset.hasAudio !== undefined) record.hasAudio = asset.hasAudio;
  if (asset.source) record.source = asset.source;
  if (asset.cloudUpload) record.cloudUpload = asset.cloudUpload;
  // Keep the declared member order: fingerprint and cloud upload last.
  const { fingerprint, cloudUpload, ...rest } = record;
  return { ...rest, fingerprint, ...(cloudUpload ? { cloudUpload } : {}) };
}

export function elementSnapshot(track: TimelineTrack, element: TimelineElement): ZentuAiElementSnapshot {
  const mediaId = 'mediaId' in element && typeof element.mediaId === 'string' ? element.mediaId : undefined;
  const snap: ZentuAiElementSnapshot = {
    trackId: track.id,
    trackName: track.name,
    elementId: element.id,
    type: element.type,
    name: element.name,
    ...(mediaId !== undefined ? { mediaId } : {}),
    startSeconds: ticksToSeconds(element.startTime),
    durationSeconds: ticksToSeconds(element.duration),
    sourceStartSeconds: ticksToSeconds(element.trimStart),
  };
  if (element.sourceDuration !== undefined) snap.sourceEndSeconds = ticksToSeconds(element.sourceDuration - element.trimEnd);
  const params = element.params as Record<string, unknown>;
  if (element.type === 'video') snap.sourceAudioEnabled = element.isSourceAudioEnabled !== false;
  if (element.type === 'video' || element.type === 'audio') {
    snap.muted = params.muted === true;
    snap.volumeDb = typeof params.volume === 'number' ? params.volume : 0;
  }
  if (element.type === 'text') {
    snap.text = typeof params.content === 'string' ? params.content : '';
    if (typeof params.strokeColor === 'string') snap.strokeColor = params.strokeColor;
    if (typeof params.strokeWidth === 'number') snap.strokeWidth = params.strokeWidth;
  }
  return snap;
}

function trackElements(tracks: ReadonlyArray<TimelineTrack>): ZentuAiElementSnapshot[] {
  return tracks.flatMap((track) => (track.elements as ReadonlyArray<TimelineElement>).map((el) => elementSnapshot(track, el)));
}

/** The active project, its media and its timeline in seconds; fails "No active project". */
export function buildProjectSnapshot(editor: EditorCore): ZentuAiProjectSnapshot {
  const project = editor.project.getActive();
  const scene = editor.scenes.getActiveSceneOrNull();
  const tracks = scene?.tracks;
  return {
    project: {
      id: project.metadata.id,
      name: project.metadata.name,
      canvasSize: { width: project.settings.canvasSize.width, height: project.settings.canvasSize.height },
      durationSeconds: ticksToSeconds(editor.timeline.getTotalDuration()),
    },
    media: (editor.media.getAssets() as ReadonlyArray<ZentuAiAsset>).map(mediaRecord),
    timeline: {
      main: tracks ? trackElements([tracks.main]) : [],
      audio: tracks ? trackElements(tracks.audio) : [],
      overlay: tracks ? trackElements(tracks.overlay) : [],
    },
  };
}
