// The browser seam of media intake for tests that act while a pasted or dropped picture is being
// read: every picture reads as 100 × 50, and none finishes reading before `finish` is called.
import { vi } from 'vitest';
import type { MediaProcessingPlatform } from '@/editor/media/process-media';

/** Image processing that takes until `finish` is called; `loadImage` records each read begun. */
export function slowPlatform() {
  let finish!: () => void;
  const done = new Promise<void>((resolve) => (finish = resolve));
  const loadImage = vi.fn(async () => {
    await done;
    return { width: 100, height: 50, image: {} as CanvasImageSource };
  });
  const platform: MediaProcessingPlatform = {
    canStoreFile: async () => ({ canStore: true, reason: 'enough-space', availableBytes: null }),
    createObjectUrl: () => 'blob:x',
    revokeObjectUrl: () => {},
    loadImage,
    renderThumbnail: () => 'data:image/jpeg;t',
    readVideoFile: async () => Promise.reject(new Error('unused')),
    readMediaDuration: async () => 3,
    yieldToEventLoop: async () => {},
  };
  return { platform, loadImage, finish };
}
