// One element box inside a track row: body colour, content by kind, selection ring, trim handles, volume line, keyframes and menu.
'use client';

import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { memo, useRef } from 'react';
import type { ElementRef, MediaAsset, TimelineElement, TrackType } from '@/model/timeline/types';
import { BASE_TIMELINE_PIXELS_PER_SECOND, getTrackHeight, TRACK_BODY_COLORS, TRACK_LABEL_COLORS } from '@/model/timeline/view/geometry';
import { ElementContent } from './element-content';
import { ElementDiamonds, ElementLanes } from './element-keyframes';
import { ElementVolumeLine } from './element-volume-line';
import { useTimelineGestures } from './timeline-context';
import { WaveformCanvas } from './waveform-canvas';
import { usePlacedBox } from './zoom-placement';

export { THUMBNAIL_ASPECT } from './element-content';

const HANDLE_PX = 8;

export interface ElementDragPlacement {
  /** Start in ticks while dragged. */
  readonly start: number;
  /** Vertical travel of the pointer since the drag began. */
  readonly dy: number;
}

/** The inside of a box: body colour, content, volume line, diamonds, lanes and trim handles. */
const ElementBody = memo(function ElementBody(props: {
  element: TimelineElement;
  trackId: string;
  trackType: TrackType;
  selected: boolean;
  expanded: boolean;
  asset: MediaAsset | undefined;
  displayedStart: number;
  dropOnto: boolean;
}) {
  const { element, trackId, trackType, selected, expanded, asset, displayedStart, dropOnto } = props;
  const g = useTimelineGestures();
  const trackHeight = getTrackHeight(trackType);
  const hidden = 'hidden' in element && element.hidden === true;
  const ref = { trackId, elementId: element.id };
  const color = TRACK_BODY_COLORS[trackType];
  return (
    <>
      <div className={`absolute inset-y-0 overflow-hidden rounded-[4px] ${selected ? 'ring-[1.5px] ring-primary' : ''}`} style={{ left: 1.5, right: 1.5 }}>
        <div
          className="relative flex flex-col overflow-hidden"
          style={{ height: trackHeight, background: color === 'transparent' ? undefined : color, color: TRACK_LABEL_COLORS[trackType], opacity: hidden || dropOnto ? 0.5 : 1 }}
        >
          <ElementContent element={element} trackId={trackId} trackHeight={trackHeight} asset={asset} />
          {element.type === 'audio' ? <WaveformCanvas element={element} asset={asset} /> : null}
          {element.type === 'audio' ? <ElementVolumeLine element={element} trackId={trackId} top={0} height={trackHeight} /> : null}
          {selected ? <ElementDiamonds element={element} trackId={trackId} displayedStart={displayedStart} top={trackHeight / 2} /> : null}
        </div>
        {expanded ? <ElementLanes element={element} trackId={trackId} displayedStart={displayedStart} top={trackHeight} /> : null}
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
    </>
  );
});

/**
 * A positioned box. The zoom placement writes its left edge and width, so it re-renders only when its
 * own element, selection, drag or drop state changes, never on a zoom step.
 */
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
  const trackHeight = getTrackHeight(trackType);
  const displayedStart = drag ? drag.start : element.startTime;
  const box = useRef<HTMLDivElement>(null);
  usePlacedBox(box, displayedStart, element.duration);
  return (
    <div
      ref={box}
      className="absolute top-0"
      style={{
        height: expanded ? height : trackHeight,
        transform: drag ? `translateY(${drag.dy}px)` : undefined,
        zIndex: drag ? 5 : undefined,
      }}
      onMouseDown={(e) => g.element.onElementMouseDown(e, { trackId, elementId: element.id }, element.startTime, e.currentTarget.getBoundingClientRect().left)}
      onClick={(e) => g.element.onElementClick(e, { trackId, elementId: element.id })}
      data-timeline-element={element.id}
      data-element-type={element.type}
      data-selected={selected || undefined}
      data-drop-onto={dropOnto || undefined}
    >
      <ElementBody
        element={element}
        trackId={trackId}
        trackType={trackType}
        selected={selected}
        expanded={expanded}
        asset={asset}
        displayedStart={displayedStart}
        dropOnto={dropOnto}
      />
    </div>
  );
});

/** Pixels per second of the compact layer before the zoom placement scales it. */
export const COMPACT_LAYER_PPS = BASE_TIMELINE_PIXELS_PER_SECOND;

/**
 * Elements too narrow to show content, drawn as plain bars at zoom 1 inside a layer that the zoom
 * placement scales horizontally: a zoom step changes one transform per row and restyles no bar.
 */
export const CompactBars = memo(function CompactBars(props: { elements: ReadonlyArray<TimelineElement>; trackId: string; trackType: TrackType; hiddenTrack: boolean }) {
  const { elements, trackId, trackType } = props;
  const g = useTimelineGestures();
  const color = TRACK_BODY_COLORS[trackType];
  const height = getTrackHeight(trackType);
  return (
    <>
      {elements.map((element) => {
        const ref: ElementRef = { trackId, elementId: element.id };
        const hidden = 'hidden' in element && element.hidden === true;
        return (
          <div
            key={element.id}
            className="absolute top-0"
            style={{
              left: (element.startTime / TICKS_PER_SECOND) * COMPACT_LAYER_PPS,
              width: (element.duration / TICKS_PER_SECOND) * COMPACT_LAYER_PPS,
              height,
              background: color === 'transparent' ? '#52525b' : color,
              opacity: hidden ? 0.5 : 1,
            }}
            data-timeline-element={element.id}
            data-element-type={element.type}
            data-compact
            onMouseDown={(e) => g.element.onElementMouseDown(e, ref, element.startTime, e.currentTarget.getBoundingClientRect().left)}
            onClick={(e) => g.element.onElementClick(e, ref)}
          />
        );
      })}
    </>
  );
});
