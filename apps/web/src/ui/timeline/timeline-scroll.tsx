// The rows' horizontal scroll as a small store, and the parts drawn from it without re-rendering the panel: the ruler and the snap line.
'use client';

import { memo, useSyncExternalStore } from 'react';
import type { FrameRate } from '@/base/wasm/media-time';
import { Listeners } from '@/ui/timeline/controllers/gesture-context';
import { getCenteredLineLeft, TIMELINE_INDICATOR_LINE_WIDTH_PX, TIMELINE_LAYERS } from '@/model/timeline/view/geometry';
import { TimelineRuler } from './timeline-ruler';

/** The ruler re-makes its ticks every this many pixels of scroll; its buffer (at least 200 px) covers the rest. */
const RULER_SCROLL_STEP_PX = 100;

export class ScrollPosition {
  private value = 0;
  private readonly listeners = new Listeners();
  subscribe = this.listeners.subscribe;
  get = (): number => this.value;
  set(value: number): void {
    if (value === this.value) return;
    this.value = value;
    this.listeners.notify();
  }
}

export const ScrolledRuler = memo(function ScrolledRuler(props: { scroll: ScrollPosition; zoom: number; fps: FrameRate; width: number; durationTicks: number; viewportWidth: number }) {
  const { scroll, ...rest } = props;
  const stepped = useSyncExternalStore(scroll.subscribe, () => Math.floor(scroll.get() / RULER_SCROLL_STEP_PX) * RULER_SCROLL_STEP_PX);
  return <TimelineRuler {...rest} scrollLeft={stepped} />;
});

export function SnapIndicator({ scroll, x, height }: { scroll: ScrollPosition; x: number; height: number }) {
  const left = useSyncExternalStore(scroll.subscribe, scroll.get);
  return (
    <div
      className="pointer-events-none absolute top-0 bg-sky-400"
      style={{ width: TIMELINE_INDICATOR_LINE_WIDTH_PX, height, transform: `translateX(${getCenteredLineLeft(x - left)}px)`, zIndex: TIMELINE_LAYERS.snapIndicator }}
      data-snap-indicator
    />
  );
}
