// The time ruler over the rows: ticks and labels for the visible stretch only.
'use client';

import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { memo } from 'react';
import type { FrameRate } from '@/base/wasm/media-time';
import { formatRulerLabel, getRulerConfig, shouldShowLabel } from '@/model/timeline/ruler-scale';
import { getTimelinePixelsPerSecond, getVisibleTickRange, TIMELINE_RULER_HEIGHT_PX, timelineTimeToSnappedPixels } from '@/model/timeline/view/geometry';

export const TimelineRuler = memo(function TimelineRuler(props: {
  zoom: number;
  fps: FrameRate;
  width: number;
  durationTicks: number;
  scrollLeft: number;
  viewportWidth: number;
}) {
  const { zoom, fps, width, durationTicks, scrollLeft, viewportWidth } = props;
  const P = getTimelinePixelsPerSecond(zoom);
  const { labelIntervalSeconds, tickIntervalSeconds } = getRulerConfig({ zoomLevel: zoom, fps });
  const effective = Math.max(durationTicks / TICKS_PER_SECOND, width / P);
  const { first, last } = getVisibleTickRange({ scrollLeft, viewportWidth, pixelsPerSecond: P, tickIntervalSeconds, effectiveDurationSeconds: effective });
  const ticks = [];
  for (let k = first; k <= last; k++) {
    const time = k * tickIntervalSeconds;
    const x = timelineTimeToSnappedPixels(Math.round(time * TICKS_PER_SECOND), zoom);
    const labelled = shouldShowLabel({ time, labelIntervalSeconds });
    ticks.push(
      <div key={k} className="absolute top-0 h-full" style={{ left: x }} data-tick-seconds={time}>
        <div className={labelled ? 'h-full w-px bg-neutral-500' : 'absolute bottom-0 h-1.5 w-px bg-neutral-600'} />
        {labelled ? (
          <span className="absolute left-1 top-0.5 select-none whitespace-nowrap text-[10px] leading-none text-neutral-400" data-ruler-label>
            {formatRulerLabel({ timeInSeconds: time, fps })}
          </span>
        ) : null}
      </div>,
    );
  }
  return (
    <div
      role="slider"
      tabIndex={0}
      aria-label="时间轴标尺"
      aria-valuemin={0}
      aria-valuemax={durationTicks}
      aria-valuenow={0}
      className="relative overflow-hidden border-b border-neutral-800"
      style={{ width, height: TIMELINE_RULER_HEIGHT_PX }}
      data-timeline-ruler
    >
      {ticks}
    </div>
  );
});
