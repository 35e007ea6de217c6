import { EditorCore } from '@/editor/core/editor-core';
import { MemoryProjectStorage, type EditorServices } from '@/editor/core/services';
import { effectsRegistry } from '@/model/effects/registry';
import { graphicsRegistry } from '@/model/graphics/registry';
import { registerFeatureKinds } from '@/model/params/feature-kinds';
import { buildElementFromMedia, buildLibraryAudioElement, buildTextElement } from '@/model/timeline/builders';
import type { SceneTracks, TimelineElement, TimelineTrack, MediaAsset } from '@/model/timeline/types';
import { deepFreeze } from '@/base/utils/freeze';

export const S = 120000;

export function registerTestDefinitions(): void {
  if (!effectsRegistry.has('blur')) {
    effectsRegistry.register({
      key: 'blur',
      definition: { type: 'blur', name: 'Blur', params: [{ key: 'intensity', label: 'I', type: 'number', default: 15, min: 0, step: 1 }] },
    });
  }
  if (!effectsRegistry.has('glow')) {
    effectsRegistry.register({
      key: 'glow',
      definition: { type: 'glow', name: 'Glow', params: [{ key: 'amount', label: 'A', type: 'number', default: 1, min: 0, step: 0.1 }] },
    });
  }
  if (!graphicsRegistry.has('rectangle')) {
    graphicsRegistry.register({
      key: 'rectangle',
      definition: { id: 'rectangle', name: 'Rectangle', params: [{ key: 'fill', label: 'Fill', type: 'color', default: '#ffffff' }] },
    });
  }
  registerFeatureKinds({ effects: effectsRegistry, graphics: graphicsRegistry });
}

/** A core of the test's own (in-memory storage unless one is given), without a project. */
export function buildEditor(services: Partial<EditorServices> = {}): EditorCore {
  return new EditorCore({ services: { registerDefaults: registerTestDefinitions, storage: new MemoryProjectStorage(), ...services } });
}

/** A fresh core with an open, empty project. */
export function setupEditor(services: Partial<EditorServices> = {}): EditorCore {
  const editor = buildEditor(services);
  editor.project.createNewProject({ name: 'Test' });
  return editor;
}

export function video(id: string, start: number, duration: number, extra: Record<string, unknown> = {}): TimelineElement {
  return deepFreeze({
    ...buildElementFromMedia({ mediaId: 'm-video', mediaType: 'video', name: id, duration: duration * S, startTime: start * S }),
    id,
    ...extra,
  } as TimelineElement);
}

export function image(id: string, start: number, duration: number): TimelineElement {
  return deepFreeze({
    ...buildElementFromMedia({ mediaId: 'm-image', mediaType: 'image', name: id, duration: duration * S, startTime: start * S }),
    id,
  } as TimelineElement);
}

export function text(id: string, start: number, duration: number): TimelineElement {
  return deepFreeze({ ...buildTextElement({ raw: { name: id, duration: duration * S }, startTime: start * S }), id } as TimelineElement);
}

export function audio(id: string, start: number, duration: number): TimelineElement {
  return deepFreeze({
    ...buildLibraryAudioElement({ sourceUrl: 'https://example.invalid/a.mp3', name: id, duration: duration * S, startTime: start * S }),
    id,
  } as TimelineElement);
}

export function track(id: string, type: TimelineTrack['type'], elements: TimelineElement[]): TimelineTrack {
  const base = { id, name: id, type, elements };
  if (type === 'audio') return deepFreeze({ ...base, muted: false }) as TimelineTrack;
  if (type === 'video') return deepFreeze({ ...base, muted: false, hidden: false }) as TimelineTrack;
  return deepFreeze({ ...base, hidden: false }) as TimelineTrack;
}

/** Puts tracks into the active scene, keeping the scene's main track id unless one is given. */
export function setTracks(
  editor: EditorCore,
  { overlay = [], main = [], audio: audioTracks = [] }: { overlay?: TimelineTrack[]; main?: TimelineElement[]; audio?: TimelineTrack[] },
): SceneTracks {
  const current = editor.scenes.getActiveScene().tracks;
  const tracks = deepFreeze({
    overlay,
    main: { ...current.main, elements: main },
    audio: audioTracks,
  } as SceneTracks);
  editor.timeline.updateTracks(tracks);
  return tracks;
}

export function tracksOf(editor: EditorCore): SceneTracks {
  return editor.scenes.getActiveScene().tracks;
}

export const VIDEO_ASSET: MediaAsset = deepFreeze({ id: 'm-video', type: 'video', name: 'v.mp4', width: 1280, height: 720, fps: 60, hasAudio: true, duration: 30 });
export const IMAGE_ASSET: MediaAsset = deepFreeze({ id: 'm-image', type: 'image', name: 'i.png', width: 800, height: 600 });

/** Element starts per track id, in track order, in seconds. */
export function layout(tracks: SceneTracks): Record<string, Array<[string, number]>> {
  const result: Record<string, Array<[string, number]>> = {};
  for (const t of [...tracks.overlay, tracks.main, ...tracks.audio]) {
    result[t.id] = t.elements.map((e) => [e.id, e.startTime / S]);
  }
  return result;
}
