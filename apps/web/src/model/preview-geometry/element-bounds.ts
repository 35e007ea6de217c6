/** Where visual elements sit on the canvas at a time, and which of them lie under a point. */
import { resolveTransformAtTime } from '@/model/animation/evaluate';
import { getElementTransform } from '@/model/preview-geometry/transform';
import { DEFAULT_GRAPHIC_SOURCE_SIZE } from '@/model/graphics/types';
import { stickerNaturalSize } from '@/model/stickers/natural-size';
import { measureTextElement } from '@/model/text/element';
import type { MeasureContext } from '@/model/text/layout';
import type { ElementRef, MediaAsset, SceneTracks, TimelineElement, TimelineTrack } from '@/model/timeline/types';

/** Centre in canvas pixels; width and height are negative when mirrored; rotation in degrees. */
export interface ElementBounds {
  readonly cx: number;
  readonly cy: number;
  readonly width: number;
  readonly height: number;
  readonly rotation: number;
}

export interface ElementWithBounds {
  readonly trackId: string;
  readonly elementId: string;
  readonly element: TimelineElement;
  readonly bounds: ElementBounds;
}

export interface CanvasSize {
  readonly width: number;
  readonly height: number;
}

/** The natural size of a sticker image when it is known (loaded); null otherwise. */
export type StickerSizeLookup = (stickerId: string) => { width: number; height: number } | null;

export interface VisibleBoundsArgs {
  readonly tracks: SceneTracks;
  readonly currentTime: number;
  readonly canvasSize: CanvasSize;
  readonly mediaAssets: ReadonlyArray<MediaAsset>;
  readonly stickerSize?: StickerSizeLookup;
  readonly measureContext?: MeasureContext;
}

const usable = (n: number | undefined): n is number => typeof n === 'number' && Number.isFinite(n) && n > 0;

/** Visible overlay tracks then the main track, reversed: the bottom track first. */
export function tracksInPaintOrder(tracks: SceneTracks): TimelineTrack[] {
  return [...tracks.overlay.filter((t) => !t.hidden), ...(tracks.main.hidden ? [] : [tracks.main])].reverse();
}

function containBox(canvas: CanvasSize, sw: number, sh: number, scaleX: number, scaleY: number): { width: number; height: number } {
  const contain = Math.min(canvas.width / sw, canvas.height / sh);
  return { width: sw * contain * scaleX, height: sh * contain * scaleY };
}

/** One element's bounds at the scene time, or null for elements without a picture of their own. */
export function getElementBounds(element: TimelineElement, args: Omit<VisibleBoundsArgs, 'tracks'>): ElementBounds | null {
  if (element.type === 'audio' || element.type === 'effect') return null;
  if ('hidden' in element && element.hidden) return null;
  const { canvasSize, currentTime } = args;
  const localTime = Math.max(0, currentTime - element.startTime);
  const t = resolveTransformAtTime(getElementTransform(element.params), element.animations, localTime);
  const cx = canvasSize.width / 2 + t.position.x;
  const cy = canvasSize.height / 2 + t.position.y;
  let source: { width: number; height: number };
  switch (element.type) {
    case 'video':
    case 'image': {
      const asset = args.mediaAssets.find((a) => a.id === element.mediaId);
      source = usable(asset?.width) && usable(asset?.height) ? { width: asset.width, height: asset.height } : canvasSize;
      break;
    }
    case 'sticker':
      source = stickerNaturalSize(element, args.stickerSize?.(element.stickerId));
      break;
    case 'graphic':
      source = { width: DEFAULT_GRAPHIC_SOURCE_SIZE, height: DEFAULT_GRAPHIC_SOURCE_SIZE };
      break;
    case 'text': {
      const measured = measureTextElement({ element, canvasHeight: canvasSize.height, localTime, ...(args.measureContext ? { ctx: args.measureContext } : {}) });
      const rect = measured.visualRect;
      const lx = (rect.left + rect.width / 2) * t.scaleX;
      const ly = (rect.top + rect.height / 2) * t.scaleY;
      const r = (t.rotate * Math.PI) / 180;
      return {
        cx: cx + lx * Math.cos(r) - ly * Math.sin(r),
        cy: cy + lx * Math.sin(r) + ly * Math.cos(r),
        width: rect.width * t.scaleX,
        height: rect.height * t.scaleY,
        rotation: t.rotate,
      };
    }
  }
  if (!usable(source.width) || !usable(source.height) || !usable(canvasSize.width) || !usable(canvasSize.height)) return null;
  const box = containBox(canvasSize, source.width, source.height, t.scaleX, t.scaleY);
  return { cx, cy, width: box.width, height: box.height, rotation: t.rotate };
}

/** Elements active at the time, with their bounds, bottom to top. */
export function getVisibleElementsWithBounds(args: VisibleBoundsArgs): ElementWithBounds[] {
  const out: ElementWithBounds[] = [];
  for (const track of tracksInPaintOrder(args.tracks)) {
    const active = (track.elements as ReadonlyArray<TimelineElement>)
      .filter((e) => !('hidden' in e && e.hidden) && e.startTime <= args.currentTime && args.currentTime < e.startTime + e.duration)
      .sort((a, b) => a.startTime - b.startTime || a.id.localeCompare(b.id));
    for (const element of active) {
      const bounds = getElementBounds(element, args);
      if (bounds) out.push({ trackId: track.id, elementId: element.id, element, bounds });
    }
  }
  return out;
}

/** Whether a canvas point lies inside the rotated bounds (edges included). */
export function containsPoint(bounds: ElementBounds, x: number, y: number): boolean {
  const r = (-bounds.rotation * Math.PI) / 180;
  const dx = x - bounds.cx;
  const dy = y - bounds.cy;
  const lx = dx * Math.cos(r) - dy * Math.sin(r);
  const ly = dx * Math.sin(r) + dy * Math.cos(r);
  const eps = 1e-9;
  return Math.abs(lx) <= Math.abs(bounds.width) / 2 + eps && Math.abs(ly) <= Math.abs(bounds.height) / 2 + eps;
}

/** Every element under the point, topmost first. */
export function getHitElements({ canvasX, canvasY, elementsWithBounds }: { canvasX: number; canvasY: number; elementsWithBounds: ReadonlyArray<ElementWithBounds> }): ElementWithBounds[] {
  const hits: ElementWithBounds[] = [];
  for (let i = elementsWithBounds.length - 1; i >= 0; i -= 1) {
    if (containsPoint(elementsWithBounds[i].bounds, canvasX, canvasY)) hits.push(elementsWithBounds[i]);
  }
  return hits;
}

export function hitTest(args: { canvasX: number; canvasY: number; elementsWithBounds: ReadonlyArray<ElementWithBounds> }): ElementWithBounds | null {
  return getHitElements(args)[0] ?? null;
}

/** The first hit that is already selected, or null. */
export function resolvePreferredHit({ hits, preferredElements }: { hits: ReadonlyArray<ElementWithBounds>; preferredElements: ReadonlyArray<ElementRef> }): ElementWithBounds | null {
  return hits.find((h) => preferredElements.some((p) => p.trackId === h.trackId && p.elementId === h.elementId)) ?? null;
}
