// The compositor benchmark, run in a page (chromium or the real window): milliseconds per
// composited 1080p frame for 1, 4 and 8 layers, with and without a blur and a feathered mask, and
// per exported frame of the export bench's projects (decoded pictures uploaded as their planes each
// frame, captions, a crossfade, a blurred clip), drawn onto the canvas for capture. Each frame is
// followed by a one-pixel read so that the GPU work is inside the measurement.
import type { FrameDescriptor, LayerDescriptor, VistrelCompositor, YuvPicture } from '@/base/wasm/compositor-types';

const W = 1920;
const H = 1080;

function pattern(w: number, h: number, seed: number, text = false): OffscreenCanvas {
  const canvas = new OffscreenCanvas(w, h);
  const c = canvas.getContext('2d')!;
  if (text) {
    c.fillStyle = '#fff';
    c.font = 'bold 96px sans-serif';
    c.fillText('墨维 benchmark 字幕 0123', 200, 900);
    return canvas;
  }
  const g = c.createLinearGradient(0, 0, w, h);
  g.addColorStop(0, `hsl(${seed * 40}, 70%, 40%)`);
  g.addColorStop(1, `hsl(${seed * 40 + 120}, 70%, 60%)`);
  c.fillStyle = g;
  c.fillRect(0, 0, w, h);
  for (let i = 0; i < 40; i++) {
    c.fillStyle = `hsla(${(i * 37 + seed * 11) % 360}, 80%, 50%, 0.8)`;
    c.fillRect((i * 97) % w, (i * 53) % h, 120, 80);
  }
  return canvas;
}

/** A decoded 1080p picture in I420, its content shifted by `seed` (a new frame each time). */
function decoded(seed: number): YuvPicture {
  const cw = W / 2;
  const ch = H / 2;
  const data = new Uint8Array(W * H + 2 * cw * ch);
  for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) data[y * W + x] = 16 + ((x * 3 + y * 5 + seed * 7) % 220);
  for (let i = 0; i < cw * ch; i++) {
    data[W * H + i] = 64 + ((i + seed) % 128);
    data[W * H + cw * ch + i] = 192 - ((i * 3 + seed) % 128);
  }
  return { format: 'I420', width: W, height: H, data, planes: [{ offset: 0, stride: W }, { offset: W * H, stride: cw }, { offset: W * H + cw * ch, stride: cw }], matrix: 'bt709', fullRange: false };
}

/** A caption over transparency, as the frame assembly draws text: a frame-sized texture. */
function caption(w: number, h: number): OffscreenCanvas {
  const canvas = new OffscreenCanvas(w, h);
  const c = canvas.getContext('2d')!;
  c.fillStyle = '#fff';
  c.font = `bold ${Math.round(h / 18)}px sans-serif`;
  c.textAlign = 'center';
  c.fillText('第一段字幕：清晨的城市', w / 2, h * 0.85);
  return canvas;
}

const placed = (textureId: string, transform: LayerDescriptor['transform'], extra: Partial<LayerDescriptor> = {}): LayerDescriptor => ({
  type: 'layer',
  textureId,
  transform,
  opacity: 1,
  blendMode: 'normal',
  effectPassGroups: [],
  mask: null,
  ...extra,
});

const blurPair = (sigma: number) => [
  [
    { shader: 'gaussian-blur', uniforms: { u_sigma: sigma, u_step: 1, u_direction: [1, 0] } },
    { shader: 'gaussian-blur', uniforms: { u_sigma: sigma, u_step: 1, u_direction: [0, 1] } },
  ],
];

/**
 * Exported frames of the export bench's projects: the picture(s) uploaded anew as planes each
 * frame, then the frame drawn for capture (the export's road).
 */
function exportRows(compositor: VistrelCompositor, frames: number, only: string): BenchRow[] {
  const pictures = [decoded(0), decoded(1), decoded(2), decoded(3)];
  const rows: BenchRow[] = [];
  const gl = compositor.getCompositorCanvas().getContext('webgl2')!;
  const pixel = new Uint8Array(4);
  const full = { centerX: W / 2, centerY: H / 2, width: W, height: H, rotationDegrees: 0, flipX: false, flipY: false };
  // 720 x 1280: a 1080p clip fitted across the width, centred.
  const fitted = { centerX: 360, centerY: 640, width: 720, height: 405, rotationDegrees: 0, flipX: false, flipY: false };
  const cases: Array<{ name: string; width: number; height: number; clips: number; items: LayerDescriptor[] }> = [
    { name: 'export 1080p: decoded clip + caption', width: W, height: H, clips: 1, items: [placed('bench:clip0', full), placed('bench:caption', full)] },
    { name: 'export 1080p: blurred decoded clip (sigma 3, the effect\'s default)', width: W, height: H, clips: 1, items: [placed('bench:clip0', full, { effectPassGroups: blurPair(3) })] },
    { name: 'export 1080p: blurred decoded clip (sigma 10)', width: W, height: H, clips: 1, items: [placed('bench:clip0', full, { effectPassGroups: blurPair(10) })] },
    { name: 'export 720x1280: decoded 1080p clip fitted + caption', width: 720, height: 1280, clips: 1, items: [placed('bench:clip0', fitted), placed('bench:caption', full)] },
    {
      name: 'export 720x1280: crossfade of two decoded 1080p clips + caption',
      width: 720,
      height: 1280,
      clips: 2,
      items: [placed('bench:clip0', fitted), placed('bench:clip1', fitted, { opacity: 0.5 }), placed('bench:caption', full)],
    },
  ];
  for (const c of cases) {
    if (!c.name.includes(only)) continue;
    compositor.resizeCompositor(c.width, c.height);
    compositor.uploadTexture({ id: 'bench:caption', source: caption(c.width, c.height), width: c.width, height: c.height });
    const frame: FrameDescriptor = { width: c.width, height: c.height, clear: { color: [0, 0, 0, 1] }, items: c.items.map((item) => ({ ...item, transform: item.textureId === 'bench:caption' ? { ...item.transform, centerX: c.width / 2, centerY: c.height / 2, width: c.width, height: c.height } : item.transform })) };
    const times: number[] = [];
    for (let i = 0; i < frames + 3; i++) {
      const start = performance.now();
      for (let k = 0; k < c.clips; k++) compositor.uploadYuvTexture({ id: `bench:clip${k}`, picture: pictures[(i + k) % pictures.length] });
      compositor.renderFrameForCapture(frame);
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
      if (i >= 3) times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    const mean = times.reduce((sum, t) => sum + t, 0) / times.length;
    rows.push({ name: c.name, meanMs: +mean.toFixed(2), medianMs: +times[times.length >> 1].toFixed(2), frames: times.length });
  }
  for (const id of ['bench:clip0', 'bench:clip1', 'bench:caption']) compositor.releaseTexture(id);
  compositor.resizeCompositor(W, H);
  return rows;
}

function mask(): OffscreenCanvas {
  const canvas = new OffscreenCanvas(W, H);
  const c = canvas.getContext('2d')!;
  c.fillStyle = '#fff';
  c.beginPath();
  c.ellipse(W / 2, H / 2, 700, 400, 0, 0, Math.PI * 2);
  c.fill();
  return canvas;
}

function layer(textureId: string, index: number, full: boolean): LayerDescriptor {
  return {
    type: 'layer',
    textureId,
    transform: full
      ? { centerX: W / 2, centerY: H / 2, width: W, height: H, rotationDegrees: 0, flipX: false, flipY: false }
      : { centerX: 400 + index * 150, centerY: 300 + index * 60, width: 1280, height: 720, rotationDegrees: index * 7, flipX: false, flipY: false },
    opacity: full ? 1 : 0.9,
    blendMode: index % 3 === 2 ? 'screen' : 'normal',
    effectPassGroups: [],
    mask: null,
  };
}

export interface BenchRow {
  name: string;
  meanMs: number;
  medianMs: number;
  frames: number;
}

/** `only` keeps the rows whose name contains it. */
export function benchmark(compositor: VistrelCompositor, frames = 15, only = ''): BenchRow[] {
  compositor.resizeCompositor(W, H);
  compositor.uploadTexture({ id: 'bench:video', source: pattern(W, H, 1), width: W, height: H });
  compositor.uploadTexture({ id: 'bench:text', source: pattern(W, H, 0, true), width: W, height: H });
  compositor.uploadTexture({ id: 'bench:image', source: pattern(1280, 720, 2), width: 1280, height: 720 });
  compositor.uploadTexture({ id: 'bench:mask', source: mask(), width: W, height: H });
  const gl = compositor.getCompositorCanvas().getContext('webgl2')!;
  const pixel = new Uint8Array(4);

  const build = (layers: number, blur: boolean, feather: boolean): FrameDescriptor => {
    const items: LayerDescriptor[] = [layer('bench:video', 0, true)];
    for (let i = 1; i < layers; i++) items.push(layer('bench:image', i, false));
    if (blur) {
      items[0].effectPassGroups = [
        [
          { shader: 'gaussian-blur', uniforms: { u_sigma: 10, u_step: 1, u_direction: [1, 0] } },
          { shader: 'gaussian-blur', uniforms: { u_sigma: 10, u_step: 1, u_direction: [0, 1] } },
        ],
      ];
    }
    if (feather) items[0].mask = { textureId: 'bench:mask', feather: 40, inverted: false };
    return { width: W, height: H, clear: { color: [0, 0, 0, 1] }, items };
  };

  const rows: BenchRow[] = [];
  const measure = (name: string, frame: FrameDescriptor) => {
    if (!name.includes(only)) return;
    const times: number[] = [];
    for (let i = 0; i < frames + 3; i++) {
      const start = performance.now();
      compositor.renderFrame(frame);
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
      if (i >= 3) times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    const mean = times.reduce((s, t) => s + t, 0) / times.length;
    rows.push({ name, meanMs: +mean.toFixed(2), medianMs: +times[times.length >> 1].toFixed(2), frames: times.length });
  };

  const videoAndText = build(1, false, false);
  videoAndText.items.push({ ...layer('bench:text', 1, true) });
  measure('1 video layer + 1 text layer', videoAndText);
  for (const layers of [1, 4, 8]) {
    for (const [blur, feather] of [
      [false, false],
      [true, false],
      [false, true],
      [true, true],
    ] as const) {
      measure(`${layers} layer(s)${blur ? ' + blur' : ''}${feather ? ' + feathered mask' : ''}`, build(layers, blur, feather));
    }
  }
  for (const id of ['bench:video', 'bench:text', 'bench:image', 'bench:mask']) compositor.releaseTexture(id);
  return [...rows, ...exportRows(compositor, frames, only)];
}
