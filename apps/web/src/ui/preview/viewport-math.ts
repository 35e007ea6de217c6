/** The preview viewport's geometry: fit, zoom, centre clamping, wheel deltas and coordinate maps. */

export const PREVIEW_ZOOM = Object.freeze({ min: 0.25, max: 16, step: 1.25 });
export const PREVIEW_ZOOM_PRESETS = Object.freeze([25, 50, 75, 100, 150, 200]);
export const WHEEL_LINE_PX = 16;
export const WHEEL_ZOOM_CAP = 30;
export const WHEEL_ZOOM_DIVISOR = 300;
export const FIT_LABEL = '适应';

export interface PreviewViewportGeometry {
  canvasWidth: number;
  canvasHeight: number;
  centerX: number;
  centerY: number;
  scale: number;
  viewportWidth: number;
  viewportHeight: number;
}

export function fitScale({ canvasWidth, canvasHeight, viewportWidth, viewportHeight }: { canvasWidth: number; canvasHeight: number; viewportWidth: number; viewportHeight: number }): number {
  if (canvasWidth <= 0 || canvasHeight <= 0 || viewportWidth <= 0 || viewportHeight <= 0) return 1;
  return Math.min(viewportWidth / canvasWidth, viewportHeight / canvasHeight);
}

export const clampZoom = (zoom: number): number => Math.min(PREVIEW_ZOOM.max, Math.max(PREVIEW_ZOOM.min, zoom));

/** One axis: the middle when the whole canvas fits, else within [half span, size - half span]. */
export function clampCenterAxis({ center, canvasSize, viewportSize, scale }: { center: number; canvasSize: number; viewportSize: number; scale: number }): number {
  const half = viewportSize / (2 * scale);
  if (half >= canvasSize / 2) return canvasSize / 2;
  return Math.min(canvasSize - half, Math.max(half, center));
}

export function sceneRect(g: PreviewViewportGeometry): { left: number; top: number; width: number; height: number } {
  return {
    width: g.canvasWidth * g.scale,
    height: g.canvasHeight * g.scale,
    left: g.viewportWidth / 2 - g.centerX * g.scale,
    top: g.viewportHeight / 2 - g.centerY * g.scale,
  };
}

/** Screen point (relative to the viewport's top-left) to a canvas point. */
export function viewportToCanvas(g: PreviewViewportGeometry, x: number, y: number): { x: number; y: number } {
  return { x: g.centerX + (x - g.viewportWidth / 2) / g.scale, y: g.centerY + (y - g.viewportHeight / 2) / g.scale };
}

export function canvasToOverlay(g: PreviewViewportGeometry, canvasX: number, canvasY: number): { x: number; y: number } {
  return { x: g.viewportWidth / 2 - g.centerX * g.scale + canvasX * g.scale, y: g.viewportHeight / 2 - g.centerY * g.scale + canvasY * g.scale };
}

/** Wheel deltas in pixels: lines are 16 px, pages the viewport's size. */
export function normalizeWheel({ deltaX, deltaY, deltaMode }: { deltaX: number; deltaY: number; deltaMode: number }, viewport: { width: number; height: number }): { x: number; y: number } {
  if (deltaMode === 1) return { x: deltaX * WHEEL_LINE_PX, y: deltaY * WHEEL_LINE_PX };
  if (deltaMode === 2) return { x: deltaX * viewport.width, y: deltaY * viewport.height };
  return { x: deltaX, y: deltaY };
}

/** The zoom after one frame's accumulated Ctrl-wheel delta. */
export function wheelZoom(zoom: number, accumulatedDeltaY: number): number {
  const delta = Math.max(-WHEEL_ZOOM_CAP, Math.min(WHEEL_ZOOM_CAP, accumulatedDeltaY));
  return clampZoom(zoom * Math.exp(-delta / WHEEL_ZOOM_DIVISOR));
}

export function zoomLabel({ zoom, scale }: { zoom: number; scale: number }): string {
  return Math.abs(zoom - 1) <= 0.001 ? FIT_LABEL : `${Math.round(scale * 100)}%`;
}
