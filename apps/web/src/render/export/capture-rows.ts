/**
 * Which way up the web view takes a WebGL canvas into a `VideoFrame`: WebKitGTK takes the drawing
 * buffer's first row (the bottom of the canvas as the page shows it) as the frame's top, other web
 * views the shown picture. Asked once per page with a tiny canvas.
 */

let answer: boolean | null = null;

/**
 * True when a `VideoFrame` of a WebGL canvas has the drawing buffer's first row at its top, so a
 * frame drawn for capture must store its rows from the top to come out upright. False where the
 * web view takes the canvas as shown, and where it cannot be asked (no WebGL2 or no `VideoFrame`).
 */
export function captureNeedsRowsFromTop(): boolean {
  if (answer !== null) return answer;
  answer = false;
  if (typeof document === 'undefined' || typeof VideoFrame === 'undefined' || typeof OffscreenCanvas === 'undefined') return answer;
  const canvas = document.createElement('canvas');
  canvas.width = 1;
  canvas.height = 2;
  const gl = canvas.getContext('webgl2', { preserveDrawingBuffer: false, premultipliedAlpha: false });
  const reader = new OffscreenCanvas(1, 2).getContext('2d', { willReadFrequently: true });
  if (!gl || !reader) return answer;
  // Buffer row 0 (the bottom as shown) red, row 1 blue.
  gl.enable(gl.SCISSOR_TEST);
  gl.scissor(0, 0, 1, 1);
  gl.clearColor(1, 0, 0, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  gl.scissor(0, 1, 1, 1);
  gl.clearColor(0, 0, 1, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  let frame: VideoFrame | null = null;
  try {
    frame = new VideoFrame(canvas, { timestamp: 0 });
    reader.drawImage(frame, 0, 0);
    const top = reader.getImageData(0, 0, 1, 1).data;
    answer = top[0] > 127 && top[2] < 128;
  } catch {
    // Not askable here: the canvas is taken as shown.
  } finally {
    frame?.close();
    gl.getExtension('WEBGL_lose_context')?.loseContext();
  }
  return answer;
}
