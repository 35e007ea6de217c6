import type { MediaAsset } from '@/model/timeline/types';

export type ZentuAiBridgeStatus =
  | 'loading'
  | 'waiting_tauri'
  | 'ensuring_project'
  | 'registering'
  | 'ready'
  | 'failed'
  | 'disposed';

export interface ZentuAiProjectSummary {
  id: string;
  name: string;
  durationSeconds: number;
  createdAt: string;
  updatedAt: string;
  isCurrent: boolean;
}

export type ZentuAiProjectEvent = 'ready' | 'projectChanged' | 'projectLoaded';

export interface ZentuAiProjectEventPayload {
  type: ZentuAiProjectEvent;
  project: ZentuAiProjectSummary;
}

export type ZentuAiMediaSourceType = 'file' | 'blob' | 'base64' | 'url' | 'localPath' | 'tauriPath';

/**
 * The file a path import read, as the shell found it when the read began: its size in bytes and
 * when it was last modified (milliseconds since the epoch). A source recorded without them (by
 * an earlier build) tells nothing of the file it was read from.
 */
export interface ZentuAiSourceFacts {
  size: number;
  modifiedMs: number;
}

export type ZentuAiMediaSource =
  | ({ type: 'tauriPath'; path: string } & Partial<ZentuAiSourceFacts>)
  | { type: 'localPath'; path: string }
  | { type: 'url'; url: string }
  | { type: 'base64' }
  | { type: 'blob' }
  | { type: 'file' };

export interface ZentuAiCloudUpload {
  provider?: string;
  status?: string;
  url?: string;
  path?: string;
  attId?: number;
  uploadedAt?: string;
}

/** A media asset as the bridge reads it: the model's fields plus where an agent import came from. */
export type ZentuAiAsset = MediaAsset & {
  readonly source?: ZentuAiMediaSource;
  readonly cloudUpload?: ZentuAiCloudUpload;
};

export interface ZentuAiSnapshotMedia {
  id: string;
  name: string;
  type: 'video' | 'image' | 'audio';
  durationSeconds?: number;
  width?: number;
  height?: number;
  hasAudio?: boolean;
  sizeBytes: number;
  sourceType: 'stored';
  source?: ZentuAiMediaSource;
  fingerprint: string;
  cloudUpload?: ZentuAiCloudUpload;
}

export interface ZentuAiElementSnapshot {
  trackId: string;
  trackName?: string;
  elementId: string;
  type: string;
  name: string;
  mediaId?: string;
  startSeconds: number;
  durationSeconds: number;
  sourceStartSeconds: number;
  sourceEndSeconds?: number;
  sourceAudioEnabled?: boolean;
  muted?: boolean;
  volumeDb?: number;
  text?: string;
  strokeColor?: string;
  strokeWidth?: number;
}

export interface ZentuAiProjectSnapshot {
  project: {
    id: string;
    name: string;
    canvasSize: { width: number; height: number };
    durationSeconds: number;
  };
  media: ZentuAiSnapshotMedia[];
  timeline: {
    main: ZentuAiElementSnapshot[];
    audio: ZentuAiElementSnapshot[];
    overlay: ZentuAiElementSnapshot[];
  };
}

export interface ZentuAiValidationResult {
  durationSeconds: number;
  mainTrackCount: number;
  audioTrackCount: number;
  subtitleCount: number;
  allVideoSourceAudioMuted: boolean;
  videoSourceAudioEnabledCount: number;
  audibleVideoSourceAudioEnabledCount: number;
  audibleAudioCoverageRatio: number;
  subtitleCoverageRatio: number;
  visualCoverageRatio: number;
  longestVisualGapSeconds: number;
  longestSubtitleGapSeconds: number;
  brollSourceAudioEnabledCount: number;
  standaloneAudioClipCount: number;
  bgmClipCount: number;
  loudBgmClipCount: number;
  possibleBgmVoiceConflictCount: number;
  missingMedia: string[];
  warnings: string[];
}

export interface ZentuAiMediaInput {
  id?: string;
  name: string;
  type?: 'video' | 'image' | 'audio';
  file?: File;
  blob?: Blob;
  base64?: string;
  url?: string;
  localPath?: string;
  localMediaToken?: string;
  tauriPath?: string;
  mimeType?: string;
}

export type ZentuAiImportStage = 'fetching' | 'processing' | 'registered' | 'failed';

export interface ZentuAiImportProgress {
  itemId?: string;
  name: string;
  index: number;
  total: number;
  stage: ZentuAiImportStage;
  progress: number;
  bytesLoaded?: number;
  bytesTotal?: number;
  mediaId?: string;
  error?: string;
}

export interface ZentuAiImportMediaOptions {
  onProgress?: (progress: ZentuAiImportProgress) => void;
  signal?: AbortSignal;
}

export type ZentuAiImportErrorCode =
  | 'aborted'
  | 'local_path_not_supported_in_browser'
  | 'fetch_401'
  | 'fetch_403'
  | 'fetch_404'
  | 'fetch_failed'
  | 'unsupported_codec'
  | 'unsupported_media'
  | 'quota_exceeded'
  | 'desktop_bridge_not_available'
  | 'import_failed'
  | 'processing_timeout'
  | 'missing_media_source'
  | 'file_not_found';

export interface ZentuAiImportedAsset {
  id: string;
  externalId?: string;
  name: string;
  type: string;
  durationSeconds?: number;
  width?: number;
  height?: number;
  hasAudio?: boolean;
  sizeBytes: number;
  sourceType: 'file';
  source?: ZentuAiMediaSource;
}

export interface ZentuAiImportedItem {
  tempId?: string;
  mediaId: string;
  name: string;
  type: string;
  durationSeconds?: number;
  width?: number;
  height?: number;
  hasAudio?: boolean;
  sizeBytes: number;
  sourceType: ZentuAiMediaSourceType;
  source?: ZentuAiMediaSource;
}

export interface ZentuAiImportFailure {
  tempId?: string;
  name: string;
  reason: string;
  code: ZentuAiImportErrorCode;
}

export interface ZentuAiImportMediaResult {
  assets: ZentuAiImportedAsset[];
  idMap: Record<string, string>;
  imported: ZentuAiImportedItem[];
  failed: ZentuAiImportFailure[];
}

export interface ZentuAiPlayerState {
  isPlaying: boolean;
  isMuted: boolean;
  volume: number;
  isScrubbing: boolean;
  currentTime: number;
  currentTimeSeconds: number;
  totalDurationSeconds: number;
}

export interface ZentuAiTimelineClip {
  mediaId: string;
  sourceStart?: number;
  sourceEnd?: number;
  timelineStart?: number;
  start?: number;
  duration?: number;
  volumeDb?: number;
  volume?: number;
  muted?: boolean;
  mutedSourceAudio?: boolean;
  sourceAudioEnabled?: boolean;
}

export interface ZentuAiApplyTimelineInput {
  canvasSize?: { width: number; height: number };
  timeline?: { main?: ZentuAiTimelineClip[]; audio?: ZentuAiTimelineClip[] };
  clearTimeline?: boolean;
  muteAllVideoSourceAudio?: boolean;
}

/** Why a clip of applyTimeline was not placed. */
export type ZentuAiClipSkipReason = 'media_not_found' | 'audio_media_on_main_track' | 'not_audio_media_on_audio_track';

export interface ZentuAiSkippedClip {
  track: 'main' | 'audio';
  /** The clip's place in its list. */
  index: number;
  mediaId: string;
  reason: ZentuAiClipSkipReason;
}

export interface ZentuAiApplyTimelineResult {
  insertedMainCount: number;
  insertedAudioCount: number;
  /** The media ids of the clips not placed, each once (missing media, or media of the wrong kind for the track). */
  missingMediaIds: string[];
  /** Each clip not placed, with the reason. */
  skippedClips: ZentuAiSkippedClip[];
}

export interface ZentuAiCaptionInput {
  text: string;
  startTime?: number;
  start?: number;
  duration: number;
  style?: Record<string, unknown>;
  role?: string;
  source?: string;
  isSpeech?: boolean;
}

export interface ZentuAiApplyProjectInput extends ZentuAiApplyTimelineInput {
  projectId?: string;
  media?: ZentuAiMediaInput[];
  captions?: ZentuAiCaptionInput[];
  srtText?: string;
  srtFileName?: string;
  subtitleStyle?: Record<string, unknown>;
}

export interface ZentuAiApplyProjectResult {
  media: ZentuAiImportMediaResult;
  timeline: ZentuAiApplyTimelineResult;
  captionTrackId: string | null;
  project: ZentuAiProjectSnapshot;
}

export interface ZentuAiBgmInput {
  mediaId?: string;
  name?: string;
  url?: string;
  tauriPath?: string;
  localPath?: string;
  base64?: string;
  mimeType?: string;
  start?: number;
  timelineStart?: number;
  duration?: number;
  sourceStart?: number;
  sourceEnd?: number;
  volumeDb?: number;
  loop?: boolean;
  fadeInSeconds?: number;
  fadeOutSeconds?: number;
  ducking?: boolean;
  duckingVolumeDb?: number;
}

export interface ZentuAiBgmResult {
  insertedCount: number;
  mediaId: string;
  trackId: string;
  elementIds: string[];
  volumeDb: number;
  fadeInSeconds: number;
  fadeOutSeconds: number;
  duckingApplied: boolean;
  warnings: string[];
  project: ZentuAiProjectSnapshot;
}

export interface ZentuAiAudioMixUpdate {
  elementId?: string;
  elementIds?: string[];
  mediaId?: string;
  track?: 'main' | 'audio' | 'all';
  volumeDb?: number;
  muted?: boolean;
  sourceAudioEnabled?: boolean;
  fadeInSeconds?: number;
  fadeOutSeconds?: number;
}

export interface ZentuAiAudioMixInput {
  updates?: ZentuAiAudioMixUpdate[];
}

export interface ZentuAiAudioMixSkip {
  updateIndex: number;
  elementId?: string;
  mediaId?: string;
  reason: 'no_matching_audio_or_video_element' | 'no_supported_audio_change' | 'targets_unchanged';
}

export interface ZentuAiAudioMixResult {
  updatedCount: number;
  updatedElementIds: string[];
  skipped: ZentuAiAudioMixSkip[];
  project: ZentuAiProjectSnapshot;
}

export interface ZentuAiTransitionPair {
  fromElementId: string;
  toElementId: string;
  durationSeconds?: number;
}

export interface ZentuAiTransitionInput {
  type?: 'crossfade';
  durationSeconds?: number;
  applyTo?: 'all' | 'selection';
  pairs?: ZentuAiTransitionPair[];
}

export interface ZentuAiTransitionSkip {
  fromElementId?: string;
  toElementId?: string;
  reason: string;
}

export interface ZentuAiTransitionResult {
  type: 'crossfade';
  requestedDurationSeconds: number;
  appliedCount: number;
  updatedElementIds: string[];
  skipped: ZentuAiTransitionSkip[];
  project: ZentuAiProjectSnapshot;
}

export interface ZentuAiAuthorizedRoot {
  path: string;
}

export interface ZentuAiDesktopInfo {
  platform: string;
  version: string;
}

export interface ZentuAiMediaEntry {
  id: string;
  path: string;
  name: string;
  extension: string;
  type: 'video' | 'audio' | 'image' | 'subtitle';
  size: number;
}

export interface ZentuAiMediaFolderListing {
  root: string;
  entries: ZentuAiMediaEntry[];
  [key: string]: unknown;
}

export interface ZentuAiDesktopMediaFilePayload {
  path: string;
  name: string;
  mimeType?: string;
  mime_type?: string;
  size: number;
  /** When the file was last modified, in milliseconds since the epoch (the desktop's page command answers it). */
  modified_ms?: number;
  base64: string;
}
