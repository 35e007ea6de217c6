// Keyframe diamonds on a selected element's body and its expanded keyframe lanes, with their presses, clicks and drags.
'use client';

import { useMemo, useRef, useState } from 'react';
import type { SelectedKeyframeRef } from '@/model/animation/types';
import { useEditor } from '@/editor/core/use-editor';
import type { TimelineElement } from '@/model/timeline/types';
import { KEYFRAME_DIAMOND_SIZE_PX, KEYFRAME_LANE_HEIGHT_PX, timelineTimeToSnappedPixels } from '@/model/timeline/view/geometry';
import { beyondThreshold, mergeSelection, rectFromPoints, rectsOverlap, type Rect } from '@/model/timeline/view/gestures';
import { getExpandedRows, getKeyframeIndicators, getLaneOrderedKeyframes, keyframeIdentity, MIN_ELEMENT_WIDTH_FOR_DIAMONDS_PX } from '@/model/timeline/view/keyframe-lanes';
import { useControllerValue, useTimelineGestures, useTimelineZoom } from './timeline-context';

function Diamond(props: { left: number; top: number; selected: boolean; label: string; onMouseDown(e: React.MouseEvent): void; onClick(e: React.MouseEvent): void; inert?: boolean }) {
  const half = KEYFRAME_DIAMOND_SIZE_PX / 2;
  return (
    <button
      type="button"
      aria-label={props.label}
      className={`absolute flex items-center justify-center ${props.inert ? 'pointer-events-none' : ''}`}
      style={{ left: props.left - half, top: props.top - half, width: KEYFRAME_DIAMOND_SIZE_PX, height: KEYFRAME_DIAMOND_SIZE_PX }}
      onMouseDown={props.onMouseDown}
      onClick={props.onClick}
      data-keyframe-diamond
      data-selected={props.selected || undefined}
    >
      <span className={`block size-2 rotate-45 border border-black/60 ${props.selected ? 'bg-primary' : 'bg-white'}`} />
    </button>
  );
}

function useSelectedKeyframeIds(): ReadonlySet<string> {
  const selected = useEditor((e) => e.selection.getSelectedKeyframes());
  return useMemo(() => new Set(selected.map(keyframeIdentity)), [selected]);
}

/** Diamonds over the body of a selected element at least 40 px wide. */
export function ElementDiamonds({ element, trackId, displayedStart, top }: { element: TimelineElement; trackId: string; displayedStart: number; top: number }) {
  const zoom = useTimelineZoom();
  const { keyframes } = useTimelineGestures();
  useControllerValue(keyframes, (k) => k.state);
  const selectedIds = useSelectedKeyframeIds();
  const left = timelineTimeToSnappedPixels(displayedStart, zoom);
  const width = timelineTimeToSnappedPixels(displayedStart + element.duration, zoom) - left;
  const indicators = useMemo(
    () => getKeyframeIndicators({ animations: element.animations, trackId, elementId: element.id, displayedStart, zoom, elementLeft: left }),
    [element, trackId, displayedStart, zoom, left],
  );
  if (width < MIN_ELEMENT_WIDTH_FOR_DIAMONDS_PX || indicators.length === 0) return null;
  const ordered = indicators.flatMap((i) => i.keyframes);
  return (
    <div className="pointer-events-none absolute inset-0" data-keyframe-diamonds>
      {indicators.map((ind) => {
        const time = keyframes.getVisualOffsetTicks(ind.keyframes[0]!, ind.time, element.duration);
        const x = timelineTimeToSnappedPixels(displayedStart + time, zoom) - left;
        return (
          <div key={ind.time} className="pointer-events-auto">
            <Diamond
              left={x}
              top={top}
              label="Select keyframe"
              selected={ind.keyframes.some((k) => selectedIds.has(keyframeIdentity(k)))}
              onMouseDown={(e) => keyframes.onKeyframeMouseDown(e, { trackId, element, keyframes: ind.keyframes })}
              onClick={(e) => keyframes.onKeyframeClick(e, { element, keyframes: ind.keyframes, time: ind.time, ordered })}
            />
          </div>
        );
      })}
    </div>
  );
}

/** The expanded lanes below an element body: one 20 px lane per animated property, with its own box selection. */
export function ElementLanes({ element, trackId, displayedStart, top }: { element: TimelineElement; trackId: string; displayedStart: number; top: number }) {
  const editor = useEditor();
  const zoom = useTimelineZoom();
  const { keyframes } = useTimelineGestures();
  useControllerValue(keyframes, (k) => k.state);
  const selectedIds = useSelectedKeyframeIds();
  const rows = useMemo(() => getExpandedRows(element.animations), [element.animations]);
  const ordered = useMemo(() => getLaneOrderedKeyframes({ animations: element.animations, trackId, elementId: element.id }), [element, trackId]);
  const left = timelineTimeToSnappedPixels(displayedStart, zoom);
  const indicators = useMemo(
    () => getKeyframeIndicators({ animations: element.animations, trackId, elementId: element.id, displayedStart, zoom, elementLeft: left }),
    [element, trackId, displayedStart, zoom, left],
  );
  const box = useRef<{ x: number; y: number; held: ReadonlyArray<SelectedKeyframeRef>; additive: boolean; active: boolean } | null>(null);
  const [rect, setRect] = useState<Rect | null>(null);
  if (rows.length === 0) return null;

  const local = (e: { clientX: number; clientY: number }, el: HTMLElement) => {
    const r = el.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };
  const hitsIn = (area: Rect): SelectedKeyframeRef[] => {
    const half = KEYFRAME_DIAMOND_SIZE_PX / 2;
    const hits: SelectedKeyframeRef[] = [];
    rows.forEach((row, laneIndex) => {
      const cy = laneIndex * KEYFRAME_LANE_HEIGHT_PX + KEYFRAME_LANE_HEIGHT_PX / 2;
      for (const ind of indicators) {
        for (const k of ind.keyframes) {
          if (k.propertyPath !== row.propertyPath) continue;
          if (rectsOverlap({ left: ind.offsetPx - half, right: ind.offsetPx + half, top: cy - half, bottom: cy + half }, area)) hits.push(k);
        }
      }
    });
    return hits;
  };

  return (
    <div
      className="absolute inset-x-0 border-t border-white/10 bg-black/20"
      style={{ top, height: rows.length * KEYFRAME_LANE_HEIGHT_PX }}
      data-keyframe-lanes
      onMouseDown={(e) => {
        if (e.button !== 0) return;
        e.stopPropagation();
        const target = e.currentTarget;
        const start = local(e, target);
        box.current = { ...start, held: editor.selection.getSelectedKeyframes(), additive: e.ctrlKey || e.metaKey, active: false };
        const move = (m: MouseEvent) => {
          const b = box.current;
          if (!b) return;
          const p = local(m, target);
          if (!b.active && !beyondThreshold(p.x - b.x, p.y - b.y)) return;
          b.active = true;
          const area = rectFromPoints(b.x, b.y, p.x, p.y);
          setRect(area);
          editor.selection.setSelectedKeyframes({ keyframes: mergeSelection(b.held, hitsIn(area), b.additive, keyframeIdentity) });
        };
        const up = () => {
          document.removeEventListener('mousemove', move);
          document.removeEventListener('mouseup', up);
          const b = box.current;
          box.current = null;
          setRect(null);
          if (b && !b.active && !b.additive && !e.shiftKey) editor.selection.clearKeyframeSelection();
        };
        document.addEventListener('mousemove', move);
        document.addEventListener('mouseup', up);
      }}
      onClick={(e) => e.stopPropagation()}
    >
      {rows.map((row, laneIndex) => (
        <div key={row.propertyPath} className="absolute inset-x-0 border-b border-white/5" style={{ top: laneIndex * KEYFRAME_LANE_HEIGHT_PX, height: KEYFRAME_LANE_HEIGHT_PX }} data-lane={row.propertyPath}>
          {indicators.flatMap((ind) =>
            ind.keyframes
              .filter((k) => k.propertyPath === row.propertyPath)
              .map((k) => {
                const time = keyframes.getVisualOffsetTicks(k, ind.time, element.duration);
                return (
                  <Diamond
                    key={k.keyframeId}
                    left={timelineTimeToSnappedPixels(displayedStart + time, zoom) - left}
                    top={KEYFRAME_LANE_HEIGHT_PX / 2}
                    label="选择关键帧"
                    inert={rect !== null}
                    selected={selectedIds.has(keyframeIdentity(k))}
                    onMouseDown={(ev) => keyframes.onKeyframeMouseDown(ev, { trackId, element, keyframes: [k] })}
                    onClick={(ev) => keyframes.onKeyframeClick(ev, { element, keyframes: [k], time: ind.time, ordered })}
                  />
                );
              }),
          )}
        </div>
      ))}
      {rect ? <div className="pointer-events-none absolute border border-primary bg-primary/10" style={{ left: rect.left, top: rect.top, width: rect.right - rect.left, height: rect.bottom - rect.top }} /> : null}
    </div>
  );
}
