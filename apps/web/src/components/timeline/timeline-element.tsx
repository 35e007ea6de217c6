// One element box inside a track row: body colour, content by kind, selection ring, trim handles, volume line, keyframes and menu.
'use client';

import { memo } from 'react';
import { ContextMenu, ContextMenuTrigger } from '@/components/ui/context-menu';
import type { MediaAsset, TimelineElement, TrackType } from '@/timeline/types';
import { getTrackHeight, TRACK_BODY_COLORS } from '@/timeline/view/geometry';
import { ElementContent } from './element-content';
import { ElementContextMenu } from './element-context-menu';
import { ElementDiamonds, ElementLanes } from './element-keyframes';
import { ElementVolumeLine } from './element-volume-line';
import { useTimelineGestures } from './timeline-context';
import { WaveformCanvas } from './waveform-canvas';

export { THUMBNAIL_ASPECT } from './element-content';

const HANDLE_PX = 8;
const TICKS = 120000;

/** A position along the timeline in CSS, following the rows' `--tl-pps` (pixels per second) without a React render. */
export const cssTimelinePx = (ticks: number, snapped: boolean): string =>
  snapped ? `round(calc(var(--tl-pps) * ${ticks / TICKS}), var(--tl-dpx, 1px))` : `calc(var(--tl-pps) * ${ticks / TICKS})`;

export interface ElementDragPlacement {
  /** Start in ticks while dragged. */
  readonly start: number;
  /** Vertical travel of the pointer since the drag began. */
  readonly dy: number;
}

export const TimelineElementBox = memo(function TimelineElementBox(props: {
  element: TimelineElement;
  trackId: string;
  trackType: TrackType;
  height: number;
  selected: boolean;
  expanded: boolean;
  asset: MediaAsset | undefined;
  drag: ElementDragPlacement | null;
  dropOnto: boolean;
}) {
  const { element, trackId, trackType, height, selected, expanded, asset, drag, dropOnto } = props;
  const g = useTimelineGestures();
  const start = drag ? drag.start : element.startTime;
  const trackHeight = getTrackHeight(trackType);
  const hidden = 'hidden' in element && element.hidden === true;
  const ref = { trackId, elementId: element.id };
  const color = TRACK_BODY_COLORS[trackType];
  const hasMediaAudio = element.type === 'audio' || (element.type === 'video' && asset?.hasAudio !== false);
  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>
        <div
          className="absolute top-0"
          style={{
            left: cssTimelinePx(start, true),
            width: cssTimelinePx(element.duration, false),
            height: expanded ? height : trackHeight,
            transform: drag ? `translateY(${drag.dy}px)` : undefined,
            zIndex: drag ? 5 : undefined,
          }}
          data-timeline-element={element.id}
          data-element-type={element.type}
          data-selected={selected || undefined}
          onMouseDown={(e) => g.element.onElementMouseDown(e, ref, element.startTime, e.currentTarget.getBoundingClientRect().left)}
          onClick={(e) => g.element.onElementClick(e, ref)}
        >
          <div
            className={`absolute inset-y-0 overflow-hidden rounded-[4px] ${selected ? 'ring-[1.5px] ring-primary' : ''}`}
            style={{ left: 1.5, right: 1.5 }}
          >
            <div
              className="relative flex flex-col overflow-hidden"
              style={{ height: trackHeight, background: color === 'transparent' ? undefined : color, opacity: hidden || dropOnto ? 0.5 : 1 }}
            >
              <ElementContent element={element} trackId={trackId} trackHeight={trackHeight} asset={asset} />
              {element.type === 'audio' ? <WaveformCanvas element={element} asset={asset} /> : null}
              {element.type === 'audio' ? <ElementVolumeLine element={element} trackId={trackId} top={0} height={trackHeight} /> : null}
              {selected ? <ElementDiamonds element={element} trackId={trackId} displayedStart={start} top={trackHeight / 2} /> : null}
            </div>
            {expanded ? <ElementLanes element={element} trackId={trackId} displayedStart={start} top={trackHeight} /> : null}
          </div>
          {selected
            ? (['left', 'right'] as const).map((side) => (
                <div
                  key={side}
                  role="separator"
                  aria-label={`${side === 'left' ? 'Left' : 'Right'} resize handle`}
                  className="absolute top-0 z-[2] cursor-ew-resize"
                  style={{ [side]: -HANDLE_PX / 2, width: HANDLE_PX, height: trackHeight }}
                  onMouseDown={(e) => g.resize.onResizeStart(e, ref, side)}
                  onClick={(e) => e.stopPropagation()}
                  data-resize-handle={side}
                />
              ))
            : null}
        </div>
      </ContextMenuTrigger>
      <ElementContextMenu element={element} trackId={trackId} hasMediaAudio={hasMediaAudio} />
    </ContextMenu>
  );
});
