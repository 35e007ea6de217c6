import { beforeAll, describe, expect, it } from 'vitest';
import { effectsRegistry } from '@/model/effects/registry';
import { graphicsRegistry } from '@/model/graphics/registry';
import { registerFeatureKinds } from '@/model/params/feature-kinds';
import { DEFAULTS } from '@/model/params/defaults';
import {
  buildNewProject,
  canDeleteScene,
  findCurrentScene,
  getFallbackSceneAfterDelete,
  getProjectDurationFromScenes,
  getTimelineViewState,
  updateSceneInArray,
} from '@/model/project/scenes';
import type { TScene } from '@/model/project/types';
import {
  buildDefaultScene,
  buildEffectElement,
  buildElementFromMedia,
  buildElementParamValues,
  buildEmptyTrack,
  buildGraphicElement,
  buildLibraryAudioElement,
  buildStickerElement,
  buildTextElement,
  ensureMainScene,
  toElementDurationTicks,
} from '@/model/timeline/builders';
import {
  calculateTotalDuration,
  canElementGoOnTrack,
  findTrackInSceneTracks,
  getElementFontFamilies,
  getElementsAtTime,
  getTrackDisplayIndex,
  getTrackTypeForElementType,
  pruneEmptyTracks,
  updateElementInSceneTracks,
  updateTrackInSceneTracks,
  validateElementTrackCompatibility,
} from '@/model/timeline/queries';
import type { ElementType, SceneTracks, TimelineElement, TrackType } from '@/model/timeline/types';

beforeAll(() => {
  if (!effectsRegistry.has('blur')) {
    effectsRegistry.register({
      key: 'blur',
      definition: { type: 'blur', name: 'Blur', params: [{ key: 'intensity', label: 'I', type: 'number', default: 15, min: 0, step: 1 }] },
    });
  }
  if (!graphicsRegistry.has('rectangle')) {
    graphicsRegistry.register({
      key: 'rectangle',
      definition: {
        id: 'rectangle',
        name: 'Rectangle',
        params: [
          { key: 'fill', label: 'Fill', type: 'color', default: '#ffffff' },
          { key: 'radius', label: 'R', type: 'number', default: 0, min: 0, step: 1 },
        ],
      },
    });
  }
  registerFeatureKinds({ effects: effectsRegistry, graphics: graphicsRegistry });
});

const el = (id: string, type: ElementType, startTime: number, duration: number, extra: object = {}): TimelineElement =>
  ({ id, type, name: id, startTime, duration, trimStart: 0, trimEnd: 0, params: {}, ...extra }) as TimelineElement;

function sampleTracks(): SceneTracks {
  return {
    overlay: [
      { id: 'text-1', name: 'T', type: 'text', hidden: false, elements: [el('t1', 'text', 0, 1000, { params: { fontFamily: 'Noto Sans' } })] },
      { id: 'gfx-1', name: 'G', type: 'graphic', hidden: false, elements: [el('g1', 'sticker', 500, 1000, { stickerId: 'a:b' })] },
    ],
    main: {
      id: 'main',
      name: 'Main Track',
      type: 'video',
      muted: false,
      hidden: false,
      elements: [
        el('v1', 'video', 0, 1000, { mediaId: 'm', masks: [{ id: 'k', type: 'text', params: { fontFamily: 'Serif' } }] }),
        el('v2', 'video', 1000, 3000, { mediaId: 'm' }),
      ],
    },
    audio: [{ id: 'aud-1', name: 'A', type: 'audio', muted: false, elements: [el('a1', 'audio', 200, 5000, { sourceType: 'upload', mediaId: 'x' })] }],
  } as SceneTracks;
}

describe('builders', () => {
  it('builds tracks with default names and flags', () => {
    expect(buildEmptyTrack({ id: '1', type: 'video' })).toEqual({ id: '1', name: 'Video track', type: 'video', elements: [], muted: false, hidden: false });
    expect(buildEmptyTrack({ id: '2', type: 'audio' })).toEqual({ id: '2', name: 'Audio track', type: 'audio', elements: [], muted: false });
    expect(buildEmptyTrack({ id: '3', type: 'effect', name: 'FX' })).toEqual({ id: '3', name: 'FX', type: 'effect', elements: [], hidden: false });
    expect(buildEmptyTrack({ id: '4', type: 'graphic' }).name).toBe('Graphic track');
    expect(() => buildEmptyTrack({ id: '5', type: 'subtitle' as TrackType })).toThrow('Unsupported track type: subtitle');
  });

  it('builds a default scene with an empty main track and adds a main scene only when missing', () => {
    const scene = buildDefaultScene({ name: 'S', isMain: false });
    expect(scene.tracks.main).toMatchObject({ name: 'Main Track', type: 'video', elements: [], muted: false, hidden: false });
    expect(scene.tracks.overlay).toEqual([]);
    expect(scene.bookmarks).toEqual([]);
    const ensured = ensureMainScene({ scenes: [scene] });
    expect(ensured).toHaveLength(2);
    expect(ensured[0]).toMatchObject({ name: '主场景', isMain: true });
    expect(ensureMainScene({ scenes: ensured })).toBe(ensured);
  });

  it('builds media elements per kind', () => {
    const video = buildElementFromMedia({ mediaId: 'm', mediaType: 'video', name: 'clip', duration: 1200000, startTime: 5 });
    expect(video).toMatchObject({ type: 'video', sourceDuration: 1200000, isSourceAudioEnabled: true, hidden: false, trimStart: 0, trimEnd: 0 });
    expect(video.params).toMatchObject({ volume: 0, muted: false, opacity: 1, blendMode: 'normal', 'transform.scaleX': 1 });
    const image = buildElementFromMedia({ mediaId: 'm', mediaType: 'image', name: 'pic', duration: 600000, startTime: 0 });
    expect(image).not.toHaveProperty('sourceDuration');
    expect(image.params).not.toHaveProperty('volume');
    const audio = buildElementFromMedia({ mediaId: 'm', mediaType: 'audio', name: 'a', duration: 10, startTime: 0 });
    expect(audio).toMatchObject({ type: 'audio', sourceType: 'upload', sourceDuration: 10, params: { volume: 0, muted: false } });
    expect(buildLibraryAudioElement({ sourceUrl: 'https://x/s.mp3', name: 's', duration: 7, startTime: 1 })).toMatchObject({
      sourceType: 'library',
      sourceUrl: 'https://x/s.mp3',
      sourceDuration: 7,
    });
  });

  it('builds text from the registry defaults overlaid with the given values', () => {
    const text = buildTextElement({ raw: { params: { content: '你好', fontSize: 40 } }, startTime: 100 });
    expect(text).toMatchObject({ type: 'text', name: 'Text', duration: 600000, startTime: 100 });
    expect(text.params).toMatchObject({ content: '你好', fontSize: 40, strokeWidth: 0, strokeColor: '#000000', 'background.paddingY': 42 });
    // The template has no stroke parameters.
    expect(DEFAULTS.text.element.params).not.toHaveProperty('strokeWidth');
  });

  it.each([
    ['emoji:smiling-face', undefined, 'smiling face'],
    ['smiling-face', undefined, 'smiling-face'],
    ['pack:sub:big-red-star', undefined, 'big red star'],
    ['emoji:x', 'Named', 'Named'],
  ])('names sticker %s', (stickerId, name, expected) => {
    const sticker = buildStickerElement({ stickerId, name, startTime: 0, intrinsicWidth: 64 });
    expect(sticker).toMatchObject({ name: expected, duration: 600000, intrinsicWidth: 64 });
    expect(sticker).not.toHaveProperty('intrinsicHeight');
  });

  it('builds graphics and effects from their definitions', () => {
    const g = buildGraphicElement({ definitionId: 'rectangle', startTime: 0, params: { radius: 8, fill: undefined } });
    expect(g).toMatchObject({ name: 'Rectangle', params: { fill: '#ffffff', radius: 8, opacity: 1 } });
    expect(buildEffectElement({ effectType: 'blur', startTime: 0 })).toMatchObject({ name: 'Blur', duration: 600000, params: { intensity: 15 } });
    expect(() => buildEffectElement({ effectType: 'glow', startTime: 0 })).toThrow('Unknown effect: glow');
  });

  it('reads current parameter values with defaults for missing ones', () => {
    const values = buildElementParamValues({ element: el('x', 'audio', 0, 1, { sourceType: 'upload', mediaId: 'm', params: { volume: -6 } }) });
    expect(values).toEqual({ volume: -6, muted: false });
  });

  it('converts optional seconds to a duration', () => {
    expect(toElementDurationTicks({ seconds: undefined })).toBe(600000);
    expect(toElementDurationTicks({ seconds: 2.5 })).toBe(300000);
  });

  it('freezes built records', () => {
    const scene = buildDefaultScene({ name: 'S', isMain: true });
    expect(() => (scene.tracks.main.elements as unknown[]).push(1)).toThrow(TypeError);
    expect(() => {
      (scene as { name: string }).name = 'x';
    }).toThrow(TypeError);
  });
});

describe('queries', () => {
  it('orders tracks for display and totals durations', () => {
    const tracks = sampleTracks();
    expect(['text-1', 'gfx-1', 'main', 'aud-1'].map((id) => getTrackDisplayIndex(tracks, id))).toEqual([0, 1, 2, 3]);
    expect(calculateTotalDuration({ tracks })).toBe(5200);
    expect(calculateTotalDuration({ tracks: buildDefaultScene({ name: 's', isMain: true }).tracks })).toBe(0);
  });

  it('finds elements strictly inside their span', () => {
    const tracks = sampleTracks();
    const ids = (time: number) => getElementsAtTime({ tracks, time }).map((r) => r.elementId);
    expect(ids(1000)).toEqual(['g1', 'a1']);
    expect(ids(1001)).toEqual(['g1', 'v2', 'a1']);
    expect(ids(0)).toEqual([]);
    expect(ids(600)).toEqual(['t1', 'g1', 'v1', 'a1']);
  });

  it('lists fonts of text elements and text masks once each', () => {
    expect(getElementFontFamilies({ tracks: sampleTracks() })).toEqual(['Noto Sans', 'Serif']);
  });

  it('updates one element and shares the untouched records', () => {
    const tracks = sampleTracks();
    const next = updateElementInSceneTracks({ tracks, elementId: 'v2', update: (e) => ({ ...e, name: 'renamed' }) });
    expect(findTrackInSceneTracks({ tracks: next, trackId: 'main' })!.elements[1].name).toBe('renamed');
    expect(next.overlay).toBe(tracks.overlay);
    expect(next.audio).toBe(tracks.audio);
    expect(next.main.elements[0]).toBe(tracks.main.elements[0]);
    expect(tracks.main.elements[1].name).toBe('v2');
    expect(updateElementInSceneTracks({ tracks, elementId: 'nope', update: (e) => ({ ...e, name: 'x' }) })).toBe(tracks);
    expect(updateElementInSceneTracks({ tracks, elementId: 'v2', predicate: (e) => e.type === 'audio', update: (e) => e })).toBe(tracks);
  });

  it('prunes empty overlay and audio tracks but keeps the main track', () => {
    const tracks = sampleTracks();
    const emptied = updateTrackInSceneTracks({ tracks, trackId: 'gfx-1', update: (t) => ({ ...t, elements: [] }) as typeof t });
    const main = updateTrackInSceneTracks({ tracks: emptied, trackId: 'main', update: (t) => ({ ...t, elements: [] }) as typeof t });
    const pruned = pruneEmptyTracks(main);
    expect(pruned.overlay.map((t) => t.id)).toEqual(['text-1']);
    expect(pruned.main.elements).toEqual([]);
    expect(pruneEmptyTracks(pruned)).toBe(pruned);
    expect(Object.isFrozen(pruned)).toBe(true);
  });

  it.each([
    ['audio', 'audio'],
    ['text', 'text'],
    ['sticker', 'graphic'],
    ['graphic', 'graphic'],
    ['effect', 'effect'],
    ['video', 'video'],
    ['image', 'video'],
  ] as const)('%s elements go on %s tracks', (elementType, trackType) => {
    expect(getTrackTypeForElementType(elementType)).toBe(trackType);
    expect(canElementGoOnTrack({ elementType, trackType })).toBe(true);
  });

  it('reports an invalid pairing', () => {
    expect(validateElementTrackCompatibility({ elementType: 'image', trackType: 'audio' })).toEqual({
      isValid: false,
      errorMessage: 'image elements cannot be placed on audio tracks',
    });
  });
});

describe('scenes and projects', () => {
  const scenes = (): TScene[] => {
    const main = buildDefaultScene({ name: 'main', isMain: true });
    const other = { ...buildDefaultScene({ name: 'b', isMain: false }), tracks: sampleTracks() };
    return [other, main];
  };

  it('creates a new project with defaults', () => {
    const project = buildNewProject({ name: '测试' });
    expect(project).toMatchObject({
      version: 31,
      metadata: { name: '测试', duration: 0 },
      settings: {
        fps: { numerator: 30, denominator: 1 },
        canvasSize: { width: 1920, height: 1080 },
        canvasSizeMode: 'preset',
        lastCustomCanvasSize: null,
        originalCanvasSize: null,
        background: { type: 'color', color: '#000000' },
      },
    });
    expect(project.scenes).toHaveLength(1);
    expect(project.scenes[0]).toMatchObject({ name: 'Main scene', isMain: true });
    expect(project.currentSceneId).toBe(project.scenes[0].id);
    expect(project).not.toHaveProperty('timelineViewState');
    expect(getTimelineViewState(project)).toEqual({ zoomLevel: 1, scrollLeft: 0, playheadTime: 0 });
  });

  it('takes the duration from the main scene, else the first', () => {
    const list = scenes();
    expect(getProjectDurationFromScenes({ scenes: list })).toBe(0);
    expect(getProjectDurationFromScenes({ scenes: [list[0]] })).toBe(5200);
    expect(getProjectDurationFromScenes({ scenes: [] })).toBe(0);
  });

  it('resolves the current scene and the fallback after a delete', () => {
    const [other, main] = scenes();
    expect(findCurrentScene({ scenes: [other, main], currentSceneId: other.id })).toBe(other);
    expect(findCurrentScene({ scenes: [other, main], currentSceneId: 'gone' })).toBe(main);
    expect(findCurrentScene({ scenes: [other], currentSceneId: 'gone' })).toBe(other);
    expect(findCurrentScene({ scenes: [], currentSceneId: 'gone' })).toBeUndefined();
    expect(canDeleteScene({ scene: main })).toEqual({ canDelete: false, reason: '不能删除主场景' });
    expect(canDeleteScene({ scene: other })).toEqual({ canDelete: true });
    expect(getFallbackSceneAfterDelete({ scenes: [other, main], deletedSceneId: 'x', currentSceneId: other.id })).toBe(other);
    expect(getFallbackSceneAfterDelete({ scenes: [main], deletedSceneId: other.id, currentSceneId: other.id })).toBe(main);
    const renamed = updateSceneInArray({ scenes: [other, main], sceneId: main.id, updates: { name: 'n' } });
    expect(renamed[1].name).toBe('n');
    expect(renamed[0]).toBe(other);
  });
});
