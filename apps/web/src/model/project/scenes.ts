import { DEFAULT_FPS } from '@/base/fps/utils';
import { buildDefaultScene } from '@/model/timeline/builders';
import { calculateTotalDuration } from '@/model/timeline/queries';
import { deepFreeze } from '@/base/utils/freeze';
import { generateUUID } from '@/base/utils/uuid';
import type { MediaTime } from '@/base/wasm/media-time';
import {
  CURRENT_PROJECT_VERSION,
  DEFAULT_BACKGROUND_COLOR,
  DEFAULT_CANVAS_SIZE,
  type TProject,
  type TProjectSettings,
  type TScene,
  type TTimelineViewState,
} from './types';
import { DEFAULTS } from '@/model/params/defaults';

export const NEW_PROJECT_MAIN_SCENE_NAME = 'Main scene';
export const CANNOT_DELETE_MAIN_SCENE = '不能删除主场景';

export function getMainScene({ scenes }: { scenes: ReadonlyArray<TScene> }): TScene | undefined {
  return scenes.find((s) => s.isMain);
}

/** By id, else the main scene, else the first, else none. */
export function findCurrentScene({
  scenes,
  currentSceneId,
}: {
  scenes: ReadonlyArray<TScene>;
  currentSceneId: string;
}): TScene | undefined {
  return scenes.find((s) => s.id === currentSceneId) ?? getMainScene({ scenes }) ?? scenes[0];
}

export function getProjectDurationFromScenes({ scenes }: { scenes: ReadonlyArray<TScene> }): MediaTime {
  const scene = getMainScene({ scenes }) ?? scenes[0];
  return scene ? calculateTotalDuration({ tracks: scene.tracks }) : 0;
}

export function canDeleteScene({ scene }: { scene: TScene }): { canDelete: true } | { canDelete: false; reason: string } {
  return scene.isMain ? { canDelete: false, reason: CANNOT_DELETE_MAIN_SCENE } : { canDelete: true };
}

export function getFallbackSceneAfterDelete({
  scenes,
  deletedSceneId,
  currentSceneId,
}: {
  scenes: ReadonlyArray<TScene>;
  deletedSceneId: string;
  currentSceneId: string;
}): TScene | undefined {
  if (deletedSceneId !== currentSceneId) {
    const current = scenes.find((s) => s.id === currentSceneId);
    if (current) return current;
  }
  return getMainScene({ scenes });
}

export function updateSceneInArray({
  scenes,
  sceneId,
  updates,
}: {
  scenes: ReadonlyArray<TScene>;
  sceneId: string;
  updates: Partial<Omit<TScene, 'id'>>;
}): ReadonlyArray<TScene> {
  if (!scenes.some((s) => s.id === sceneId)) return scenes;
  return deepFreeze(scenes.map((s) => (s.id === sceneId ? { ...s, ...updates } : s)));
}

export function buildDefaultProjectSettings(): TProjectSettings {
  return {
    fps: DEFAULT_FPS,
    canvasSize: DEFAULT_CANVAS_SIZE,
    canvasSizeMode: 'preset',
    lastCustomCanvasSize: null,
    originalCanvasSize: null,
    background: { type: 'color', color: DEFAULT_BACKGROUND_COLOR },
  };
}

/** A new project: one main scene "Main scene", default settings, the current format version. */
export function buildNewProject({ name }: { name: string }): TProject {
  const now = new Date();
  const scene = buildDefaultScene({ name: NEW_PROJECT_MAIN_SCENE_NAME, isMain: true });
  return deepFreeze({
    metadata: { id: generateUUID(), name, duration: 0, createdAt: now, updatedAt: now },
    scenes: [scene],
    currentSceneId: scene.id,
    settings: buildDefaultProjectSettings(),
    version: CURRENT_PROJECT_VERSION,
  });
}

/** The project's timeline view state, with defaults for projects saved without one. */
export function getTimelineViewState(project: Pick<TProject, 'timelineViewState'>): TTimelineViewState {
  return project.timelineViewState ?? DEFAULTS.timelineViewState;
}
