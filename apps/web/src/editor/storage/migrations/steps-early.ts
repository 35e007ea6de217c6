import { generateUUID } from '@/base/utils/uuid';
import { deleteDatabase } from '../indexeddb-adapter';
import {
  defineStep,
  forEachElement,
  forEachTrack,
  getProjectId,
  getProjectVersion,
  isFiniteNumber,
  isRecord,
  sceneTracks,
  scenesOf,
  skip,
  type Json,
} from './helpers';
import { convertLegacyTracks, legacyTimelineDbName, readLegacyMediaTypes, readLegacyTracks } from './legacy-timeline';
import type { ProjectRecord, StorageMigration } from './types';

const nowIso = (): string => new Date().toISOString();

const step0: StorageMigration = {
  from: 0,
  to: 1,
  run({ projectId, project }) {
    if (!projectId && !getProjectId(project)) return skip(project, 'no project id');
    if (getProjectVersion(project) >= 1) return skip(project, 'already v1');
    if (Array.isArray(project.scenes) && project.scenes.length > 0) return skip(project, 'already has scenes');
    const copy = structuredClone(project);
    const now = nowIso();
    const scene = { id: generateUUID(), name: 'Main scene', isMain: true, tracks: [], bookmarks: [], createdAt: now, updatedAt: now };
    copy.scenes = [scene];
    copy.currentSceneId = scene.id;
    if (isRecord(copy.metadata)) copy.metadata.updatedAt = now;
    else copy.updatedAt = now;
    copy.version = 1;
    return { project: copy, skipped: false };
  },
};

const isoOrNow = (value: unknown): string =>
  value instanceof Date ? value.toISOString() : typeof value === 'string' ? value : nowIso();

function buildSettings(project: ProjectRecord): Json {
  const source = isRecord(project.settings) ? project.settings : project;
  const background = isRecord(source.background) ? source.background : null;
  const type = background ? background.type : source.backgroundType;
  const blurIntensity = background && 'blurIntensity' in background ? background.blurIntensity : source.blurIntensity;
  const color = background && 'color' in background ? background.color : source.backgroundColor;
  return {
    fps: typeof source.fps === 'number' ? source.fps : 30,
    canvasSize: isRecord(source.canvasSize) ? source.canvasSize : { width: 1920, height: 1080 },
    background:
      type === 'blur'
        ? { type: 'blur', blurIntensity: typeof blurIntensity === 'number' ? blurIntensity : 10 }
        : { type: 'color', color: typeof color === 'string' ? color : '#000000' },
    originalCanvasSize: null,
  };
}

const step1: StorageMigration = {
  from: 1,
  to: 2,
  async run({ projectId, project }) {
    const id = projectId ?? getProjectId(project);
    if (!id) return skip(project, 'no project id');
    if (getProjectVersion(project) >= 2) return skip(project, 'already v2');
    if (isRecord(project.metadata) && isRecord(project.settings)) return skip(project, 'already v2');
    const copy = structuredClone(project);
    const source = isRecord(copy.metadata) ? copy.metadata : copy;
    const metadata: Json = {
      id: typeof source.id === 'string' && source.id !== '' ? source.id : id,
      name: typeof source.name === 'string' ? source.name : '',
      createdAt: isoOrNow(source.createdAt),
      updatedAt: isoOrNow(source.updatedAt),
    };
    if (source.thumbnail !== undefined) metadata.thumbnail = source.thumbnail;

    const scenes = scenesOf(copy);
    let mediaTypes: Map<string, string> | null = null;
    for (const scene of scenes) {
      const hasTracks = Array.isArray(scene.tracks) ? scene.tracks.length > 0 : isRecord(scene.tracks);
      if (typeof scene.id !== 'string' || hasTracks) continue;
      const legacy = await readLegacyTracks(id, scene.id, scene.isMain === true);
      mediaTypes ??= await readLegacyMediaTypes(id);
      scene.tracks = convertLegacyTracks(legacy, mediaTypes);
    }
    if (Array.isArray(copy.bookmarks)) {
      const mains = scenes.filter((s) => s.isMain === true);
      for (const scene of mains.length > 0 ? mains : scenes) {
        if (!Array.isArray(scene.bookmarks) || scene.bookmarks.length === 0) scene.bookmarks = [...copy.bookmarks];
      }
      delete copy.bookmarks;
    }
    const current =
      typeof copy.currentSceneId === 'string' && copy.currentSceneId !== ''
        ? copy.currentSceneId
        : ((scenes.find((s) => s.isMain === true) ?? scenes[0])?.id ?? '');
    copy.metadata = metadata;
    copy.settings = buildSettings(copy);
    copy.currentSceneId = typeof current === 'string' ? current : '';
    copy.version = 2;
    const sceneIds = scenes.map((s) => s.id).filter((s): s is string => typeof s === 'string');
    return {
      project: copy,
      skipped: false,
      afterWrite: async () => {
        try {
          await Promise.all([
            deleteDatabase({ dbName: legacyTimelineDbName(id) }),
            ...sceneIds.map((sceneId) => deleteDatabase({ dbName: legacyTimelineDbName(id, sceneId) })),
          ]);
        } catch (error) {
          console.error(`V1→V2 migration cleanup failed for project ${id}:`, error);
        }
      },
    };
  },
};

function elementEnd(element: Json): number {
  const start = isFiniteNumber(element.startTime) ? element.startTime : 0;
  const duration = isFiniteNumber(element.duration) ? element.duration : 0;
  return start + duration;
}

const step2 = defineStep(2, (project) => {
  if (isRecord(project.metadata) && typeof project.metadata.duration === 'number') return skip(project, 'already v3');
  const scenes = scenesOf(project);
  const scene = scenes.find((s) => s.isMain === true) ?? scenes[0];
  let duration = 0;
  if (scene) {
    for (const track of sceneTracks(scene)) {
      if (!Array.isArray(track.elements)) continue;
      for (const element of track.elements) if (isRecord(element)) duration = Math.max(duration, elementEnd(element));
    }
  }
  if (!isRecord(project.metadata)) project.metadata = {};
  (project.metadata as Json).duration = duration;
});

const step3 = defineStep(3, (project) => {
  forEachElement(project, (element) => {
    if (element.type !== 'text') return;
    const weight = element.fontWeight;
    if (typeof weight === 'string') {
      const key = weight.trim().toLowerCase();
      if (key === 'normal') element.fontWeight = '400';
      else if (key === 'bold') element.fontWeight = '700';
      else if (/^[1-9]00$/.test(key)) element.fontWeight = key;
    } else if (typeof weight === 'number' && weight >= 100 && weight <= 900 && weight % 100 === 0) {
      element.fontWeight = String(weight);
    }
  });
});

const STICKER_PREFIXES = ['icons', 'emoji', 'flags', 'shapes'];

const step4 = defineStep(4, (project) => {
  forEachElement(project, (element) => {
    if (element.type !== 'sticker') return;
    const raw = typeof element.stickerId === 'string' && element.stickerId !== '' ? element.stickerId : element.iconName;
    delete element.iconName;
    delete element.color;
    if (typeof raw !== 'string' || raw === '') {
      delete element.stickerId;
      return;
    }
    if (!raw.includes(':')) element.stickerId = `icons:${raw}`;
    else if (!STICKER_PREFIXES.includes(raw.slice(0, raw.indexOf(':')))) element.stickerId = `icons:${raw}`;
    else element.stickerId = raw;
  });
});

const step5 = defineStep(5, (project) => {
  for (const scene of scenesOf(project)) {
    if (Array.isArray(scene.bookmarks)) scene.bookmarks = scene.bookmarks.map((b) => (typeof b === 'number' ? { time: b } : b));
  }
});

const step6 = defineStep(6, (project) => {
  forEachElement(project, (element) => {
    if (element.type !== 'text' || isRecord(element.background)) return;
    element.background = {
      color: typeof element.backgroundColor === 'string' ? element.backgroundColor : 'transparent',
      cornerRadius: 0,
      paddingX: 8,
      paddingY: 4,
      offsetX: 0,
      offsetY: 0,
    };
    delete element.backgroundColor;
  });
});

const numOr0 = (value: unknown): number => (typeof value === 'number' ? value : 0);

const step7 = defineStep(7, (project) => {
  forEachElement(project, (element) => {
    if (element.type !== 'video' && element.type !== 'audio') return;
    if (typeof element.sourceDuration === 'number') return;
    element.sourceDuration = numOr0(element.trimStart) + numOr0(element.duration) + numOr0(element.trimEnd);
  });
});

const step8 = defineStep(8, (project) => {
  forEachElement(project, (element, track) => {
    if (track.type !== 'text' || element.type !== 'text' || !isRecord(element.background)) return;
    const background = element.background;
    if (typeof background.enabled === 'boolean') return;
    const color = typeof background.color === 'string' ? background.color : 'transparent';
    background.enabled = color !== 'transparent';
  });
});

const step9 = defineStep(9, () => {});

/** Channels keyed by property path, as elements kept them before bindings. */
export function legacyChannels(element: Json): Json | null {
  const animations = element.animations;
  if (!isRecord(animations) || 'bindings' in animations) return null;
  return isRecord(animations.channels) ? animations.channels : null;
}

const step10 = defineStep(10, (project) => {
  forEachElement(project, (element) => {
    const transform = element.transform;
    if (isRecord(transform) && typeof transform.scale === 'number') {
      transform.scaleX = transform.scale;
      transform.scaleY = transform.scale;
      delete transform.scale;
    }
    const channels = legacyChannels(element);
    const scale = channels?.['transform.scale'];
    if (channels && isRecord(scale) && Array.isArray(scale.keyframes)) {
      channels['transform.scaleX'] = structuredClone(scale);
      channels['transform.scaleY'] = structuredClone(scale);
      delete channels['transform.scale'];
    }
  });
});

interface LegacyKey {
  id?: unknown;
  time: number;
  value: number;
  interpolation?: unknown;
}

function numericKeys(channel: unknown): LegacyKey[] {
  if (!isRecord(channel) || !Array.isArray(channel.keyframes)) return [];
  return channel.keyframes
    .filter((k): k is Json => isRecord(k) && isFiniteNumber(k.time) && isFiniteNumber(k.value))
    .map((k) => ({ id: k.id, time: k.time as number, value: k.value as number, interpolation: k.interpolation }))
    .sort((a, b) => a.time - b.time);
}

const TIME_MATCH = 0.001;

function sampleKeys(keys: LegacyKey[], time: number, base: number): number {
  if (keys.length === 0) return base;
  if (time <= keys[0].time) return keys[0].value;
  const last = keys[keys.length - 1];
  if (time >= last.time) return last.value;
  for (let i = 0; i < keys.length - 1; i += 1) {
    const left = keys[i];
    const right = keys[i + 1];
    if (time >= left.time && time <= right.time) {
      if (left.interpolation === 'hold' || right.time === left.time) return left.value;
      return left.value + ((right.value - left.value) * (time - left.time)) / (right.time - left.time);
    }
  }
  return last.value;
}

const step11 = defineStep(11, (project) => {
  forEachElement(project, (element) => {
    const channels = legacyChannels(element);
    if (!channels || (!('transform.position.x' in channels) && !('transform.position.y' in channels))) return;
    const xs = numericKeys(channels['transform.position.x']);
    const ys = numericKeys(channels['transform.position.y']);
    const position = isRecord(element.transform) && isRecord(element.transform.position) ? element.transform.position : {};
    const baseX = isFiniteNumber(position.x) ? position.x : 0;
    const baseY = isFiniteNumber(position.y) ? position.y : 0;
    const times: number[] = [];
    for (const key of [...xs, ...ys]) if (!times.some((t) => Math.abs(t - key.time) <= TIME_MATCH)) times.push(key.time);
    times.sort((a, b) => a - b);
    const keyframes = times.map((time) => {
      const xKey = xs.find((k) => Math.abs(k.time - time) <= TIME_MATCH);
      const yKey = ys.find((k) => Math.abs(k.time - time) <= TIME_MATCH);
      const chosen = xKey ?? yKey;
      return {
        id: typeof chosen?.id === 'string' ? chosen.id : generateUUID(),
        time,
        value: { x: xKey ? xKey.value : sampleKeys(xs, time, baseX), y: yKey ? yKey.value : sampleKeys(ys, time, baseY) },
        interpolation: typeof chosen?.interpolation === 'string' ? chosen.interpolation : 'linear',
      };
    });
    delete channels['transform.position.x'];
    delete channels['transform.position.y'];
    channels['transform.position'] = { valueKind: 'vector', keyframes };
  });
});

function forEachMask(project: ProjectRecord, visit: (mask: Json) => void): void {
  forEachElement(project, (element) => {
    if (Array.isArray(element.masks)) for (const mask of element.masks) if (isRecord(mask)) visit(mask);
  });
}

const paramsOf = (mask: Json): Json => {
  if (!isRecord(mask.params)) mask.params = {};
  return mask.params as Json;
};

const step12 = defineStep(12, (project) => {
  forEachMask(project, (mask) => {
    const params = paramsOf(mask);
    const stroke = isRecord(mask.stroke) ? mask.stroke : {};
    params.feather = mask.feather ?? 0;
    params.inverted = mask.inverted ?? false;
    params.strokeColor = stroke.color ?? '#ffffff';
    params.strokeWidth = stroke.width ?? 0;
    delete mask.feather;
    delete mask.inverted;
    delete mask.stroke;
  });
});

const step13 = defineStep(13, (project) => {
  forEachMask(project, (mask) => {
    if (mask.type !== 'split') return;
    const params = paramsOf(mask);
    const p = isFiniteNumber(params.position) ? params.position : 0.5;
    const r = ((isFiniteNumber(params.rotation) ? params.rotation : 0) * Math.PI) / 180;
    params.x = (p - 0.5) * Math.cos(r);
    params.y = (p - 0.5) * Math.sin(r);
    delete params.position;
  });
});

const step14 = defineStep(14, (project) => {
  forEachElement(project, (element) => {
    if (element.type !== 'sticker') return;
    if (isFiniteNumber(element.intrinsicWidth) && isFiniteNumber(element.intrinsicHeight)) return;
    element.intrinsicWidth = 200;
    element.intrinsicHeight = 200;
  });
});

const step15 = defineStep(15, (project) => {
  forEachTrack(project, (track) => {
    if (track.type === 'sticker') track.type = 'graphic';
  });
});

const step16 = defineStep(16, (project) => {
  forEachMask(project, (mask) => {
    const params = paramsOf(mask);
    if (typeof params.strokeAlign !== 'string') params.strokeAlign = 'center';
  });
});

export function gainToDb(volume: unknown): number {
  if (typeof volume !== 'number') return 0;
  if (!Number.isFinite(volume)) return 0;
  if (volume <= 0) return -60;
  return Math.min(20, Math.max(-60, 20 * Math.log10(volume)));
}

const step17 = defineStep(17, (project) => {
  forEachElement(project, (element) => {
    if (element.type === 'video' || element.type === 'audio') element.volume = gainToDb(element.volume);
  });
});

const step18 = defineStep(18, (project) => {
  if (!isRecord(project.settings)) project.settings = {};
  const settings = project.settings as Json;
  settings.canvasSizeMode = 'preset';
  settings.lastCustomCanvasSize = null;
});

const step19 = defineStep(19, (project) => {
  forEachElement(project, (element) => {
    if (element.type === 'video' && typeof element.isSourceAudioEnabled !== 'boolean') element.isSourceAudioEnabled = true;
  });
});

export const earlySteps: StorageMigration[] = [
  step0, step1, step2, step3, step4, step5, step6, step7, step8, step9,
  step10, step11, step12, step13, step14, step15, step16, step17, step18, step19,
];
