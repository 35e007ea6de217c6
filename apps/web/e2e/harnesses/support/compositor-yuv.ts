// Decoded pictures uploaded as YUV planes, for the compositor harness: small I420 and NV12 pictures
// converted on the GPU and held against the CPU reference's conversion, and real decoded frames
// through both of the frame cache's roads (planes converted by the compositor, 2-D draw of the
// sample) compared with each other.
import { ALL_FORMATS, BufferSource, Input, VideoSampleSink } from 'mediabunny';
import type { FrameDescriptor, LayerDescriptor, VistrelCompositor, YuvPicture } from '@/base/wasm/compositor-types';
import { pooledFrames } from '@/render/rendering/video-cache';

type Raw = Record<string, (...args: unknown[]) => unknown> & {
  HEAPU8: Uint8Array;
  UTF8ToString(ptr: number): string;
  stringToUTF8(text: string, ptr: number, max: number): void;
  lengthBytesUTF8(text: string): number;
};

export interface YuvHarnessContext {
  compositor: VistrelCompositor;
  reference: Raw;
  /** The reference's picture of a frame (its textures put beforehand). */
  referenceFrame(frame: FrameDescriptor): Uint8Array;
  /** The compositor canvas's pixels, rows from the top. */
  gpuPixels(): Uint8Array;
  withText<T>(raw: Raw, text: string, use: (ptr: number) => T): T;
}

const fullFrame = (id: string, width: number, height: number): FrameDescriptor => ({
  width,
  height,
  clear: { color: [0, 0, 0, 1] },
  items: [
    {
      type: 'layer',
      textureId: id,
      transform: { centerX: width / 2, centerY: height / 2, width, height, rotationDegrees: 0, flipX: false, flipY: false },
      opacity: 1,
      blendMode: 'normal',
      effectPassGroups: [],
      mask: null,
    },
  ],
});

const maxDiff = (a: Uint8Array, b: Uint8Array) => a.reduce((m, v, i) => Math.max(m, Math.abs(v - b[i])), 0);

/** A w x h picture with rows padded by `pad` bytes; `seed` varies its content. */
export function picture(format: 'I420' | 'NV12', w: number, h: number, pad: number, seed: number, matrix: YuvPicture['matrix'], fullRange: boolean): YuvPicture {
  const cw = Math.ceil(w / 2);
  const ch = Math.ceil(h / 2);
  const ys = w + pad;
  const cs = (format === 'NV12' ? cw * 2 : cw) + pad;
  const planes = [{ offset: 0, stride: ys }, { offset: ys * h, stride: cs }];
  if (format === 'I420') planes.push({ offset: ys * h + cs * ch, stride: cs });
  const data = new Uint8Array(ys * h + cs * ch * (format === 'I420' ? 2 : 1));
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) data[y * ys + x] = (16 + x * 3 + y * 2 + seed * 40) % 240;
  for (let y = 0; y < ch; y++)
    for (let x = 0; x < cw; x++) {
      // Bands of colour with hard steps, where chroma sampling shows.
      const u = x % 8 < 4 ? 40 + seed * 20 : 200;
      const v = (y + seed) % 6 < 3 ? 230 : 60 + x * 4;
      if (format === 'NV12') {
        data[ys * h + y * cs + x * 2] = u;
        data[ys * h + y * cs + x * 2 + 1] = v;
      } else {
        data[ys * h + y * cs + x] = u;
        data[ys * h + cs * ch + y * cs + x] = v;
      }
    }
  return { format, width: w, height: h, data, planes, matrix, fullRange };
}

/** The picture with its luma a gentle ramp. */
function smoothLuma(p: YuvPicture): YuvPicture {
  const { offset, stride } = p.planes[0];
  for (let y = 0; y < p.height; y++) for (let x = 0; x < p.width; x++) p.data[offset + y * stride + x] = 16 + x * 2 + y;
  return p;
}

export function putReference(ctx: Pick<YuvHarnessContext, 'reference' | 'withText'>, id: string, p: YuvPicture): void {
  const { reference } = ctx;
  const ptr = reference._malloc(p.data.byteLength) as number;
  reference.HEAPU8.set(p.data, ptr);
  const plane = (i: number) => [p.planes[i]?.offset ?? 0, p.planes[i]?.stride ?? 0];
  const error = ctx.withText(reference, id, (idp) =>
    reference._vr_put_yuv(idp, p.format === 'NV12' ? 1 : 0, p.width, p.height, ptr, p.data.byteLength, ...plane(0), ...plane(1), ...plane(2),
      p.matrix === 'bt601' ? 0 : 1, p.fullRange ? 1 : 0),
  ) as number;
  reference._free(ptr);
  if (error) throw new Error(`reference: ${reference.UTF8ToString(error)}`);
}

/**
 * Each picture converted on the GPU against the reference (largest channel difference, all
 * pixels), then a second picture of the same size under the same id (planes refilled in place).
 */
export function yuvUploads(ctx: YuvHarnessContext): Record<string, number | string> {
  const rows: Array<[string, YuvPicture, YuvPicture]> = [
    ['i420 709 limited', picture('I420', 64, 48, 0, 0, 'bt709', false), picture('I420', 64, 48, 0, 1, 'bt709', false)],
    ['i420 601 full, padded rows', picture('I420', 64, 48, 5, 0, 'bt601', true), picture('I420', 64, 48, 5, 2, 'bt601', true)],
    ['nv12 709 limited, padded rows', picture('NV12', 64, 48, 6, 0, 'bt709', false), picture('NV12', 64, 48, 6, 1, 'bt709', false)],
    ['i420 odd size', picture('I420', 37, 23, 3, 0, 'bt709', false), picture('I420', 37, 23, 3, 1, 'bt709', false)],
  ];
  const out: Record<string, number | string> = {};
  for (const [name, first, second] of rows) {
    try {
      const f = fullFrame('yuv', first.width, first.height);
      let worst = 0;
      for (const p of [first, second]) {
        ctx.compositor.uploadYuvTexture({ id: 'yuv', picture: p });
        putReference(ctx, 'yuv', p);
        const want = ctx.referenceFrame(f);
        ctx.compositor.renderFrame(f);
        worst = Math.max(worst, maxDiff(want, ctx.gpuPixels()));
      }
      out[name] = worst;
    } catch (error) {
      out[name] = String(error);
    }
  }
  // Placed texel for texel the layer reads the planes itself; placed otherwise (here turned) it
  // reads their conversion; both in one frame, the conversion made for the one serves the other.
  const placed = (transform: Partial<LayerDescriptor['transform']>): LayerDescriptor => ({
    ...(fullFrame('yuv', 64, 48).items[0] as LayerDescriptor),
    transform: { centerX: 32, centerY: 24, width: 37, height: 23, rotationDegrees: 0, flipX: false, flipY: false, ...transform },
  });
  const placements: Array<[string, YuvPicture, LayerDescriptor[]]> = [
    ['i420 texel for texel off centre, flipped', picture('I420', 37, 23, 3, 4, 'bt709', false), [placed({ centerX: 23.5, centerY: 14.5, flipX: true, flipY: true })]],
    ['nv12 turned half round, then texel for texel over it', picture('NV12', 37, 23, 2, 5, 'bt601', true), [placed({ centerX: 32.5, centerY: 24.5, rotationDegrees: 180 }), placed({ centerX: 40.5, centerY: 30.5 })]],
    // Drawn at under a quarter of its area the layer samples four converted texels of the planes a pixel.
    ['i420 drawn small, sampled from its planes', picture('I420', 64, 48, 3, 6, 'bt709', false), [placed({ centerX: 20.3, centerY: 17.1, width: 27, height: 19.5 })]],
    ['nv12 drawn small and turned, flipped', picture('NV12', 63, 47, 2, 7, 'bt601', true), [placed({ centerX: 40, centerY: 26, width: 25, height: 21, rotationDegrees: 23, flipX: true })]],
  ];
  for (const [name, p, items] of placements) {
    try {
      const f: FrameDescriptor = { ...fullFrame('yuv', 64, 48), items };
      ctx.compositor.uploadYuvTexture({ id: 'yuv', picture: p });
      putReference(ctx, 'yuv', p);
      const want = ctx.referenceFrame(f);
      ctx.compositor.renderFrame(f);
      out[name] = maxDiff(want, ctx.gpuPixels());
    } catch (error) {
      out[name] = String(error);
    }
  }
  // A picture covering the whole frame opaquely hides the layers under it (they are not drawn);
  // translucent, it shows them.
  const cover = (opacity: number): LayerDescriptor => ({ ...(fullFrame('yuv', 64, 48).items[0] as LayerDescriptor), opacity });
  const under = { ...placed({ centerX: 20.5, centerY: 14.5, rotationDegrees: 30 }), textureId: 'under' };
  for (const [name, opacity] of [['i420 covering the frame over a turned layer', 1], ['i420 at half opacity over a turned layer', 0.5]] as const) {
    try {
      const f: FrameDescriptor = { ...fullFrame('yuv', 64, 48), items: [under, cover(opacity)] };
      for (const [id, p] of [['yuv', picture('I420', 64, 48, 2, 3, 'bt709', false)], ['under', picture('NV12', 37, 23, 0, 1, 'bt601', true)]] as const) {
        ctx.compositor.uploadYuvTexture({ id, picture: p });
        putReference(ctx, id, p);
      }
      const want = ctx.referenceFrame(f);
      ctx.compositor.renderFrame(f);
      out[name] = maxDiff(want, ctx.gpuPixels());
    } catch (error) {
      out[name] = String(error);
    }
  }
  ctx.compositor.releaseTexture('under');
  // Converted at a smaller size: at half size each pixel is its 2 x 2 block's mean with that block's
  // chroma, which is what a frame drawn at half size samples from the full conversion (luma kept
  // free of hard steps: there the two differ by where colours out of range are clipped).
  const shownRows: Array<[string, YuvPicture, { width: number; height: number }]> = [
    ['i420 converted at half size', smoothLuma(picture('I420', 64, 48, 5, 0, 'bt709', false)), { width: 32, height: 24 }],
    ['nv12 converted at half size', smoothLuma(picture('NV12', 64, 48, 6, 1, 'bt601', true)), { width: 32, height: 24 }],
    ['i420 converted at its own size', picture('I420', 37, 23, 3, 0, 'bt709', false), { width: 37, height: 23 }],
  ];
  for (const [name, p, shown] of shownRows) {
    try {
      const f = fullFrame('yuv', shown.width, shown.height);
      ctx.compositor.uploadYuvTexture({ id: 'yuv', picture: p });
      ctx.compositor.renderFrame(f);
      const full = ctx.gpuPixels();
      ctx.compositor.uploadYuvTexture({ id: 'yuv', picture: p, shown });
      ctx.compositor.renderFrame(f);
      out[name] = maxDiff(full, ctx.gpuPixels());
    } catch (error) {
      out[name] = String(error);
    }
  }
  try {
    ctx.compositor.uploadYuvTexture({ id: 'bad', picture: picture('I420', 64, 48, 0, 0, 'bt709', false), shown: { width: 0, height: 24 } });
    out.badShown = 'accepted';
  } catch (error) {
    out.badShown = error instanceof Error ? error.message : String(error);
  }
  // A canvas upload under an id that held planes replaces them.
  const canvas = new OffscreenCanvas(64, 48);
  const c2d = canvas.getContext('2d')!;
  c2d.fillStyle = 'rgb(10, 200, 30)';
  c2d.fillRect(0, 0, 64, 48);
  ctx.compositor.uploadTexture({ id: 'yuv', source: canvas, width: 64, height: 48 });
  ctx.compositor.renderFrame(fullFrame('yuv', 64, 48));
  const px = ctx.gpuPixels();
  out.canvasAfterPlanes = Math.max(Math.abs(px[0] - 10), Math.abs(px[1] - 200), Math.abs(px[2] - 30));
  try {
    ctx.compositor.uploadYuvTexture({ id: 'bad', picture: { ...picture('I420', 64, 48, 0, 0, 'bt709', false), data: new Uint8Array(100) } });
    out.shortBytes = 'accepted';
  } catch (error) {
    out.shortBytes = error instanceof Error ? error.message : String(error);
  }
  ctx.compositor.releaseTexture('yuv');
  ctx.compositor.releaseTexture('bad');
  return out;
}

export interface DecodedComparison {
  format: string | null;
  colorSpace: string;
  width: number;
  height: number;
  /** The largest channel difference between the two roads, with the matrix the cache chose. */
  maxDiff: number;
  /** Pixels differing by more than 2 in some channel. */
  over2: number;
  /** The same with each matrix forced, to see which one the 2-D draw uses. */
  maxDiffBt601: number;
  maxDiffBt709: number;
  planar: boolean;
}

/** A frame of each clip through the frame cache's two roads, drawn full size, compared. */
export async function decodedRoads(ctx: YuvHarnessContext, clips: Record<string, Uint8Array>, at = 0.5): Promise<Record<string, DecodedComparison | string>> {
  const out: Record<string, DecodedComparison | string> = {};
  for (const [name, bytes] of Object.entries(clips)) {
    const input = new Input({ source: new BufferSource(bytes), formats: ALL_FORMATS });
    try {
      const track = await input.getPrimaryVideoTrack();
      if (!track) throw new Error('No video track found');
      const sample = await new VideoSampleSink(track).getSample(at);
      if (!sample) throw new Error('no sample');
      const colorSpace = JSON.stringify(sample.colorSpace.toJSON());
      const format = sample.format;
      const frame = pooledFrames()(sample);
      const planes = await frame.readPlanes();
      const { width, height } = frame;
      const f = fullFrame('drawn', width, height);
      ctx.compositor.uploadTexture({ id: 'drawn', source: frame.source, width, height });
      ctx.compositor.renderFrame(f);
      const drawn = ctx.gpuPixels();
      const viaPlanes = (p: YuvPicture) => {
        ctx.compositor.uploadYuvTexture({ id: 'drawn', picture: p });
        ctx.compositor.renderFrame(f);
        return ctx.gpuPixels();
      };
      if (!planes) {
        out[name] = { format, colorSpace, width, height, maxDiff: 0, over2: 0, maxDiffBt601: -1, maxDiffBt709: -1, planar: false };
      } else {
        const chosen = viaPlanes(planes);
        let over2 = 0;
        for (let i = 0; i < chosen.length; i += 4) {
          if (Math.max(Math.abs(chosen[i] - drawn[i]), Math.abs(chosen[i + 1] - drawn[i + 1]), Math.abs(chosen[i + 2] - drawn[i + 2])) > 2) over2++;
        }
        out[name] = {
          format,
          colorSpace,
          width,
          height,
          maxDiff: maxDiff(chosen, drawn),
          over2,
          maxDiffBt601: maxDiff(viaPlanes({ ...planes, matrix: 'bt601' }), drawn),
          maxDiffBt709: maxDiff(viaPlanes({ ...planes, matrix: 'bt709' }), drawn),
          planar: true,
        };
      }
      frame.release();
      ctx.compositor.releaseTexture('drawn');
    } catch (error) {
      out[name] = String(error instanceof Error ? error.stack ?? error.message : error);
    } finally {
      input.dispose();
    }
  }
  return out;
}
