import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeContext } from '../../../test/fakes/recording-2d-context';
import { registerDefaultEffects } from '@/model/effects/defaults';
import { buildTextElement } from '@/model/timeline/builders';
import type { MediaAsset, SceneTracks, TextElement, TimelineElement, VideoTrack } from '@/model/timeline/types';
import type { VistrelCompositor, YuvPicture } from '@/base/wasm/compositor-types';
import { CanvasRenderer, WasmCompositor } from './canvas-renderer';
import { buildFrameDescriptor, scaleFrame } from './frame-assembly';
import type { FrameDescriptor } from '@/base/wasm/compositor-types';
import { ImageSourceCache, fitWithin } from './image-sources';
import { prepareUpcomingVideo, resolveRenderTree, type ResolveContext } from './resolve';
import { buildScene, type AnyNode, type RootNode } from './scene';
import { DecodedFrame } from './video-cache';

const W = 1920;
const H = 1080;
const SEC = 120000;
const file = {} as File;
const assets: MediaAsset[] = [
  { id: 'v', type: 'video', file, url: 'blob:v', width: 1280, height: 720 },
  { id: 'w', type: 'video', file, url: 'blob:w', width: 1280, height: 720 },
  { id: 'i', type: 'image', file, url: 'blob:i' },
  { id: 'a', type: 'audio', file, url: 'blob:a' },
];

const base = { name: 'x', trimStart: 0, trimEnd: 0, params: {} };
const video = (id: string, startTime: number, extra: Partial<TimelineElement> = {}) =>
  ({ ...base, id, type: 'video', mediaId: 'v', startTime, duration: 2 * SEC, ...extra }) as TimelineElement;
const image = (id: string, startTime: number, mediaId = 'i') => ({ ...base, id, type: 'image', mediaId, startTime, duration: 2 * SEC }) as TimelineElement;
const text = (id: string, startTime: number) => ({ ...(buildTextElement({ startTime }) as TextElement), id, duration: 2 * SEC });
const effect = (id: string, startTime: number) =>
  ({ ...base, id, type: 'effect', effectType: 'blur', startTime, duration: SEC, params: { intensity: 20 } }) as TimelineElement;
const sticker = (id: string) => ({ ...base, id, type: 'sticker', stickerId: 'broken:x', startTime: 0, duration: SEC }) as TimelineElement;

function tracks({ main = [], overlay = [], mainHidden = false }: { main?: TimelineElement[]; overlay?: Array<{ elements: TimelineElement[]; hidden?: boolean; type?: string }>; mainHidden?: boolean }): SceneTracks {
  return {
    main: { id: 'main', name: 'm', type: 'video', elements: main, muted: false, hidden: mainHidden } as VideoTrack,
    overlay: overlay.map((t, i) => ({ id: `o${i}`, name: 'o', type: t.type ?? 'video', elements: t.elements, hidden: t.hidden ?? false, muted: false })) as SceneTracks['overlay'],
    audio: [],
  };
}

const scene = (t: SceneTracks, background: Parameters<typeof buildScene>[0]['background'] = { type: 'color', color: '#112233' }) =>
  buildScene({ canvasSize: { width: W, height: H }, tracks: t, mediaAssets: assets, duration: 10 * SEC, background });

const describeNode = (n: AnyNode) => `${n.kind}${'timeOffset' in n.params ? `@${(n.params as { timeOffset: number }).timeOffset / SEC}` : ''}`;

/** Frames of the fake cache: a new frame object per (media, time), all painted on one pooled canvas. */
function fakeVideo() {
  const frames = new Map<string, DecodedFrame>();
  const pooled = { width: 1280, height: 720 } as OffscreenCanvas;
  const requests: Array<{ time: number; exact?: boolean }> = [];
  return {
    requests,
    getFrameAt: async ({ mediaId, time, exact }: { mediaId: string; time: number; exact?: boolean }) => {
      requests.push({ time, exact });
      const key = `${mediaId}@${time}`;
      if (!frames.has(key)) frames.set(key, new DecodedFrame(pooled, pooled.width, pooled.height, time, 1 / 30));
      return frames.get(key)!;
    },
  };
}

function fakeModule() {
  const calls = { uploads: [] as string[], releases: [] as string[], frames: 0, reads: 0, captures: 0 };
  const canvas = { style: { visibility: '' } } as HTMLCanvasElement;
  const module = {
    initCompositor: () => {},
    resizeCompositor: () => {},
    getCompositorCanvas: () => canvas,
    uploadTexture: ({ id }: { id: string }) => calls.uploads.push(id),
    releaseTexture: (id: string) => calls.releases.push(id),
    renderFrame: () => calls.frames++,
    renderFramePixels: () => {
      calls.reads++;
      return new Uint8Array(4);
    },
    renderFrameForCapture: () => {
      calls.captures++;
      return {} as HTMLCanvasElement;
    },
    getLastFrameProfile: () => [],
  } as unknown as VistrelCompositor;
  return { module, calls };
}

beforeEach(() => {
  registerDefaultEffects();
  vi.stubGlobal(
    'OffscreenCanvas',
    class {
      ctx: ReturnType<typeof fakeContext>;
      constructor(
        public width: number,
        public height: number,
      ) {
        this.ctx = fakeContext(width, height);
      }
      getContext() {
        return this.ctx;
      }
    },
  );
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('buildScene', () => {
  it('paints main first, overlays from the last stored to the first, ties by id, and skips unusable media', () => {
    const root = scene(
      tracks({
        main: [video('b', 0), video('a', 0), image('bad', 0, 'a'), image('gone', 0, 'nope')],
        overlay: [{ elements: [text('t', SEC)], type: 'text' }, { elements: [effect('e', 0)], type: 'effect' }, { elements: [image('h', 0)], hidden: true }],
      }),
    );
    expect(root.children.map(describeNode)).toEqual(['color', 'video@0', 'video@0', 'effect-layer@0', 'text']);
    expect(root.children.slice(1, 3).map((n) => (n.params as { mediaId: string }).mediaId)).toEqual(['v', 'v']);
  });

  it.each([
    ['transparent colour', { type: 'color', color: 'transparent' } as const, false, ['video', 'image']],
    ['blur behind each main clip', { type: 'blur', blurIntensity: 15 } as const, false, ['blur-background', 'blur-background', 'video', 'image']],
    ['blur with the main track hidden', { type: 'blur' } as const, true, []],
  ])('background: %s', (_name, background, mainHidden, kinds) => {
    const root = scene(tracks({ main: [video('a', 0), image('b', SEC)], mainHidden }), background);
    expect(root.children.map((n) => n.kind)).toEqual(kinds);
  });
});

describe('resolveRenderTree', () => {
  const ctx = (video = fakeVideo(), images?: ResolveContext['images']): ResolveContext => ({ width: W, height: H, video, images });

  it('shows a clip from its first tick up to but not including its end; an effect element also at its end tick', async () => {
    const root = scene(tracks({ main: [video('a', SEC)], overlay: [{ elements: [effect('e', 0)], type: 'effect' }] }));
    const at = async (time: number) => {
      await resolveRenderTree({ node: root, renderer: ctx(), time });
      return root.children.map((n) => n.resolved !== null);
    };
    // children: color, video (1 s..3 s), effect (0..1 s)
    expect(await at(SEC - 1)).toEqual([false, false, true]);
    expect(await at(SEC)).toEqual([false, true, true]);
    expect(await at(3 * SEC)).toEqual([false, false, false]);
  });

  it('opens ahead only the first clip starting within the window after the playhead, at its first frame', () => {
    const root = scene(tracks({ main: [video('now', 0), video('next', 3 * SEC, { trimStart: SEC }), video('later', 6 * SEC)], overlay: [{ elements: [video('over', 4 * SEC)] }] }));
    const prepared: Array<[string, number]> = [];
    const cache = {
      prepare: async ({ mediaId, time }: { mediaId: string; time: number }) => void prepared.push([mediaId, time]),
    };
    const at = (t: number, ahead: number, node: AnyNode = root) => {
      prepared.length = 0;
      prepareUpcomingVideo({ node, t, ahead, cache });
      return [...prepared];
    };
    expect(at(2 * SEC, 2 * SEC)).toEqual([['v', 1]]); // the main clip at 3 s trimmed by 1 s, not the overlay at 4 s
    expect(at(3 * SEC, 2 * SEC)).toEqual([['v', 0]]); // the clip at 3 s has started: the overlay's turn
    expect(at(SEC, 1.5 * SEC)).toEqual([]); // nothing within 1.5 s

    // Two pieces of one media meeting at 2 s: the second piece is readied unless it carries on where the first stops.
    const pieces = (second: Partial<TimelineElement>, first: Partial<TimelineElement> = {}) =>
      scene(tracks({ main: [video('first', 0, { trimStart: SEC, ...first }), video('second', 2 * SEC, second)] }));
    for (const [what, node, expected] of [
      ['split, middle deleted', pieces({ trimStart: 7 * SEC }), [['v', 7]]],
      ['split, untouched', pieces({ trimStart: 3 * SEC }), []],
      ['split, second piece from earlier in the file', pieces({ trimStart: 0 }), [['v', 0]]],
      ['split of a clip played at twice the speed', pieces({ trimStart: 5 * SEC, retime: { rate: 2 } }, { retime: { rate: 2 } }), []],
      ['another media after it', pieces({ mediaId: 'w', trimStart: 3 * SEC }), [['w', 3]]],
    ] as const) expect(at(SEC, 2 * SEC, node), what).toEqual(expected);
  });

  it('asks the frame cache for trim plus retimed clip time, exact when the renderer is', async () => {
    const frames = fakeVideo();
    const root = scene(tracks({ main: [video('a', SEC, { trimStart: SEC / 2, retime: { rate: 2 } } as Partial<TimelineElement>)] }));
    await resolveRenderTree({ node: root, renderer: { ...ctx(frames), exact: true }, time: 1.5 * SEC });
    expect(frames.requests).toEqual([{ time: 1.5, exact: true }]);
  });

  it('draws nothing for an image or sticker that fails to load, renders the rest, and retries later', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    let fail = true;
    const load = vi.fn(async () => {
      if (fail) throw new Error('404');
      return { naturalWidth: 4000, naturalHeight: 1000 } as HTMLImageElement;
    });
    const images = new ImageSourceCache(load, () => 'blob:sticker');
    const root = scene(tracks({ main: [image('b', 0), video('a', 0)], overlay: [{ elements: [sticker('s')], type: 'graphic' }] }));
    await resolveRenderTree({ node: root, renderer: ctx(fakeVideo(), images), time: 0 });
    expect(root.children.map((n) => n.resolved !== null)).toEqual([false, true, false, false]);
    expect(console.warn).toHaveBeenCalledWith(expect.stringContaining('sticker broken:x'));
    fail = false;
    await resolveRenderTree({ node: root, renderer: ctx(fakeVideo(), images), time: 0 });
    expect(root.children.map((n) => n.resolved !== null)).toEqual([false, true, true, true]);
    expect(fitWithin({ width: 4000, height: 1000, maxSourceSize: 2048 })).toEqual([2048, 512]);
  });
});

describe('frame assembly and texture sync', () => {
  const render = async (root: RootNode, time: number, compositor: WasmCompositor, video: ReturnType<typeof fakeVideo>) => {
    const renderer = new CanvasRenderer(W, H, { numerator: 30, denominator: 1 }, { compositor, prepare: async () => {}, exact: true, video });
    await renderer.render({ node: root, time });
  };

  it('names textures by tree position and places a flipped clip with a positive width', async () => {
    const root = scene(tracks({ main: [video('a', 0, { params: { 'transform.scaleX': -1 } })], overlay: [{ elements: [text('t', 0)], type: 'text' }] }));
    await resolveRenderTree({ node: root, renderer: { width: W, height: H, video: fakeVideo() }, time: 0 });
    const { frame, textures } = buildFrameDescriptor({ node: root, renderer: { width: W, height: H } });
    expect(textures.map((t) => t.id)).toEqual(['root:0:color', 'root:1:source', 'root:2:text']);
    expect(textures[0]).toMatchObject({ kind: 'rendered', contentHash: `color:#112233:${W}x${H}` });
    expect(frame.clear.color).toEqual([0, 0, 0, 1]);
    expect(frame.items[1]).toMatchObject({ type: 'layer', transform: { centerX: W / 2, width: W, height: H, flipX: true, flipY: false } });
  });

  it('uploads an unchanged text layer and a paused frame once, a new decoded frame again, and releases removed textures', async () => {
    const { module, calls } = fakeModule();
    const compositor = new WasmCompositor(() => module);
    const frames = fakeVideo();
    const withText = scene(tracks({ main: [video('a', 0)], overlay: [{ elements: [text('t', 0)], type: 'text' }] }));
    await render(withText, 0, compositor, frames);
    await render(withText, 0, compositor, frames);
    expect(calls.uploads).toEqual(['root:0:color', 'root:1:source', 'root:2:text']);
    // The next frame of the clip is a new decoded frame, even where a decoder reuses its canvas.
    await render(withText, SEC / 30, compositor, frames);
    expect(calls.uploads.slice(3)).toEqual(['root:1:source']);
    await render(scene(tracks({ main: [video('a', 0)] })), SEC / 30, compositor, frames);
    expect(calls.releases).toEqual(['root:2:text']);
    expect(calls.frames).toBe(4);
  });

  it("uploads a decoded picture's planes without drawing it; a picture without planes, and a blurred backdrop, are drawn", async () => {
    const { module, calls } = fakeModule();
    const yuv: Array<{ id: string; picture: YuvPicture }> = [];
    module.uploadYuvTexture = ((options: { id: string; picture: YuvPicture }) => yuv.push(options)) as VistrelCompositor['uploadYuvTexture'];
    const drawn: number[] = [];
    const picture = (time: number) =>
      ({ format: 'I420', width: 1280, height: 720, data: new Uint8Array(1280 * 720 * 1.5), planes: [], matrix: 'bt709', fullRange: false, time }) as unknown as YuvPicture;
    const frames = {
      getFrameAt: async ({ time }: { time: number }) => {
        const canvas = () => {
          drawn.push(time);
          return { width: 1280, height: 720 } as OffscreenCanvas;
        };
        // Frames from one second on have no planar layout.
        return new DecodedFrame(canvas, 1280, 720, time, 1 / 30, () => {}, async () => (time < 1 ? picture(time) : null));
      },
    };
    const compositor = new WasmCompositor(() => module);
    await render(scene(tracks({ main: [video('a', 0)] })), 0, compositor, frames as never);
    expect(yuv.map(({ id, picture }) => [id, (picture as unknown as { time: number }).time])).toEqual([['root:1:source', 0]]);
    expect(drawn).toEqual([]);
    expect(calls.uploads).toEqual(['root:0:color']);

    await render(scene(tracks({ main: [video('a', 0)] })), SEC, compositor, frames as never);
    expect(drawn).toEqual([1]);
    expect(calls.uploads.slice(1)).toEqual(['root:1:source']);

    await render(scene(tracks({ main: [video('a', 0)] }), { type: 'blur', blurIntensity: 10 }), SEC / 30, compositor, frames as never);
    expect(yuv).toHaveLength(2);
    expect(drawn).toEqual([1, 1 / 30]);
    expect(calls.uploads.slice(2)).toEqual(['root:0:blur-background']);
  });

  it('converts planes at the shown size while drawing small, and at full size again once drawn at project size', async () => {
    const { module } = fakeModule();
    const yuv: Array<{ id: string; shown?: { width: number; height: number } }> = [];
    module.uploadYuvTexture = (({ id, shown }: { id: string; shown?: { width: number; height: number } }) => yuv.push(shown ? { id, shown } : { id })) as VistrelCompositor['uploadYuvTexture'];
    const picture = { format: 'I420', width: 1280, height: 720, data: new Uint8Array(1280 * 720 * 1.5), planes: [], matrix: 'bt709', fullRange: false } as unknown as YuvPicture;
    const canvas = () => ({ width: 1280, height: 720 }) as OffscreenCanvas;
    // The frame cache hands out one decoded frame per time.
    const decoded = new Map<number, DecodedFrame>();
    const frameAt = (time: number) => decoded.get(time) ?? decoded.set(time, new DecodedFrame(canvas, 1280, 720, time, 1 / 30, () => {}, async () => picture)).get(time)!;
    const frames = { getFrameAt: async ({ time }: { time: number }) => frameAt(time).retain() };
    const compositor = new WasmCompositor(() => module);
    const renderer = new CanvasRenderer(W, H, { numerator: 30, denominator: 1 }, { compositor, prepare: async () => {}, exact: true, video: frames as never });
    const root = scene(tracks({ main: [video('a', 0)] }));
    renderer.setDrawSize({ width: 720, height: 405 });
    await renderer.render({ node: root, time: 0 });
    await renderer.render({ node: root, time: 0 });
    // The same picture, now paused at project size: the small conversion is not kept.
    renderer.setDrawSize(null);
    await renderer.render({ node: root, time: 0 });
    await renderer.render({ node: root, time: 0 });
    expect(yuv).toEqual([
      { id: 'root:1:source', shown: { width: 480, height: 270 } },
      { id: 'root:1:source' },
    ]);
  });

  it('gives two clips of one media at different times their own frames, frame after frame at a 3-frame stride', async () => {
    const { module } = fakeModule();
    const compositor = new WasmCompositor(() => module);
    const frames = fakeVideo();
    const root = scene(tracks({ main: [video('a', 0)], overlay: [{ elements: [video('b', 0, { trimStart: 5 * SEC } as Partial<TimelineElement>)] }] }));
    const seen = new Set<unknown>();
    for (let f = 0; f < 12; f += 3) {
      await render(root, (f * SEC) / 30, compositor, frames);
      const sources = root.children.slice(1).map((n) => (n.resolved as { sourceKey: unknown }).sourceKey);
      expect(sources[0]).not.toBe(sources[1]);
      sources.forEach((s) => seen.add(s));
    }
    expect(seen.size).toBe(8);
    expect(frames.requests.every((r) => r.exact)).toBe(true);
  });

  it.each([
    ['reads a frame back', 'reads'],
    ['draws a frame for capture', 'captures'],
  ] as const)('%s only when its picture can differ from the previous one', async (_, kind) => {
    const { module, calls } = fakeModule();
    const compositor = new WasmCompositor(() => module);
    const frames = fakeVideo();
    const renderer = new CanvasRenderer(W, H, { numerator: 30, denominator: 1 }, { compositor, prepare: async () => {}, exact: true, video: frames });
    const root = scene(tracks({ main: [video('a', 2 * SEC)], overlay: [{ elements: [text('t', 0)], type: 'text' }] }));
    const read = async (time: number) =>
      kind === 'reads'
        ? (await renderer.renderPixels({ node: root, time })).pixels !== null
        : (await renderer.renderForCapture({ node: root, time, rowsFromTop: true })).canvas !== null;
    // The background under a caption: the first frame is read, the next ones repeat it.
    expect([await read(0), await read(SEC / 30), await read(SEC / 15)]).toEqual([true, false, false]);
    // Each new decoded frame of the clip is read; a frame drawn for the preview in between does
    // not make the next read look unchanged.
    expect([await read(2 * SEC), await read(2 * SEC + SEC / 30)]).toEqual([true, true]);
    await new CanvasRenderer(W, H, { numerator: 30, denominator: 1 }, { compositor, prepare: async () => {}, exact: true, video: frames }).render({ node: scene(tracks({})), time: 0 });
    expect(await read(2 * SEC + SEC / 30)).toBe(true);
    expect([calls[kind], calls.frames]).toEqual([4, 1]);
    // A frame drawn for capture is stored upside down for the page: the canvas is hidden until the next frame to be seen.
    expect(compositor.getCanvas().style.visibility).toBe(kind === 'captures' ? 'hidden' : '');
    await new CanvasRenderer(W, H, { numerator: 30, denominator: 1 }, { compositor, prepare: async () => {}, video: frames }).render({ node: root, time: 0 });
    expect(compositor.getCanvas().style.visibility).toBe('');
    // The other kind of output never counts as this kind's previous picture.
    if (kind === 'reads') expect((await renderer.renderForCapture({ node: root, time: 2 * SEC + SEC / 30, rowsFromTop: true })).canvas).not.toBeNull();
    else expect((await renderer.renderPixels({ node: root, time: 2 * SEC + SEC / 30 })).pixels).not.toBeNull();
    // Where the web view takes the canvas as shown, a capture is a plain frame and stays in sight.
    const plain = await renderer.renderForCapture({ node: root, time: 3 * SEC, rowsFromTop: false });
    expect([plain.canvas, calls.frames, compositor.getCanvas().style.visibility]).toEqual([compositor.getCanvas(), 3, '']);
  });

  it('an exact render waits for each drawn video picture to show and fails when one cannot; planes and the preview are not waited for', async () => {
    const settles: number[] = [];
    const decoded = (fails: boolean, planar = false) => ({
      getFrameAt: async ({ time }: { time: number }) =>
        new DecodedFrame(
          { width: 1280, height: 720 } as OffscreenCanvas,
          1280,
          720,
          time,
          1 / 30,
          () => {},
          async () => (planar ? ({ format: 'I420', width: 1280, height: 720, data: new Uint8Array(16), planes: [], matrix: 'bt709', fullRange: false } as unknown as YuvPicture) : null),
          async () => {
            settles.push(time);
            if (fails) throw new Error('The decoded video picture at 0.000 s could not be drawn');
          },
        ),
    });
    const { module, calls } = fakeModule();
    module.uploadYuvTexture = (() => {}) as VistrelCompositor['uploadYuvTexture'];
    const compositor = new WasmCompositor(() => module);
    const root = scene(tracks({ main: [video('a', 0)] }));
    const renderer = (exact: boolean, fails: boolean, planar = false) =>
      new CanvasRenderer(W, H, { numerator: 30, denominator: 1 }, { compositor, prepare: async () => {}, exact, video: decoded(fails, planar) });
    await renderer(false, true).render({ node: root, time: 0 });
    await renderer(true, true, true).renderForCapture({ node: root, time: 0, rowsFromTop: true });
    expect([settles, calls.captures]).toEqual([[], 1]);
    await expect(renderer(true, true).renderForCapture({ node: root, time: SEC / 30, rowsFromTop: true })).rejects.toThrow('could not be drawn');
    expect(calls.captures).toBe(1);
    await expect(renderer(true, false).renderForCapture({ node: root, time: SEC / 15, rowsFromTop: true })).resolves.toMatchObject({ width: W });
    expect([settles.length, calls.captures]).toEqual([2, 2]);
  });

  it('keeps the video frames of a render open until its textures are synced and closes them after, also when the frame fails', async () => {
    let open = 0;
    const openAtUpload: number[] = [];
    const decoded = {
      getFrameAt: async ({ time }: { time: number }) => {
        open++;
        return new DecodedFrame({ width: 1280, height: 720 } as OffscreenCanvas, 1280, 720, time, 1 / 30, () => open--);
      },
    };
    const { module } = fakeModule();
    module.uploadTexture = (() => openAtUpload.push(open)) as VistrelCompositor['uploadTexture'];
    const compositor = new WasmCompositor(() => module);
    const renderer = new CanvasRenderer(W, H, { numerator: 30, denominator: 1 }, { compositor, prepare: async () => {}, video: decoded });
    const root = scene(tracks({ main: [video('a', 0)], overlay: [{ elements: [video('b', 0)] }] }));
    await renderer.render({ node: root, time: 0 });
    expect(openAtUpload.slice(1)).toEqual([2, 2]);
    expect(open).toBe(0);
    module.renderFrame = () => {
      throw new Error('GPU context not initialized. Call initializeGpu() first.');
    };
    await expect(renderer.render({ node: root, time: SEC / 30 })).rejects.toThrow('GPU context');
    await expect(renderer.renderPixels({ node: root, time: SEC / 15 })).resolves.toBeTruthy();
    expect(open).toBe(0);
  });
});

describe('pictures drawn smaller than the project', () => {
  it('scales quads and pixel-sized blur settings with the output and leaves the rest as it is', () => {
    const blur = (sigma: number, step: number) => [[{ shader: 'gaussian-blur', uniforms: { u_sigma: sigma, u_step: step, u_direction: [1, 0] } }]];
    const frame: FrameDescriptor = {
      width: W,
      height: H,
      clear: { color: [0, 0, 0, 1] },
      items: [
        { type: 'layer', textureId: 'root:0:color', transform: { centerX: W / 2, centerY: H / 2, width: W, height: H, rotationDegrees: 0, flipX: false, flipY: false }, opacity: 1, blendMode: 'normal', effectPassGroups: [], mask: null },
        { type: 'layer', textureId: 'root:1:source', transform: { centerX: 1200, centerY: 300, width: 640, height: 360, rotationDegrees: 30, flipX: true, flipY: false }, opacity: 0.5, blendMode: 'screen', effectPassGroups: blur(8, 2), mask: { textureId: 'root:1:mask', feather: 4, inverted: true } },
        { type: 'sceneEffect', effectPassGroups: blur(20, 4) },
      ],
    };
    const half = scaleFrame(frame, W / 2, H / 2);
    expect(half.width).toBe(W / 2);
    expect(half.items[0]).toMatchObject({ transform: { centerX: W / 4, centerY: H / 4, width: W / 2, height: H / 2 } });
    expect(half.items[1]).toEqual({
      ...frame.items[1],
      transform: { centerX: 600, centerY: 150, width: 320, height: 180, rotationDegrees: 30, flipX: true, flipY: false },
      effectPassGroups: blur(4, 1),
    });
    expect(half.items[2]).toEqual({ type: 'sceneEffect', effectPassGroups: blur(10, 2) });
    expect(frame.items[1]).toMatchObject({ transform: { width: 640 }, effectPassGroups: blur(8, 2) });
    expect(scaleFrame(frame, W, H)).toBe(frame);
  });

  it('draws a playing picture at its draw size from the same textures, and the project size again after', async () => {
    const { module, calls } = fakeModule();
    const sizes: string[] = [];
    const drawn: FrameDescriptor[] = [];
    module.initCompositor = ((w: number, h: number) => sizes.push(`init ${w}x${h}`)) as VistrelCompositor['initCompositor'];
    module.resizeCompositor = ((w: number, h: number) => sizes.push(`${w}x${h}`)) as VistrelCompositor['resizeCompositor'];
    module.renderFrame = ((frame: FrameDescriptor) => drawn.push(frame)) as VistrelCompositor['renderFrame'];
    const compositor = new WasmCompositor(() => module);
    const renderer = new CanvasRenderer(W, H, { numerator: 30, denominator: 1 }, { compositor, prepare: async () => {}, video: fakeVideo() });
    const root = scene(tracks({ main: [video('a', 0)], overlay: [{ elements: [text('t', 0)], type: 'text' }] }));
    await renderer.render({ node: root, time: 0 });
    renderer.setDrawSize({ width: 800, height: 450 });
    expect(renderer.drawnSize).toEqual({ width: 800, height: 450 });
    await renderer.render({ node: root, time: 0 });
    renderer.setDrawSize(null);
    await renderer.render({ node: root, time: 0 });
    expect(sizes).toEqual([`init ${W}x${H}`, '800x450', `${W}x${H}`]);
    expect(drawn.map((f) => `${f.width}x${f.height}`)).toEqual([`${W}x${H}`, '800x450', `${W}x${H}`]);
    expect(drawn[1].items[1]).toMatchObject({ transform: { centerX: 400, centerY: 225, width: 800, height: 450 } });
    expect(drawn[2]).toEqual(drawn[0]);
    // Textures stay at the project's size: switching sizes uploads nothing again.
    expect(calls.uploads).toEqual(['root:0:color', 'root:1:source', 'root:2:text']);
    renderer.setDrawSize({ width: W, height: H });
    expect(renderer.drawnSize).toEqual({ width: W, height: H });
  });
});

describe('stills beside the preview', () => {
  it("composite off screen: the preview's canvas keeps its size and picture, and mounting it resizes nothing", async () => {
    vi.stubGlobal('ImageData', class { constructor(readonly data: Uint8ClampedArray, readonly width: number, readonly height: number) {} });
    const { module, calls } = fakeModule();
    const sizes: string[] = [];
    module.initCompositor = ((w: number, h: number) => sizes.push(`init ${w}x${h}`)) as VistrelCompositor['initCompositor'];
    module.resizeCompositor = ((w: number, h: number) => sizes.push(`${w}x${h}`)) as VistrelCompositor['resizeCompositor'];
    module.renderFramePixels = (() => {
      calls.reads++;
      return new Uint8Array(W * H * 4);
    }) as VistrelCompositor['renderFramePixels'];
    const compositor = new WasmCompositor(() => module);
    const options = { compositor, prepare: async () => {}, video: fakeVideo() };
    const root = scene(tracks({ main: [video('a', 0)] }));
    const preview = new CanvasRenderer(W, H, { numerator: 30, denominator: 1 }, options);
    preview.setDrawSize({ width: 800, height: 450 });
    await preview.render({ node: root, time: 0 });
    const still = new CanvasRenderer(W, H, { numerator: 30, denominator: 1 }, { ...options, exact: true });
    const target = { width: W, height: H, getContext: () => fakeContext(W, H) } as unknown as OffscreenCanvas;
    const drawn = target.getContext('2d') as unknown as ReturnType<typeof fakeContext>;
    (target as unknown as { getContext: () => unknown }).getContext = () => drawn;
    await still.renderToCanvas({ node: root, time: SEC, targetCanvas: target });
    await preview.getOutputCanvas();
    expect(sizes).toEqual(['init 800x450']);
    expect(calls.frames).toBe(1);
    expect(calls.reads).toBe(1);
    expect(drawn.ops('putImageData')).toHaveLength(1);
    expect(compositor.lastFrame.owner).toBe(preview);
  });
});


describe('a preloaded picture', () => {
  it('is drawn by the first render with no upload of its own, and the preload draws nothing', async () => {
    const { module, calls } = fakeModule();
    const compositor = new WasmCompositor(() => module);
    const options = { compositor, prepare: async () => {}, video: fakeVideo() };
    const root = scene(tracks({ main: [video('a', 0)] }));
    await new CanvasRenderer(W, H, { numerator: 30, denominator: 1 }, options).preload({ node: root, time: SEC });
    expect(calls.uploads).toEqual(['root:0:color', 'root:1:source']);
    expect(calls.frames).toBe(0);
    expect(compositor.lastFrame.serial).toBe(0);
    const preview = new CanvasRenderer(W, H, { numerator: 30, denominator: 1 }, options);
    await preview.render({ node: root, time: SEC });
    expect(calls.uploads).toEqual(['root:0:color', 'root:1:source']);
    expect(calls.frames).toBe(1);
  });
});
