import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { floatToFrameRate } from '@/base/fps/utils';
import { decomposeColor } from '@/model/params/color';
import { generateUUID } from '@/base/utils/uuid';
import { defineStep, forEachElement, isFiniteNumber, isRecord, scenesOf, type Json } from './helpers';
import { legacyChannels } from './steps-early';
import type { ProjectRecord, StorageMigration } from './types';

const step20 = defineStep(20, (project) => {
  const settings = project.settings;
  if (!isRecord(settings) || !isRecord(settings.background) || settings.background.type !== 'blur') return;
  const background = settings.background;
  background.blurIntensity = isFiniteNumber(background.blurIntensity) ? background.blurIntensity * 5 : 50;
});

function scalarKey(key: Json, value: number): Json {
  return { id: key.id, time: key.time, value, segmentToNext: key.interpolation === 'hold' ? 'step' : 'linear', tangentMode: 'flat' };
}

const validKeys = (channel: Json): Json[] =>
  Array.isArray(channel.keyframes)
    ? channel.keyframes.filter((k): k is Json => isRecord(k) && typeof k.id === 'string' && isFiniteNumber(k.time))
    : [];

/** Converts one path-keyed channel into its binding and channels; null when nothing valid remains. */
function convertChannel(path: string, channel: Json): { binding: Json; channels: Json } | null {
  const keys = validKeys(channel);
  const id = (component: string): string => `${path}:${component}`;
  switch (channel.valueKind) {
    case 'number': {
      const scalar = keys.filter((k) => isFiniteNumber(k.value)).map((k) => scalarKey(k, k.value as number));
      if (scalar.length === 0) return null;
      return {
        binding: { path, kind: 'number', components: { value: id('value') } },
        channels: { [id('value')]: { kind: 'scalar', keys: scalar } },
      };
    }
    case 'discrete': {
      const discrete = keys
        .filter((k) => typeof k.value === 'string' || typeof k.value === 'boolean')
        .map((k) => ({ id: k.id, time: k.time, value: k.value }));
      if (discrete.length === 0) return null;
      return {
        binding: { path, kind: 'discrete', components: { value: id('value') } },
        channels: { [id('value')]: { kind: 'discrete', keys: discrete } },
      };
    }
    case 'vector': {
      const vector = keys.filter((k) => isRecord(k.value) && isFiniteNumber(k.value.x) && isFiniteNumber(k.value.y));
      if (vector.length === 0) return null;
      return {
        binding: { path, kind: 'vector2', components: { x: id('x'), y: id('y') } },
        channels: {
          [id('x')]: { kind: 'scalar', keys: vector.map((k) => scalarKey(k, (k.value as Json).x as number)) },
          [id('y')]: { kind: 'scalar', keys: vector.map((k) => scalarKey(k, (k.value as Json).y as number)) },
        },
      };
    }
    case 'color': {
      const parsed = keys
        .map((k) => ({ key: k, color: typeof k.value === 'string' ? decomposeColor(k.value) : undefined }))
        .filter((entry) => entry.color !== undefined);
      if (parsed.length === 0) return null;
      const components = ['r', 'g', 'b', 'a'] as const;
      const channels: Json = {};
      for (const c of components) {
        channels[id(c)] = { kind: 'scalar', keys: parsed.map(({ key, color }) => scalarKey(key, color![c])) };
      }
      return {
        binding: { path, kind: 'color', colorSpace: 'srgb-linear', components: Object.fromEntries(components.map((c) => [c, id(c)])) },
        channels,
      };
    }
    default:
      return null;
  }
}

const step21 = defineStep(21, (project) => {
  forEachElement(project, (element) => {
    if (!isRecord(element.animations)) return;
    const channels = legacyChannels(element);
    if (!channels) {
      if (!('bindings' in element.animations)) delete element.animations;
      return;
    }
    const bindings: Json = {};
    const converted: Json = {};
    for (const [path, channel] of Object.entries(channels)) {
      if (!isRecord(channel)) continue;
      const result = convertChannel(path, channel);
      if (!result) continue;
      bindings[path] = result.binding;
      Object.assign(converted, result.channels);
    }
    if (Object.keys(bindings).length === 0) delete element.animations;
    else element.animations = { bindings, channels: converted };
  });
});

/** Applies `convert` to every tick-valued member named by the format, where present and finite. */
function convertTimes(project: ProjectRecord, convert: (value: number) => number): void {
  const apply = (record: Json, key: string): void => {
    if (isFiniteNumber(record[key])) record[key] = convert(record[key] as number);
  };
  if (isRecord(project.metadata)) apply(project.metadata, 'duration');
  if (isRecord(project.timelineViewState)) apply(project.timelineViewState, 'playheadTime');
  for (const scene of scenesOf(project)) {
    if (!Array.isArray(scene.bookmarks)) continue;
    for (const bookmark of scene.bookmarks) {
      if (!isRecord(bookmark)) continue;
      apply(bookmark, 'time');
      apply(bookmark, 'duration');
    }
  }
  forEachElement(project, (element) => {
    for (const key of ['duration', 'startTime', 'trimStart', 'trimEnd', 'sourceDuration']) apply(element, key);
    const animations = element.animations;
    if (!isRecord(animations) || !isRecord(animations.channels)) return;
    for (const channel of Object.values(animations.channels)) {
      if (!isRecord(channel) || !Array.isArray(channel.keys)) continue;
      for (const key of channel.keys) {
        if (!isRecord(key)) continue;
        apply(key, 'time');
        for (const handle of ['leftHandle', 'rightHandle']) if (isRecord(key[handle])) apply(key[handle] as Json, 'dt');
      }
    }
  });
}

const step22 = defineStep(22, (project) => {
  convertTimes(project, (seconds) => Math.round(seconds * TICKS_PER_SECOND));
  const settings = project.settings;
  if (isRecord(settings) && isFiniteNumber(settings.fps) && settings.fps > 0) settings.fps = floatToFrameRate(settings.fps);
});

/** The main/overlay/audio record built from a track list. */
function splitTrackList(list: unknown[]): Json {
  const tracks = list.filter(isRecord);
  const videos = tracks.filter((t) => t.type === 'video');
  const main = videos.find((t) => t.isMain === true) ?? videos[0] ?? {
    id: generateUUID(),
    name: 'Main',
    type: 'video',
    elements: [],
    muted: false,
    hidden: false,
  };
  const strip = (track: Json): Json => {
    const { isMain: _isMain, ...rest } = track;
    return rest;
  };
  return {
    overlay: tracks.filter((t) => t !== main && t.type !== 'audio').map(strip),
    main: strip(main),
    audio: tracks.filter((t) => t.type === 'audio').map(strip),
  };
}

const step23 = defineStep(23, (project) => {
  for (const scene of scenesOf(project)) {
    if (Array.isArray(scene.tracks)) scene.tracks = splitTrackList(scene.tracks);
  }
});

const step24 = defineStep(24, (project) => {
  forEachElement(project, (element) => {
    const animations = element.animations;
    if (!isRecord(animations) || !isRecord(animations.bindings)) return;
    const binding = animations.bindings['transform.position'];
    if (!isRecord(binding) || binding.kind !== 'vector2') return;
    delete animations.bindings['transform.position'];
    const channels = isRecord(animations.channels) ? animations.channels : (animations.channels = {});
    for (const [axis, path] of [['x', 'transform.positionX'], ['y', 'transform.positionY']] as const) {
      animations.bindings[path] = { path, kind: 'number', components: { value: `${path}:value` } };
      const old = `transform.position:${axis}`;
      if (old in (channels as Json)) {
        (channels as Json)[`${path}:value`] = (channels as Json)[old];
        delete (channels as Json)[old];
      }
    }
  });
});

const step25 = defineStep(25, (project) => {
  for (const scene of scenesOf(project)) {
    const tracks = scene.tracks;
    if (isRecord(tracks) && Array.isArray(tracks.overlay) && Array.isArray(tracks.audio)) continue;
    let list: unknown[] = [];
    if (Array.isArray(tracks)) list = tracks;
    else if (isRecord(tracks)) {
      const numeric = Object.keys(tracks).filter((k) => /^\d+$/.test(k));
      list = numeric.length > 0 ? numeric.sort((a, b) => Number(a) - Number(b)).map((k) => tracks[k]) : Object.values(tracks).flat();
    }
    scene.tracks = splitTrackList(list);
  }
});

function parsePoints(text: string): Json[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const keys = ['x', 'y', 'inX', 'inY', 'outX', 'outY'];
  return parsed
    .filter((p): p is Json => isRecord(p) && typeof p.id === 'string' && keys.every((k) => isFiniteNumber(p[k])))
    .map((p) => ({ id: p.id, x: p.x, y: p.y, inX: p.inX, inY: p.inY, outX: p.outX, outY: p.outY }));
}

function forEachMask(project: ProjectRecord, visit: (mask: Json) => void): void {
  forEachElement(project, (element) => {
    if (Array.isArray(element.masks)) for (const mask of element.masks) if (isRecord(mask)) visit(mask);
  });
}

const step26 = defineStep(26, (project) => {
  forEachMask(project, (mask) => {
    if (mask.type === 'custom' && isRecord(mask.params) && typeof mask.params.path === 'string') {
      mask.params.path = parsePoints(mask.params.path);
    }
  });
});

const step27 = defineStep(27, (project) => convertTimes(project, Math.round));

const isParamValue = (value: unknown): boolean =>
  typeof value === 'number' || typeof value === 'string' || typeof value === 'boolean';

const TEXT_MEMBERS = ['content', 'fontSize', 'fontFamily', 'color', 'textAlign', 'fontWeight', 'fontStyle', 'textDecoration', 'letterSpacing', 'lineHeight'];
const BACKGROUND_MEMBERS = ['enabled', 'color', 'cornerRadius', 'paddingX', 'paddingY', 'offsetX', 'offsetY'];

const step28 = defineStep(28, (project) => {
  forEachElement(project, (element) => {
    const params: Json = isRecord(element.params) ? element.params : {};
    const copy = (key: string, value: unknown): void => {
      if (isParamValue(value)) params[key] = value;
    };
    const transform = isRecord(element.transform) ? element.transform : {};
    const position = isRecord(transform.position) ? transform.position : {};
    copy('transform.positionX', position.x);
    copy('transform.positionY', position.y);
    copy('transform.scaleX', transform.scaleX);
    copy('transform.scaleY', transform.scaleY);
    copy('transform.rotate', transform.rotate);
    copy('opacity', element.opacity);
    copy('blendMode', element.blendMode);
    if (element.type === 'audio' || element.type === 'video') {
      copy('volume', element.volume);
      copy('muted', element.muted);
    }
    if (element.type === 'text') {
      for (const key of TEXT_MEMBERS) copy(key, element[key]);
      if (isRecord(element.background)) {
        for (const key of BACKGROUND_MEMBERS) copy(`background.${key}`, element.background[key]);
      }
    }
    element.params = params;
  });
});

const step29 = defineStep(29, (project) => {
  forEachElement(project, (element) => {
    const animations = element.animations;
    if (!isRecord(animations) || !isRecord(animations.bindings) || !isRecord(animations.channels)) return;
    const channels = animations.channels;
    const bare = (channelId: unknown): Json | null => {
      if (typeof channelId !== 'string' || !isRecord(channels[channelId])) return null;
      const { kind: _kind, ...rest } = channels[channelId] as Json;
      return rest;
    };
    for (const binding of Object.values(animations.bindings)) {
      if (!isRecord(binding) || typeof binding.path !== 'string' || !isRecord(binding.components)) continue;
      const entries = Object.entries(binding.components);
      if (entries.length === 0) continue;
      const resolved = entries.map(([key, channelId]) => [key, bare(channelId)] as const);
      if (resolved.some(([, channel]) => channel === null)) continue;
      animations[binding.path] =
        entries.length === 1 && entries[0][0] === 'value' ? resolved[0][1] : Object.fromEntries(resolved);
    }
  });
});

const step30 = defineStep(30, (project) => {
  forEachMask(project, (mask) => {
    if (mask.type === 'custom') mask.type = 'freeform';
  });
});

export const lateSteps: StorageMigration[] = [step20, step21, step22, step23, step24, step25, step26, step27, step28, step29, step30];
