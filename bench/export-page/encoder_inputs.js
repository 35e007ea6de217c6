// Run by the shell's test hook (ZENTU_TEST_PAGE_SCRIPT) as the body of an async function: each
// road a 1080p picture can take into the web view's H.264 encoder, with the milliseconds to make
// one frame, how many of 4 frames come out of the encoder, and what the decoder shows of each
// (top-left and bottom-left pixels). Frame i is a colour of its own (red 200, 160, 120, 80 for
// i = 0..3, green 40, blue 90) with a green band along its bottom, so a road that loses, repeats
// or turns frames shows it.
if (window.__encoderInputsDone) return { again: true };
window.__encoderInputsDone = true;
const W = 1920, H = 1080, N = 10, BAND = 200;
const topOf = (i) => [200 - 40 * (i % 4), 40, 90];
const BAND_RGB = [0, 250, 0];
const rgbaFrames = [0, 1, 2, 3].map((i) => {
  const rgba = new Uint8Array(W * H * 4);
  const top = [...topOf(i), 255], band = [...BAND_RGB, 255];
  for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) rgba.set(y >= H - BAND ? band : top, (y * W + x) * 4);
  return rgba;
});
// The pictures in I420 (BT.709, limited range).
const yuvOf = ([r, g, b]) => {
  const y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return [16 + (y * 219) / 255, 128 + ((b - y) / 1.8556) * (224 / 255), 128 + ((r - y) / 1.5748) * (224 / 255)].map(Math.round);
};
const i420Frames = [0, 1, 2, 3].map((i) => {
  const i420 = new Uint8Array((W * H * 3) / 2);
  const top = yuvOf(topOf(i)), band = yuvOf(BAND_RGB);
  for (let y = 0; y < H; y++) i420.fill((y >= H - BAND ? band : top)[0], y * W, (y + 1) * W);
  for (let y = 0; y < H / 2; y++) {
    const c = y * 2 >= H - BAND ? band : top;
    i420.fill(c[1], W * H + (y * W) / 2, W * H + ((y + 1) * W) / 2);
    i420.fill(c[2], (W * H * 5) / 4 + (y * W) / 2, (W * H * 5) / 4 + ((y + 1) * W) / 2);
  }
  return i420;
});
const BT709 = { primaries: 'bt709', transfer: 'bt709', matrix: 'bt709', fullRange: false };
// A module of one function returning a v128 constant: does the web view's wasm take SIMD?
const simd = WebAssembly.validate(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 22, 1, 20, 0, 253, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11]));
const element = (w, h) => Object.assign(document.createElement('canvas'), { width: w, height: h });
const gpu2d = element(W, H), gpu2dContext = gpu2d.getContext('2d');
const cpu2d = element(W, H), cpu2dContext = cpu2d.getContext('2d', { willReadFrequently: true });
const gl = element(W, H).getContext('webgl2', { alpha: true, premultipliedAlpha: false, preserveDrawingBuffer: false });
const image = (i) => new ImageData(new Uint8ClampedArray(rgbaFrames[i % 4].buffer), W, H);
const index = (t) => Math.round(t / 33333);
// Draws frame i on the WebGL canvas; `bandRow` is the GL row (counted from the bottom) the band starts at.
const glFrame = (t, bandRow) => {
  const [r, g, b] = topOf(index(t));
  gl.disable(gl.SCISSOR_TEST);
  gl.clearColor(r / 255, g / 255, b / 255, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  gl.enable(gl.SCISSOR_TEST);
  gl.scissor(0, bandRow, W, BAND);
  gl.clearColor(BAND_RGB[0] / 255, BAND_RGB[1] / 255, BAND_RGB[2] / 255, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  return new VideoFrame(gl.canvas, { timestamp: t });
};
const roads = {
  'RGBA buffer': (t) => new VideoFrame(rgbaFrames[index(t) % 4], { format: 'RGBA', codedWidth: W, codedHeight: H, timestamp: t }),
  'I420 buffer (BT.709)': (t) => new VideoFrame(i420Frames[index(t) % 4], { format: 'I420', codedWidth: W, codedHeight: H, timestamp: t, colorSpace: BT709 }),
  '2D canvas (GPU)': (t) => (gpu2dContext.putImageData(image(index(t)), 0, 0), new VideoFrame(gpu2d, { timestamp: t })),
  '2D canvas (memory)': (t) => (cpu2dContext.putImageData(image(index(t)), 0, 0), new VideoFrame(cpu2d, { timestamp: t })),
  // Drawn as a page canvas shows it (row 0 at the bottom): the encoder reads it upside down.
  'WebGL canvas': (t) => glFrame(t, 0),
  // Rows stored from the top, as the compositor draws a frame for capture.
  'WebGL canvas, rows from the top': (t) => glFrame(t, H - BAND),
};
const pixels = (frame) => {
  const c = new OffscreenCanvas(W, H), x = c.getContext('2d');
  x.drawImage(frame, 0, 0);
  return [[...x.getImageData(100, 100, 1, 1).data], [...x.getImageData(100, H - 100, 1, 1).data]];
};
const out = { 'wasm SIMD': simd ? 'validates' : 'not supported' };
for (const [name, make] of Object.entries(roads)) {
  try {
    let made = 0;
    for (let i = 0; i < N; i++) {
      const started = performance.now();
      const frame = make(i * 33333);
      made += performance.now() - started;
      frame.close();
    }
    const chunks = [];
    let config = null;
    const encoder = new VideoEncoder({ output: (c, m) => (chunks.push(c), m?.decoderConfig && (config = m.decoderConfig)), error: (e) => (out[name] = String(e)) });
    encoder.configure({ codec: 'avc1.640028', width: W, height: H, bitrate: 8e6, framerate: 30 });
    for (let i = 0; i < 4; i++) {
      const frame = make(i * 33333);
      encoder.encode(frame, { keyFrame: i === 0 });
      frame.close();
    }
    await encoder.flush();
    encoder.close();
    const shown = [];
    const decoder = new VideoDecoder({ output: (f) => (shown.push([f.timestamp, ...pixels(f)]), f.close()), error: (e) => (out[name] = String(e)) });
    decoder.configure(config);
    for (const c of chunks) decoder.decode(c);
    await decoder.flush();
    decoder.close();
    out[name] ??= { makeMs: Math.round(made / N), encoded: chunks.length, shown };
  } catch (error) {
    out[name] = String(error);
  }
}
return out;
