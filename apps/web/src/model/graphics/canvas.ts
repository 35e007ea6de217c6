// Scratch canvases for drawing off the page: an off-screen canvas where the platform has one, else a
// page canvas; null when neither exists (no document, as in workers without OffscreenCanvas).

export type AnyCanvas = OffscreenCanvas | HTMLCanvasElement;
export type Any2DContext = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

export function createScratchCanvas(width: number, height: number): AnyCanvas | null {
  if (typeof OffscreenCanvas !== 'undefined') return new OffscreenCanvas(width, height);
  if (typeof document !== 'undefined') {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return canvas;
  }
  return null;
}

export function get2DContext(canvas: AnyCanvas | null): Any2DContext | null {
  return (canvas?.getContext('2d') as Any2DContext | null | undefined) ?? null;
}
