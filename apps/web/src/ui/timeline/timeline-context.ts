// What the timeline panel hands to its rows and element boxes: the gesture controllers and the live zoom.
'use client';

import { createContext, useContext, useMemo, useSyncExternalStore } from 'react';
import type { DragDropController } from '@/ui/timeline/controllers/drag-drop';
import type { ElementInteractionController } from '@/ui/timeline/controllers/element-interaction';
import type { KeyframeDragController } from '@/ui/timeline/controllers/keyframe-drag';
import type { PlayheadController, SeekController } from '@/ui/timeline/controllers/playhead-seek';
import type { ResizeController } from '@/ui/timeline/controllers/resize-controller';
import type { ZoomController } from '@/model/timeline/view/zoom-controller';

export interface TimelineGestures {
  readonly zoom: ZoomController;
  readonly element: ElementInteractionController;
  readonly resize: ResizeController;
  readonly playhead: PlayheadController;
  readonly seek: SeekController;
  readonly drop: DragDropController;
  readonly keyframes: KeyframeDragController;
}

export const TimelineGesturesContext = createContext<TimelineGestures | null>(null);

export function useTimelineGestures(): TimelineGestures {
  const value = useContext(TimelineGesturesContext);
  if (!value) throw new Error('useTimelineGestures outside the timeline panel');
  return value;
}

/** The zoom level, for the few parts of a box that draw in pixels (keyframe diamonds of selected elements); boxes are placed by the zoom placement. */
export function useTimelineZoom(): number {
  const { zoom } = useTimelineGestures();
  const subscribe = useMemo(() => zoom.subscribe.bind(zoom), [zoom]);
  return useSyncExternalStore(subscribe, () => zoom.zoomLevel, () => zoom.zoomLevel);
}

/** Re-renders on a controller's changes and returns a value read from it. */
export function useControllerValue<C extends { subscribe(fn: () => void): () => void }, T>(controller: C, read: (c: C) => T): T {
  return useSyncExternalStore(controller.subscribe, () => read(controller), () => read(controller));
}
