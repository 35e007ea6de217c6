// Run by the shell's test hook (ZENTU_TEST_PAGE_SCRIPT) as the body of an async function: each
// road a 1080p picture can take into the web view's H.264 encoder, with the milliseconds to make
// one frame, how many of 4 frames come out of the encoder, and what the decoder shows of each
// (top-left and bottom-left pixels; the picture is red with a green band along its bottom).
if (window.__encoderInputsDone) return { again: true };
window.__encoderInputsDone = true;
const W = 1920, H = 1080, N = 10, BAND = 200;
const rgba = new Uint8Array(W * H * 4);
for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) rgba.set(y >= H - BAND ? [0, 250, 0, 255] : [200, 40, 90, 255], (y * W + x) * 4);
const element = (w, h) => Object.assign(document.createElement('canvas'), { width: w, height: h });
const gpu2d = element(W, H), gpu2dContext = gpu2d.getContext('2d');
const cpu2d = element(W, H), cpu2dContext = cpu2d.getContext('2d', { willReadFrequently: true });
const gl = element(W, H).getContext('webgl2', { alpha: true, premultipliedAlpha: false, preserveDrawingBuffer: false });
const image = () => new ImageData(new Uint8ClampedArray(rgba.buffer), W, H);
const roads = {
  'RGBA buffer': (t) => new VideoFrame(rgba, { format: 'RGBA', codedWidth: W, codedHeight: H, timestamp: t }),
  '2D canvas (GPU)': (t) => (gpu2dContext.putImageData(image(), 0, 0), new VideoFrame(gpu2d, { timestamp: t })),
  '2D canvas (memory)': (t) => (cpu2dContext.putImageData(image(), 0, 0), new VideoFrame(cpu2d, { timestamp: t })),
  'WebGL canvas': (t) => {
    gl.disable(gl.SCISSOR_TEST);
    gl.clearColor(200 / 255, 40 / 255, 90 / 255, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.enable(gl.SCISSOR_TEST);
    gl.scissor(0, 0, W, BAND); // GL rows count from the bottom
    gl.clearColor(0, 250 / 255, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    return new VideoFrame(gl.canvas, { timestamp: t });
  },
};
const pixels = (frame) => {
  const c = new OffscreenCanvas(W, H), x = c.getContext('2d');
  x.drawImage(frame, 0, 0);
  return [[...x.getImageData(100, 100, 1, 1).data], [...x.getImageData(100, H - 100, 1, 1).data]];
};
const out = {};
for (const [name, make] of Object.entries(roads)) {
  try {
    let made = 0;
    for (let i = 0; i < N; i++) {
      const started = performance.now();
      const frame = make(i);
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
