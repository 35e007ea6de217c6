/** The preview viewport's zoom and pan state, its operations and coordinate maps, shared through context. */
'use client';

import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import {
  canvasToOverlay as toOverlay,
  clampCenterAxis,
  clampZoom,
  fitScale,
  normalizeWheel,
  PREVIEW_ZOOM,
  sceneRect,
  viewportToCanvas,
  wheelZoom,
  type PreviewViewportGeometry,
} from './viewport-math';

export interface PreviewViewport {
  geometry: PreviewViewportGeometry;
  zoom: number;
  zoomPercent: number;
  isAtFit: boolean;
  isAtActualSize: boolean;
  canPan: boolean;
  isPanning: boolean;
  scene: { left: number; top: number; width: number; height: number };
  fitToScreen(): void;
  zoomIn(): void;
  zoomOut(): void;
  setActualSize(): void;
  setViewportPercent(args: { percent: number }): void;
  scaleZoom(args: { factor: number }): void;
  panByScreenDelta(args: { deltaX: number; deltaY: number }): void;
  resetPan(): void;
  onPanPointerDown(event: ReactPointerEvent): boolean;
  onPanPointerMove(event: ReactPointerEvent): boolean;
  onPanPointerUp(event: ReactPointerEvent): boolean;
  screenToCanvas(args: { clientX: number; clientY: number }): { x: number; y: number } | null;
  canvasToOverlay(args: { canvasX: number; canvasY: number }): { x: number; y: number };
  positionToOverlay(args: { positionX: number; positionY: number }): { x: number; y: number };
  getDisplayScale(): { x: number; y: number };
  screenPixelsToLogicalThreshold(args: { screenPixels: number }): { x: number; y: number };
}

export const PreviewViewportContext = createContext<PreviewViewport | null>(null);

export function usePreviewViewport(): PreviewViewport {
  const viewport = useContext(PreviewViewportContext);
  if (!viewport) throw new Error('usePreviewViewport must be used inside the preview panel');
  return viewport;
}

/** Owns zoom and pan for one viewport element showing a canvas of the given size. */
export function usePreviewViewportState({ viewportRef, canvasWidth, canvasHeight }: { viewportRef: RefObject<HTMLDivElement | null>; canvasWidth: number; canvasHeight: number }): PreviewViewport {
  const [size, setSize] = useState({ width: 0, height: 0 });
  const [zoom, setZoom] = useState(1);
  const [center, setCenter] = useState({ x: canvasWidth / 2, y: canvasHeight / 2 });
  const [isPanning, setIsPanning] = useState(false);
  const pan = useRef<{ centerX: number; centerY: number; clientX: number; clientY: number; pointerId: number } | null>(null);

  useLayoutEffect(() => {
    const element = viewportRef.current;
    if (!element) return;
    const measure = () => setSize({ width: element.clientWidth, height: element.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [viewportRef]);

  // A new canvas size starts over at fit.
  useEffect(() => {
    setZoom(1);
    setCenter({ x: canvasWidth / 2, y: canvasHeight / 2 });
    pan.current = null;
    setIsPanning(false);
  }, [canvasWidth, canvasHeight]);

  const fit = fitScale({ canvasWidth, canvasHeight, viewportWidth: size.width, viewportHeight: size.height });
  const scale = fit * zoom;
  const clamp = useCallback(
    (c: { x: number; y: number }, s: number) => ({
      x: clampCenterAxis({ center: c.x, canvasSize: canvasWidth, viewportSize: size.width, scale: s }),
      y: clampCenterAxis({ center: c.y, canvasSize: canvasHeight, viewportSize: size.height, scale: s }),
    }),
    [canvasWidth, canvasHeight, size.width, size.height],
  );
  const clamped = clamp(center, scale);
  const geometry: PreviewViewportGeometry = { canvasWidth, canvasHeight, centerX: clamped.x, centerY: clamped.y, scale, viewportWidth: size.width, viewportHeight: size.height };
  const geometryRef = useRef(geometry);
  geometryRef.current = geometry;
  const zoomRef = useRef(zoom);
  zoomRef.current = zoom;

  const setZoomTo = useCallback((next: number) => setZoom(clampZoom(next)), []);
  const panByScreenDelta = useCallback(({ deltaX, deltaY }: { deltaX: number; deltaY: number }) => {
    const g = geometryRef.current;
    setCenter(clamp({ x: g.centerX + deltaX / g.scale, y: g.centerY + deltaY / g.scale }, g.scale));
  }, [clamp]);

  // Wheel: Ctrl/Meta zooms, otherwise pans when zoomed in; both coalesced per animation frame.
  useEffect(() => {
    const element = viewportRef.current;
    if (!element) return;
    let zoomDelta = 0;
    let panDelta = { x: 0, y: 0 };
    let frame = 0;
    const flush = () => {
      frame = 0;
      if (zoomDelta !== 0) setZoom((z) => wheelZoom(z, zoomDelta));
      if (panDelta.x !== 0 || panDelta.y !== 0) panByScreenDelta({ deltaX: panDelta.x, deltaY: panDelta.y });
      zoomDelta = 0;
      panDelta = { x: 0, y: 0 };
    };
    const onWheel = (event: WheelEvent) => {
      const d = normalizeWheel(event, { width: element.clientWidth, height: element.clientHeight });
      if (event.ctrlKey || event.metaKey) {
        event.preventDefault();
        zoomDelta += d.y;
      } else if (zoomRef.current > 1 && (d.x !== 0 || d.y !== 0)) {
        event.preventDefault();
        panDelta = { x: panDelta.x + d.x, y: panDelta.y + d.y };
      } else {
        return;
      }
      if (!frame) frame = requestAnimationFrame(flush);
    };
    element.addEventListener('wheel', onWheel, { capture: true, passive: false });
    return () => {
      element.removeEventListener('wheel', onWheel, { capture: true });
      if (frame) cancelAnimationFrame(frame);
    };
  }, [viewportRef, panByScreenDelta]);

  return useMemo<PreviewViewport>(() => {
    const g = geometry;
    return {
      geometry: g,
      zoom,
      zoomPercent: Math.round(scale * 100),
      isAtFit: Math.abs(zoom - 1) <= 0.001,
      isAtActualSize: Math.abs(scale - 1) <= 0.01,
      canPan: zoom > 1,
      isPanning,
      scene: sceneRect(g),
      fitToScreen: () => {
        setZoom(1);
        setCenter({ x: canvasWidth / 2, y: canvasHeight / 2 });
      },
      zoomIn: () => setZoomTo(zoom * PREVIEW_ZOOM.step),
      zoomOut: () => setZoomTo(zoom / PREVIEW_ZOOM.step),
      setActualSize: () => setZoomTo(1 / fit),
      setViewportPercent: ({ percent }) => setZoomTo(percent / 100 / fit),
      scaleZoom: ({ factor }) => setZoomTo(zoom * factor),
      panByScreenDelta,
      resetPan: () => setCenter({ x: canvasWidth / 2, y: canvasHeight / 2 }),
      onPanPointerDown: (event) => {
        if (event.button !== 1 || zoom <= 1) return false;
        event.preventDefault();
        (event.currentTarget as Element).setPointerCapture?.(event.pointerId);
        pan.current = { centerX: g.centerX, centerY: g.centerY, clientX: event.clientX, clientY: event.clientY, pointerId: event.pointerId };
        setIsPanning(true);
        return true;
      },
      onPanPointerMove: (event) => {
        const start = pan.current;
        if (!start || start.pointerId !== event.pointerId) return false;
        setCenter(clamp({ x: start.centerX - (event.clientX - start.clientX) / g.scale, y: start.centerY - (event.clientY - start.clientY) / g.scale }, g.scale));
        return true;
      },
      onPanPointerUp: (event) => {
        if (!pan.current || pan.current.pointerId !== event.pointerId) return false;
        pan.current = null;
        setIsPanning(false);
        return true;
      },
      screenToCanvas: ({ clientX, clientY }) => {
        const element = viewportRef.current;
        if (!element) return null;
        const rect = element.getBoundingClientRect();
        return viewportToCanvas(g, clientX - rect.left, clientY - rect.top);
      },
      canvasToOverlay: ({ canvasX, canvasY }) => toOverlay(g, canvasX, canvasY),
      positionToOverlay: ({ positionX, positionY }) => toOverlay(g, canvasWidth / 2 + positionX, canvasHeight / 2 + positionY),
      getDisplayScale: () => ({ x: scale, y: scale }),
      screenPixelsToLogicalThreshold: ({ screenPixels }) => ({ x: screenPixels / scale, y: screenPixels / scale }),
    };
  }, [zoom, scale, fit, isPanning, geometryKey(geometry), canvasWidth, canvasHeight, clamp, panByScreenDelta, setZoomTo, viewportRef]);
}

/** A dependency key of the geometry's numbers. */
function geometryKey(g: PreviewViewportGeometry): string {
  return `${g.centerX},${g.centerY},${g.scale},${g.viewportWidth},${g.viewportHeight}`;
}
