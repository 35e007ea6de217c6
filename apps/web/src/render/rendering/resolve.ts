/**
 * Resolving a render tree at one timeline time: source frames and images fetched, animations
 * evaluated, effect passes computed and text measured, written to each node's `resolved`.
 */
import { getElementLocalTime, resolveColorAtTime, resolveOpacityAtTime, resolveTransformAtTime } from '@/model/animation/evaluate';
import { buildGaussianBlurPasses, INTENSITY_TO_SIGMA_DIVISOR, BLUR_REFERENCE_HEIGHT, BLUR_REFERENCE_WIDTH } from '@/model/effects/blur';
import { resolveClipEffectPassGroups, resolveSceneEffectPasses } from '@/model/effects/passes';
import type { EffectPass } from '@/model/effects/types';
import { resolveGraphicElementParamsAtTime } from '@/model/graphics';
import { getSourceTimeAtClipTime } from '@/model/retime/retime';
import { measureTextElement } from '@/model/text/element';
import type { Effect } from '@/model/timeline/types';
import { mediaTimeToSeconds } from '@/base/wasm/media-time';
import { imageSources, type LoadedSource } from './image-sources';
import { stickerNaturalSize } from '@/model/stickers/natural-size';
import {
  DEFAULT_GRAPHIC_SOURCE_SIZE,
  type AnyNode,
  type BlurBackgroundNode,
  type GraphicNode,
  type ImageNode,
  type ResolvedVisualNodeState,
  type StickerNode,
  type TextNode,
  type VideoNode,
  type VisualNodeParams,
} from './scene';
import { videoCache, type DecodedFrame } from './video-cache';

/** What resolving reads from: output size, the caches, and whether frames must be exact. */
export interface ResolveContext {
  width: number;
  height: number;
  /** Export, stills and review frames: every video request answers for its own time. */
  exact?: boolean;
  video?: Pick<typeof videoCache, 'getFrameAt'>;
  images?: Pick<typeof imageSources, 'loadImageSource' | 'loadStickerSource'>;
}

/** The decoded frames a resolve holds for its frame; `release` lets them go once uploaded. */
export interface HeldFrames {
  readonly frames: ReadonlyArray<DecodedFrame>;
  release(): void;
}

/**
 * Resolves every node under `node` at `time`. The video frames it fetched stay open until the
 * returned holds are released (after the frame's textures are synced); a failed resolve lets
 * them go itself.
 */
export async function resolveRenderTree({ node, renderer, time }: { node: AnyNode; renderer: ResolveContext; time: number }): Promise<HeldFrames> {
  const held: DecodedFrame[] = [];
  const release = () => held.splice(0).forEach((frame) => frame.release());
  try {
    await resolveTree(node, renderer, time, held);
  } catch (error) {
    release();
    throw error;
  }
  return { frames: held, release };
}

async function resolveTree(node: AnyNode, ctx: ResolveContext, t: number, held: DecodedFrame[]): Promise<void> {
  await resolveNode(node, ctx, t, held);
  // Every branch settles before a failure is passed on, so no branch still fetches frames after it.
  const results = await Promise.allSettled(node.children.map((child) => resolveTree(child, ctx, t, held)));
  const failed = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
  if (failed) throw failed.reason;
}

async function resolveNode(node: AnyNode, ctx: ResolveContext, t: number, held: DecodedFrame[]): Promise<void> {
  switch (node.kind) {
    case 'root':
    case 'color':
      return;
    case 'effect-layer': {
      const { timeOffset, duration, effectType, effectParams } = node.params;
      const active = timeOffset - 1e-6 <= t && t < timeOffset + duration + 1e-6;
      const passes = active ? resolveSceneEffectPasses({ element: { effectType, params: effectParams }, width: ctx.width, height: ctx.height }) : [];
      node.resolved = passes.length > 0 ? { passes } : null;
      return;
    }
    case 'video':
      node.resolved = await resolveVideo(node, ctx, t, held);
      return;
    case 'image':
    case 'sticker':
      node.resolved = await resolveStill(node, ctx, t);
      return;
    case 'graphic':
      node.resolved = resolveGraphic(node, ctx, t);
      return;
    case 'text':
      node.resolved = resolveText(node, ctx, t);
      return;
    case 'blur-background':
      node.resolved = await resolveBlurBackground(node, ctx, t, held);
      return;
  }
}

const inInterval = (p: { timeOffset: number; duration: number }, t: number) => t - p.timeOffset >= 0 && t - p.timeOffset < p.duration;

/** The source time (seconds) a clip shows at timeline time t. */
export function sourceSecondsAt(p: { timeOffset: number; trimStart: number; retime?: VisualNodeParams['retime'] }, t: number): number {
  const ticks = Math.round(p.trimStart + getSourceTimeAtClipTime(t - p.timeOffset, p.retime));
  return mediaTimeToSeconds({ time: ticks });
}

/** Source times closer than this (seconds) are one place in the file. */
const SAME_SOURCE_TIME = 0.001;

/**
 * Has `cache` open ahead the media of the video clip under `node` that starts first after timeline
 * time `t` and within `ahead` of it (both in ticks), at the clip's first frame, so playing into
 * it does not wait for its file to open and its decoder to start (or, for a media already open, to
 * seek). A clip that carries on a clip of the same media ending where it starts, at the same place
 * in the file (the two halves of a split), needs nothing: that clip's decoder reads straight on.
 */
export function prepareUpcomingVideo({ node, t, ahead, cache }: { node: AnyNode; t: number; ahead: number; cache: Pick<typeof videoCache, 'prepare'> }): void {
  const clips: VideoNode[] = [];
  const visit = (n: AnyNode) => {
    if (n.kind === 'video') clips.push(n);
    for (const child of n.children) visit(child);
  };
  visit(node);
  let next: VideoNode | null = null;
  for (const n of clips) {
    const start = n.params.timeOffset;
    if (start > t && start - t <= ahead && (!next || start < next.params.timeOffset)) next = n;
  }
  if (!next) return;
  const { mediaId, file, timeOffset } = next.params;
  const time = sourceSecondsAt(next.params, timeOffset);
  const carriesOn = clips.some(
    (n) => n !== next && n.params.mediaId === mediaId && n.params.timeOffset + n.params.duration === timeOffset && Math.abs(sourceSecondsAt(n.params, timeOffset) - time) < SAME_SOURCE_TIME,
  );
  if (!carriesOn) cache.prepare({ mediaId, file, time });
}

/** `source` may be a function: it is then called each time the picture is read (a video frame draws it at the first). */
function visualState(p: VisualNodeParams, ctx: ResolveContext, t: number, source: CanvasImageSource | (() => CanvasImageSource), sourceWidth: number, sourceHeight: number, sourceKey: object): ResolvedVisualNodeState {
  const localTime = getElementLocalTime(t, p.timeOffset, p.duration);
  const transform = resolveTransformAtTime(p.transform, p.animations, localTime);
  const opacity = resolveOpacityAtTime(p.animations, localTime, p.opacity);
  const contain = Math.min(ctx.width / sourceWidth, ctx.height / sourceHeight);
  const effectWidth = Math.round(Math.abs(sourceWidth * contain * transform.scaleX));
  const effectHeight = Math.round(Math.abs(sourceHeight * contain * transform.scaleY));
  const effectPasses = passGroups(p.effects, p, t, effectWidth, effectHeight);
  const state = { localTime, transform, opacity, effectPasses, sourceWidth, sourceHeight, sourceKey };
  if (typeof source !== 'function') return { ...state, source };
  return Object.defineProperty(state, 'source', { get: source, enumerable: true }) as ResolvedVisualNodeState;
}

function passGroups(effects: ReadonlyArray<Effect> | undefined, p: { animations?: VisualNodeParams['animations']; timeOffset: number; duration: number }, t: number, width: number, height: number): EffectPass[][] {
  if (!effects || effects.length === 0 || width <= 0 || height <= 0) return [];
  return resolveClipEffectPassGroups({ element: { effects, animations: p.animations, startTime: p.timeOffset, duration: p.duration }, time: t, width, height });
}

/** The clip's frame at t, held in `held` for the rest of the render. */
async function frameAt(node: { params: { mediaId: string; file: File; timeOffset: number; trimStart: number; retime?: VisualNodeParams['retime'] } }, ctx: ResolveContext, t: number, held: DecodedFrame[]): Promise<DecodedFrame | null> {
  const cache = ctx.video ?? videoCache;
  const frame = await cache.getFrameAt({ mediaId: node.params.mediaId, file: node.params.file, time: sourceSecondsAt(node.params, t), exact: ctx.exact });
  if (frame) held.push(frame);
  return frame;
}

async function resolveVideo(node: VideoNode, ctx: ResolveContext, t: number, held: DecodedFrame[]) {
  if (!inInterval(node.params, t)) return null;
  const frame = await frameAt(node, ctx, t, held);
  if (!frame) return null;
  // The planes when the compositor can take them; the picture is then never drawn. A drawn
  // picture of an exact render is waited for until it shows.
  if (!(await frame.readPlanes()) && ctx.exact) await frame.whenPainted();
  return Object.assign(visualState(node.params, ctx, t, () => frame.source, frame.width, frame.height, frame), { frame });
}

/** Image and sticker: a source that fails to load draws nothing; the rest of the frame renders. */
async function loadStill(node: ImageNode | StickerNode, ctx: ResolveContext): Promise<LoadedSource | null> {
  const images = ctx.images ?? imageSources;
  try {
    return node.kind === 'image'
      ? await images.loadImageSource({ url: node.params.url, maxSourceSize: node.params.maxSourceSize })
      : await images.loadStickerSource({ stickerId: node.params.stickerId });
  } catch (error) {
    const what = node.kind === 'image' ? `image ${node.params.url}` : `sticker ${node.params.stickerId}`;
    console.warn(`Skipping ${what} in this frame: ${error instanceof Error ? error.message : String(error)}`);
    return null;
  }
}

async function resolveStill(node: ImageNode | StickerNode, ctx: ResolveContext, t: number) {
  const loaded = await loadStill(node, ctx);
  if (!loaded || !inInterval(node.params, t)) return null;
  let { width, height } = loaded;
  if (node.kind === 'sticker') ({ width, height } = stickerNaturalSize(node.params, loaded));
  if (width <= 0 || height <= 0) return null;
  return visualState(node.params, ctx, t, loaded.source, width, height, loaded.source as object);
}

function resolveGraphic(node: GraphicNode, ctx: ResolveContext, t: number) {
  if (!inInterval(node.params, t)) return null;
  const localTime = getElementLocalTime(t, node.params.timeOffset, node.params.duration);
  const resolvedParams = resolveGraphicElementParamsAtTime({
    element: { definitionId: node.params.definitionId, params: node.params.params, animations: node.params.animations },
    localTime,
  });
  const raster = node.raster.getSource({ definitionId: node.params.definitionId, params: resolvedParams });
  const size = DEFAULT_GRAPHIC_SOURCE_SIZE;
  return { ...visualState(node.params, ctx, t, raster, size, size, raster), resolvedParams };
}

function resolveText(node: TextNode, ctx: ResolveContext, t: number) {
  const { element } = node.params;
  if (!(element.startTime <= t && t < element.startTime + element.duration)) return null;
  const localTime = getElementLocalTime(t, element.startTime, element.duration);
  const animations = element.animations;
  const p = element.params;
  const measuredText = measureTextElement({ element, canvasHeight: node.params.canvasHeight, localTime });
  return {
    transform: resolveTransformAtTime(node.params.transform, animations, localTime),
    opacity: resolveOpacityAtTime(animations, localTime, node.params.opacity),
    textColor: resolveColorAtTime(animations, 'color', localTime, typeof p.color === 'string' ? p.color : '#ffffff'),
    strokeColor: resolveColorAtTime(animations, 'strokeColor', localTime, typeof p.strokeColor === 'string' ? p.strokeColor : '#000000'),
    strokeWidth: typeof p.strokeWidth === 'number' ? p.strokeWidth : 0,
    backgroundColor: resolveColorAtTime(animations, 'background.color', localTime, measuredText.resolvedBackground.color),
    effectPasses: passGroups(node.params.effects, { animations, timeOffset: element.startTime, duration: element.duration }, t, ctx.width, ctx.height),
    measuredText,
  };
}

async function resolveBlurBackground(node: BlurBackgroundNode, ctx: ResolveContext, t: number, held: DecodedFrame[]) {
  const p = node.params;
  if (!inInterval(p, t)) return null;
  let backdrop: { source: CanvasImageSource; width: number; height: number; key: object } | null = null;
  if (p.mediaType === 'video') {
    const frame = await frameAt(node, ctx, t, held);
    // Drawn only when the blurred texture is painted again; an exact render waits until it shows.
    if (frame && ctx.exact) await frame.whenPainted();
    if (frame) backdrop = { get source() { return frame.source; }, width: frame.width, height: frame.height, key: frame };
  } else {
    try {
      const loaded = await (ctx.images ?? imageSources).loadImageSource({ url: p.url });
      backdrop = { ...loaded, key: loaded.source as object };
    } catch (error) {
      console.warn(`Skipping the blurred backdrop of ${p.url} in this frame: ${error instanceof Error ? error.message : String(error)}`);
    }
  }
  if (!backdrop) return null;
  const sigma = p.blurIntensity / INTENSITY_TO_SIGMA_DIVISOR;
  const passes = buildGaussianBlurPasses({
    sigmaX: sigma * (ctx.width / BLUR_REFERENCE_WIDTH),
    sigmaY: sigma * (ctx.height / BLUR_REFERENCE_HEIGHT),
  });
  return { backdropSource: backdrop, passes };
}
