/**
 * Places the element boxes and the plain-bar layers of the rows at the zoom, writing their styles
 * directly: a zoom step restyles each drawn box once and re-renders none. The panel sets the zoom in the
 * same commit that draws the new ruler, so boxes and ticks move together.
 */
import { createContext, useContext, useLayoutEffect, type RefObject } from 'react';
import { BASE_TIMELINE_PIXELS_PER_SECOND, timelineTimeToPixels, timelineTimeToSnappedPixels } from '@/model/timeline/view/geometry';

/** The style a placed element needs; an HTMLElement has it. */
export interface Placed {
  readonly style: { left: string; width: string; transform: string };
}

type Place = { kind: 'box'; start: number; duration: number } | { kind: 'scaled'; basePixelsPerSecond: number };

export class ZoomPlacement {
  private readonly placed = new Map<Placed, Place>();

  constructor(private zoom: number) {}

  getZoom(): number {
    return this.zoom;
  }

  /** A box from `start` (ticks, left edge on the device grid) lasting `duration` ticks. */
  placeBox(el: Placed, start: number, duration: number): void {
    this.add(el, { kind: 'box', start, duration });
  }

  /** A layer laid out at `basePixelsPerSecond`, scaled horizontally to the zoom. */
  placeScaled(el: Placed, basePixelsPerSecond: number): void {
    this.add(el, { kind: 'scaled', basePixelsPerSecond });
  }

  remove(el: Placed): void {
    this.placed.delete(el);
  }

  setZoom(zoom: number): void {
    if (zoom === this.zoom) return;
    this.zoom = zoom;
    for (const [el, place] of this.placed) this.write(el, place);
  }

  private add(el: Placed, place: Place): void {
    this.placed.set(el, place);
    this.write(el, place);
  }

  private write(el: Placed, place: Place): void {
    if (place.kind === 'scaled') {
      el.style.transform = `scaleX(${(this.zoom * BASE_TIMELINE_PIXELS_PER_SECOND) / place.basePixelsPerSecond})`;
      return;
    }
    el.style.left = `${timelineTimeToSnappedPixels(place.start, this.zoom)}px`;
    el.style.width = `${timelineTimeToPixels(place.duration, this.zoom)}px`;
  }
}

export const ZoomPlacementContext = createContext<ZoomPlacement | null>(null);

function useZoomPlacement(): ZoomPlacement {
  const value = useContext(ZoomPlacementContext);
  if (!value) throw new Error('zoom placement outside the timeline panel');
  return value;
}

/** Keeps the box in `ref` placed from `start` for `duration` ticks while mounted. */
export function usePlacedBox(ref: RefObject<HTMLElement | null>, start: number, duration: number): void {
  const placement = useZoomPlacement();
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    placement.placeBox(el, start, duration);
    return () => placement.remove(el);
  }, [placement, ref, start, duration]);
}

/** Keeps the layer in `ref` scaled from `basePixelsPerSecond` to the zoom while mounted. */
export function useScaledLayer(ref: RefObject<HTMLElement | null>, basePixelsPerSecond: number): void {
  const placement = useZoomPlacement();
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    placement.placeScaled(el, basePixelsPerSecond);
    return () => placement.remove(el);
  }, [placement, ref, basePixelsPerSecond]);
}
