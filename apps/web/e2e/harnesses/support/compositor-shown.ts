// What the window shows of the compositor canvas, for the desktop's compositor test: the canvas is
// laid over the whole page and left holding the last of a few frames, the newest drawn just after a
// resize (as a paused preview draws after playing at a smaller size); the test then takes a
// screenshot of the window and expects that newest frame's colour.
import type { FrameDescriptor, VistrelCompositor } from '@/base/wasm/compositor-types';

const flat = (width: number, height: number, color: [number, number, number, number]): FrameDescriptor => ({
  width,
  height,
  clear: { color },
  items: [],
});

/** Draws red, blue, then green after a resize; resolves with the colour the window should show. */
export async function leaveOnScreen(compositor: VistrelCompositor): Promise<{ expected: [number, number, number] }> {
  const canvas = compositor.getCompositorCanvas();
  canvas.style.cssText = 'position:fixed;inset:0;width:100vw;height:100vh;z-index:2147483647';
  document.body.appendChild(canvas);
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
  compositor.resizeCompositor(64, 36);
  for (const color of [[1, 0, 0, 1], [0, 0, 1, 1]] as const) {
    compositor.renderFrame(flat(64, 36, [...color]));
    await nextFrame();
  }
  compositor.resizeCompositor(96, 54);
  compositor.renderFrame(flat(96, 54, [0, 1, 0, 1]));
  await nextFrame();
  return { expected: [0, 255, 0] };
}
