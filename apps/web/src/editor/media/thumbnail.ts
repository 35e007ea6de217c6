export const THUMBNAIL_MAX_WIDTH = 1280;
export const THUMBNAIL_MAX_HEIGHT = 720;
export const THUMBNAIL_JPEG_QUALITY = 0.8;

/** Fits a size into 1280 × 720, keeping its aspect. */
export function thumbnailSize(width: number, height: number): { width: number; height: number } {
  const aspect = width / height;
  let w = width;
  let h = height;
  if (w > THUMBNAIL_MAX_WIDTH) {
    w = THUMBNAIL_MAX_WIDTH;
    h = Math.round(THUMBNAIL_MAX_WIDTH / aspect);
  }
  if (h > THUMBNAIL_MAX_HEIGHT) {
    h = THUMBNAIL_MAX_HEIGHT;
    w = Math.round(THUMBNAIL_MAX_HEIGHT * aspect);
  }
  return { width: w, height: h };
}

/** Draws into a canvas of the given size and gives it back as a JPEG data URL. */
export function renderThumbnailDataUrl(
  width: number,
  height: number,
  draw: (context: CanvasRenderingContext2D, width: number, height: number) => void,
): string {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('Could not get canvas context');
  draw(context, width, height);
  return canvas.toDataURL('image/jpeg', THUMBNAIL_JPEG_QUALITY);
}
