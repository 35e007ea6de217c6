// The compositor benchmark, run in a page (chromium or the real window): milliseconds per
// composited 1080p frame for 1, 4 and 8 layers, with and without a blur and a feathered mask.
// Each frame is followed by a one-pixel read so that the GPU work is inside the measurement.
import type { FrameDescriptor, LayerDescriptor, VistrelCompositor } from '@/base/wasm/compositor-types';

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
  return rows;
}
