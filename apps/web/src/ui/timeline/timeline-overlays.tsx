// Lines and shapes drawn over the rows during gestures: the drop line of a new track and the box-selection rectangle.
'use client';

import type { TimelineTrack } from '@/model/timeline/types';
import type { SeekController } from '@/ui/timeline/controllers/playhead-seek';
import { getDropLineTop } from '@/model/timeline/view/drop-target';
import { TIMELINE_INDICATOR_LINE_WIDTH_PX, TIMELINE_LAYERS } from '@/model/timeline/view/geometry';
import { useControllerValue } from './timeline-context';

export function TimelineOverlays({ rows, extraOf, seek, dragLineIndex }: { rows: ReadonlyArray<TimelineTrack>; extraOf(i: number): number; seek: SeekController; dragLineIndex: number | null }) {
  const rect = useControllerValue(seek, (s) => s.boxRect);
  return (
    <>
      {dragLineIndex !== null ? (
        <div
          className="pointer-events-none absolute inset-x-0 bg-primary"
          style={{ top: getDropLineTop(rows, dragLineIndex, extraOf) - TIMELINE_INDICATOR_LINE_WIDTH_PX - 1, height: TIMELINE_INDICATOR_LINE_WIDTH_PX, zIndex: TIMELINE_LAYERS.dragLine }}
          data-drop-line={dragLineIndex}
        />
      ) : null}
      {rect ? (
        <div
          className="pointer-events-none absolute border border-primary bg-primary/15"
          style={{ left: rect.left, top: rect.top, width: rect.right - rect.left, height: rect.bottom - rect.top, zIndex: TIMELINE_LAYERS.dragLine }}
          data-box-selection
        />
      ) : null}
    </>
  );
}
