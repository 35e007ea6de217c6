import type { ElementAnimations } from '@/model/animation/types';
import type { ParamValues } from '@/model/params/types';
import type { MediaTime } from '@/base/wasm/media-time';

export type MediaType = 'video' | 'audio' | 'image';

/** The media asset fields the model reads (the full record belongs to the media layer). */
export interface MediaAsset {
  readonly id: string;
  readonly name?: string;
  readonly type: MediaType;
  readonly width?: number;
  readonly height?: number;
  readonly fps?: number;
  readonly hasAudio?: boolean;
  readonly duration?: number;
  readonly file?: File;
  readonly url?: string;
  readonly thumbnailUrl?: string;
  /** The outcome of the cloud upload that follows an import of a picture or a video. */
  readonly cloudUpload?: MediaCloudUpload;
}

export type MediaCloudUpload =
  | { readonly provider: 'morvi'; readonly status: 'uploaded'; readonly url?: string; readonly path?: string; readonly attId?: number; readonly uploadedAt: string }
  | { readonly provider: 'morvi'; readonly status: 'failed'; readonly error: string };

export interface RetimeConfig {
  readonly rate: number;
  readonly maintainPitch?: boolean;
}

export interface Effect {
  readonly id: string;
  readonly type: string;
  readonly params: ParamValues;
  readonly enabled: boolean;
}

export interface Mask {
  readonly id: string;
  readonly type: string;
  readonly params: Readonly<Record<string, unknown>>;
}

interface BaseElement {
  readonly id: string;
  readonly name: string;
  readonly startTime: MediaTime;
  readonly duration: MediaTime;
  readonly trimStart: MediaTime;
  readonly trimEnd: MediaTime;
  readonly sourceDuration?: MediaTime;
  readonly animations?: ElementAnimations;
  readonly params: ParamValues;
}

export interface VideoElement extends BaseElement {
  readonly type: 'video';
  readonly mediaId: string;
  readonly isSourceAudioEnabled?: boolean;
  readonly hidden?: boolean;
  readonly retime?: RetimeConfig;
  readonly effects?: ReadonlyArray<Effect>;
  readonly masks?: ReadonlyArray<Mask>;
}
export interface ImageElement extends BaseElement {
  readonly type: 'image';
  readonly mediaId: string;
  readonly hidden?: boolean;
  readonly effects?: ReadonlyArray<Effect>;
  readonly masks?: ReadonlyArray<Mask>;
}
export interface TextElement extends BaseElement {
  readonly type: 'text';
  readonly hidden?: boolean;
  readonly effects?: ReadonlyArray<Effect>;
}
export interface StickerElement extends BaseElement {
  readonly type: 'sticker';
  readonly stickerId: string;
  readonly intrinsicWidth?: number;
  readonly intrinsicHeight?: number;
  readonly hidden?: boolean;
  readonly effects?: ReadonlyArray<Effect>;
}
export interface GraphicElement extends BaseElement {
  readonly type: 'graphic';
  readonly definitionId: string;
  readonly hidden?: boolean;
  readonly effects?: ReadonlyArray<Effect>;
  readonly masks?: ReadonlyArray<Mask>;
}
export interface EffectElement extends BaseElement {
  readonly type: 'effect';
  readonly effectType: string;
}
interface BaseAudioElement extends BaseElement {
  readonly type: 'audio';
  readonly retime?: RetimeConfig;
  /** Decoded audio, kept in memory only and never stored. */
  readonly buffer?: AudioBuffer;
}
export interface UploadAudioElement extends BaseAudioElement {
  readonly sourceType: 'upload';
  readonly mediaId: string;
}
export interface LibraryAudioElement extends BaseAudioElement {
  readonly sourceType: 'library';
  readonly sourceUrl: string;
}
export type AudioElement = UploadAudioElement | LibraryAudioElement;

export type TimelineElement =
  | VideoElement
  | ImageElement
  | TextElement
  | StickerElement
  | GraphicElement
  | EffectElement
  | AudioElement;
export type ElementType = TimelineElement['type'];

/** An element as builders produce it: the inserting command assigns the id. */
export type DistributiveOmit<T, K extends PropertyKey> = T extends unknown ? Omit<T, K> : never;
export type CreateTimelineElement = DistributiveOmit<TimelineElement, 'id'>;

export interface VideoTrack {
  readonly id: string;
  readonly name: string;
  readonly type: 'video';
  readonly elements: ReadonlyArray<VideoElement | ImageElement>;
  readonly muted: boolean;
  readonly hidden: boolean;
}
export interface TextTrack {
  readonly id: string;
  readonly name: string;
  readonly type: 'text';
  readonly elements: ReadonlyArray<TextElement>;
  readonly hidden: boolean;
}
export interface AudioTrack {
  readonly id: string;
  readonly name: string;
  readonly type: 'audio';
  readonly elements: ReadonlyArray<AudioElement>;
  readonly muted: boolean;
}
export interface GraphicTrack {
  readonly id: string;
  readonly name: string;
  readonly type: 'graphic';
  readonly elements: ReadonlyArray<StickerElement | GraphicElement>;
  readonly hidden: boolean;
}
export interface EffectTrack {
  readonly id: string;
  readonly name: string;
  readonly type: 'effect';
  readonly elements: ReadonlyArray<EffectElement>;
  readonly hidden: boolean;
}
export type TimelineTrack = VideoTrack | TextTrack | AudioTrack | GraphicTrack | EffectTrack;
export type TrackType = TimelineTrack['type'];
export type OverlayTrack = Exclude<TimelineTrack, AudioTrack>;

export interface SceneTracks {
  readonly overlay: ReadonlyArray<OverlayTrack>;
  readonly main: VideoTrack;
  readonly audio: ReadonlyArray<AudioTrack>;
}

export interface ElementRef {
  readonly trackId: string;
  readonly elementId: string;
}

export const VISUAL_ELEMENT_TYPES = Object.freeze(['video', 'image', 'text', 'sticker', 'graphic'] as const);
export const MASKABLE_ELEMENT_TYPES = Object.freeze(['video', 'image', 'graphic'] as const);
export const RETIMABLE_ELEMENT_TYPES = Object.freeze(['video', 'audio'] as const);
export const AUDIO_ELEMENT_TYPES = Object.freeze(['video', 'audio'] as const);
export const AUDIO_TRACK_TYPES = Object.freeze(['video', 'audio'] as const);
export const HIDEABLE_TRACK_TYPES = Object.freeze(['video', 'text', 'graphic', 'effect'] as const);

export type VisualElement = Extract<TimelineElement, { type: (typeof VISUAL_ELEMENT_TYPES)[number] }>;
export type MaskableElement = Extract<TimelineElement, { type: (typeof MASKABLE_ELEMENT_TYPES)[number] }>;
export type RetimableElement = Extract<TimelineElement, { type: (typeof RETIMABLE_ELEMENT_TYPES)[number] }>;

export function isVisualElement(element: TimelineElement): element is VisualElement {
  return (VISUAL_ELEMENT_TYPES as ReadonlyArray<string>).includes(element.type);
}
export function isMaskableElement(element: TimelineElement): element is MaskableElement {
  return (MASKABLE_ELEMENT_TYPES as ReadonlyArray<string>).includes(element.type);
}
export function isRetimableElement(element: TimelineElement): element is RetimableElement {
  return (RETIMABLE_ELEMENT_TYPES as ReadonlyArray<string>).includes(element.type);
}
export function elementHasAudio(element: TimelineElement): element is VideoElement | AudioElement {
  return element.type === 'video' || element.type === 'audio';
}
export function trackHasAudio(track: TimelineTrack): track is VideoTrack | AudioTrack {
  return track.type === 'video' || track.type === 'audio';
}
export function canTrackBeHidden(track: TimelineTrack): track is Exclude<TimelineTrack, AudioTrack> {
  return track.type !== 'audio';
}
/** Video, image, and audio of source type "upload" reference a media asset. */
export function requiresMediaId(element: TimelineElement | CreateTimelineElement): boolean {
  return element.type === 'video' || element.type === 'image' || (element.type === 'audio' && element.sourceType === 'upload');
}
