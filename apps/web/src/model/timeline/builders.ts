import { DEFAULT_NEW_ELEMENT_DURATION } from '@/model/params/defaults';
import {
  buildDefaultParamValues,
  getElementParamDefinitions,
  readElementParam,
  type ParamElementKind,
} from '@/model/params/element-params';
import { featureKinds } from '@/model/params/feature-kinds';
import type { ParamValue, ParamValues } from '@/model/params/types';
import type { TScene } from '@/model/project/types';
import { deepFreeze } from '@/base/utils/freeze';
import { generateUUID } from '@/base/utils/uuid';
import { mediaTimeFromSeconds, type MediaTime } from '@/base/wasm/media-time';
import type {
  CreateTimelineElement,
  ElementType,
  MediaType,
  TimelineElement,
  TimelineTrack,
  TrackType,
} from './types';

export const MAIN_TRACK_NAME = 'Main Track';
export const DEFAULT_MAIN_SCENE_NAME = '主场景';

const DEFAULT_TRACK_NAMES: Record<TrackType, string> = {
  video: 'Video track',
  text: 'Text track',
  audio: 'Audio track',
  graphic: 'Graphic track',
  effect: 'Effect track',
};

type Omitted<T> = T extends unknown ? Omit<T, 'id'> : never;

export function kindDefaults(kind: ParamElementKind): Record<string, ParamValue> {
  return buildDefaultParamValues(getElementParamDefinitions(kind));
}

export function toElementDurationTicks({ seconds }: { seconds?: number | null }): MediaTime {
  if (seconds === undefined || seconds === null) return DEFAULT_NEW_ELEMENT_DURATION;
  return mediaTimeFromSeconds({ seconds });
}

export function buildEmptyTrack({ id, type, name }: { id: string; type: TrackType; name?: string }): TimelineTrack {
  const trackName = name ?? DEFAULT_TRACK_NAMES[type];
  switch (type) {
    case 'video':
      return deepFreeze({ id, name: trackName, type, elements: [], muted: false, hidden: false });
    case 'audio':
      return deepFreeze({ id, name: trackName, type, elements: [], muted: false });
    case 'text':
    case 'graphic':
    case 'effect':
      return deepFreeze({ id, name: trackName, type, elements: [], hidden: false } as TimelineTrack);
    default:
      throw new Error(`Unsupported track type: ${String(type)}`);
  }
}

export function buildDefaultScene({ name, isMain }: { name: string; isMain: boolean }): TScene {
  const now = new Date();
  return deepFreeze({
    id: generateUUID(),
    name,
    isMain,
    tracks: {
      overlay: [],
      main: { id: generateUUID(), name: MAIN_TRACK_NAME, type: 'video' as const, elements: [], muted: false, hidden: false },
      audio: [],
    },
    bookmarks: [],
    createdAt: now,
    updatedAt: now,
  });
}

/** The list unchanged when it has a main scene, else a new main scene "主场景" put first. */
export function ensureMainScene({ scenes }: { scenes: ReadonlyArray<TScene> }): ReadonlyArray<TScene> {
  if (scenes.some((s) => s.isMain)) return scenes;
  return deepFreeze([buildDefaultScene({ name: DEFAULT_MAIN_SCENE_NAME, isMain: true }), ...scenes]);
}

interface RawText {
  readonly name?: string;
  readonly duration?: MediaTime;
  readonly params?: ParamValues;
}

export function buildTextElement({ raw, startTime }: { raw?: RawText; startTime: MediaTime }): Omitted<TimelineElement> {
  return deepFreeze({
    type: 'text' as const,
    name: raw?.name ?? 'Text',
    startTime,
    duration: raw?.duration ?? DEFAULT_NEW_ELEMENT_DURATION,
    trimStart: 0,
    trimEnd: 0,
    params: { ...kindDefaults('text'), ...(raw?.params ?? {}) },
  });
}

export function buildElementFromMedia({
  mediaId,
  mediaType,
  name,
  duration,
  startTime,
  buffer,
}: {
  mediaId: string;
  mediaType: MediaType;
  name: string;
  duration: MediaTime;
  startTime: MediaTime;
  buffer?: AudioBuffer;
}): CreateTimelineElement {
  const timing = { startTime, duration, trimStart: 0, trimEnd: 0 };
  switch (mediaType) {
    case 'audio':
      return deepFreeze({
        type: 'audio' as const,
        sourceType: 'upload' as const,
        mediaId,
        name,
        ...timing,
        sourceDuration: duration,
        params: kindDefaults('audio'),
        ...(buffer ? { buffer } : {}),
      });
    case 'video':
      return deepFreeze({
        type: 'video' as const,
        mediaId,
        name,
        ...timing,
        sourceDuration: duration,
        isSourceAudioEnabled: true,
        hidden: false,
        params: kindDefaults('video'),
      });
    case 'image':
      return deepFreeze({ type: 'image' as const, mediaId, name, ...timing, hidden: false, params: kindDefaults('image') });
  }
}

export function buildLibraryAudioElement({
  sourceUrl,
  name,
  duration,
  startTime,
  buffer,
}: {
  sourceUrl: string;
  name: string;
  duration: MediaTime;
  startTime: MediaTime;
  buffer?: AudioBuffer;
}): CreateTimelineElement {
  return deepFreeze({
    type: 'audio' as const,
    sourceType: 'library' as const,
    sourceUrl,
    name,
    startTime,
    duration,
    trimStart: 0,
    trimEnd: 0,
    sourceDuration: duration,
    params: kindDefaults('audio'),
    ...(buffer ? { buffer } : {}),
  });
}

/** "pack:happy-face" is named "happy face"; an id without ":" is used whole. */
export function stickerNameFromId(stickerId: string): string {
  const colon = stickerId.lastIndexOf(':');
  if (colon < 0) return stickerId;
  return stickerId.slice(colon + 1).replace(/-/g, ' ');
}

const capitalize = (text: string): string => text.charAt(0).toUpperCase() + text.slice(1);

export function buildStickerElement({
  stickerId,
  name,
  startTime,
  intrinsicWidth,
  intrinsicHeight,
}: {
  stickerId: string;
  name?: string;
  startTime: MediaTime;
  intrinsicWidth?: number;
  intrinsicHeight?: number;
}): CreateTimelineElement {
  return deepFreeze({
    type: 'sticker' as const,
    stickerId,
    name: name ?? stickerNameFromId(stickerId),
    startTime,
    duration: DEFAULT_NEW_ELEMENT_DURATION,
    trimStart: 0,
    trimEnd: 0,
    params: kindDefaults('sticker'),
    ...(intrinsicWidth !== undefined ? { intrinsicWidth } : {}),
    ...(intrinsicHeight !== undefined ? { intrinsicHeight } : {}),
  });
}

export function buildGraphicElement({
  definitionId,
  name,
  startTime,
  params,
}: {
  definitionId: string;
  name?: string;
  startTime: MediaTime;
  params?: Readonly<Record<string, ParamValue | undefined>>;
}): CreateTimelineElement {
  const definition = featureKinds().graphics.get(definitionId);
  const values: Record<string, ParamValue> = { ...kindDefaults('graphic'), ...buildDefaultParamValues(definition.params) };
  for (const [key, value] of Object.entries(params ?? {})) {
    if (value !== undefined) values[key] = value;
  }
  return deepFreeze({
    type: 'graphic' as const,
    definitionId,
    name: name ?? capitalize(definitionId),
    startTime,
    duration: DEFAULT_NEW_ELEMENT_DURATION,
    trimStart: 0,
    trimEnd: 0,
    params: values,
  });
}

export function buildEffectElement({
  effectType,
  startTime,
  duration,
}: {
  effectType: string;
  startTime: MediaTime;
  duration?: MediaTime;
}): CreateTimelineElement {
  const definition = featureKinds().effects.get(effectType);
  return deepFreeze({
    type: 'effect' as const,
    effectType,
    name: capitalize(effectType),
    startTime,
    duration: duration ?? DEFAULT_NEW_ELEMENT_DURATION,
    trimStart: 0,
    trimEnd: 0,
    params: buildDefaultParamValues(definition.params),
  });
}

/** The element's current value of every registered parameter of its kind that has one. */
export function buildElementParamValues({ element }: { element: TimelineElement | CreateTimelineElement }): Record<string, ParamValue> {
  const values: Record<string, ParamValue> = {};
  for (const definition of getElementParamDefinitions(element.type as ElementType)) {
    const value = readElementParam(element.params, definition.key);
    if (value !== undefined) values[definition.key] = value;
  }
  return values;
}
