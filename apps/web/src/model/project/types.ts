import type { FrameRate, MediaTime } from '@/base/wasm/media-time';
import type { SceneTracks } from '@/model/timeline/types';

export const CURRENT_PROJECT_VERSION = 31;

export interface TCanvasSize {
  readonly width: number;
  readonly height: number;
}

export type TBackground =
  | { readonly type: 'color'; readonly color: string }
  | { readonly type: 'blur'; readonly blurIntensity?: number };

export interface TProjectSettings {
  readonly fps: FrameRate;
  readonly canvasSize: TCanvasSize;
  readonly canvasSizeMode: 'preset' | 'custom';
  readonly lastCustomCanvasSize: TCanvasSize | null;
  readonly originalCanvasSize: TCanvasSize | null;
  readonly background: TBackground;
}

export interface TProjectMetadata {
  readonly id: string;
  readonly name: string;
  readonly thumbnail?: string;
  readonly duration: MediaTime;
  readonly createdAt: Date;
  readonly updatedAt: Date;
}

export interface TTimelineViewState {
  readonly zoomLevel: number;
  readonly scrollLeft: number;
  readonly playheadTime: MediaTime;
}

export interface Bookmark {
  readonly time: MediaTime;
  readonly note?: string;
  readonly color?: string;
  readonly duration?: MediaTime;
}

export interface TScene {
  readonly id: string;
  readonly name: string;
  readonly isMain: boolean;
  readonly tracks: SceneTracks;
  readonly bookmarks: ReadonlyArray<Bookmark>;
  readonly createdAt: Date;
  readonly updatedAt: Date;
}

export interface TProject {
  readonly metadata: TProjectMetadata;
  readonly scenes: ReadonlyArray<TScene>;
  readonly currentSceneId: string;
  readonly settings: TProjectSettings;
  readonly version: number;
  readonly timelineViewState?: TTimelineViewState;
}

export const DEFAULT_BACKGROUND_BLUR_INTENSITY = 10;
export const BACKGROUND_BLUR_INTENSITY_PRESETS = Object.freeze([
  Object.freeze({ label: 'Light', value: 100 }),
  Object.freeze({ label: 'Medium', value: 200 }),
  Object.freeze({ label: 'Heavy', value: 500 }),
]);
export const DEFAULT_CANVAS_PRESETS: ReadonlyArray<TCanvasSize> = Object.freeze(
  [
    [1920, 1080],
    [1080, 1920],
    [1080, 1080],
    [1440, 1080],
  ].map(([width, height]) => Object.freeze({ width, height })),
);
export const DEFAULT_CANVAS_SIZE: TCanvasSize = DEFAULT_CANVAS_PRESETS[0];
export const DEFAULT_BACKGROUND_COLOR = '#000000';

export function getBackgroundBlurIntensity(background: TBackground): number | undefined {
  if (background.type !== 'blur') return undefined;
  return background.blurIntensity ?? DEFAULT_BACKGROUND_BLUR_INTENSITY;
}
