/**
 * Turns a resolved render tree into one compositor frame plus the texture descriptors it needs.
 * Texture ids follow the node's place in the tree ("root:3:source"), so they are stable per tree.
 */
import { incrementCounter } from '@/base/diagnostics/render-perf';
import { paintBackgroundColor } from '@/base/gradients';
import { buildMaskArtifacts, type ScratchCanvasFactory } from '@/model/masks/coverage';
import { drawTextLayer } from '@/model/text/draw';
import type { EffectPassDescriptor, FrameDescriptor, FrameItemDescriptor, QuadTransformDescriptor, YuvPicture } from '@/base/wasm/compositor-types';
import type { AnyNode, ResolvedVisualNodeState, RootNode, TextNode } from './scene';

type Any2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

export interface ExternalTextureDescriptor {
  readonly kind: 'external';
  readonly id: string;
  readonly source: CanvasImageSource;
  /** What identifies the pixels: a decoded frame object for video (pooled canvases repaint), else the source. */
  readonly sourceKey: object;
  readonly width: number;
  readonly height: number;
  /** A decoded picture's planes, when it has them: uploaded instead of `source`, which is then never read. */
  readonly planes?: YuvPicture | null;
}

export interface RenderedTextureDescriptor {
  readonly kind: 'rendered';
  readonly id: string;
  readonly contentHash: string;
  readonly width: number;
  readonly height: number;
  readonly draw: (ctx: Any2D) => void;
}

export type TextureDescriptor = ExternalTextureDescriptor | RenderedTextureDescriptor;

/** Effects hand out read-only pass lists; the compositor reads the same shape. */
const asGroups = (groups: ReadonlyArray<ReadonlyArray<unknown>>): EffectPassDescriptor[][] => groups as EffectPassDescriptor[][];

const identities = new WeakMap<object, number>();
let nextIdentity = 1;
/** A short per-object number: "@7". Holds no reference to the object. */
export function identityOf(object: object): string {
  let id = identities.get(object);
  if (id === undefined) {
    id = nextIdentity++;
    identities.set(object, id);
  }
  return `@${id}`;
}

/** Draws a resolved text node into a context of the output size. */
export function renderTextToContext({ node, ctx }: { node: TextNode; ctx: Any2D }): void {
  const state = node.resolved;
  if (!state) return;
  const { measuredText, transform, textColor, strokeColor, strokeWidth, backgroundColor } = state;
  drawTextLayer({
    ctx,
    width: ctx.canvas.width,
    height: ctx.canvas.height,
    state: { layout: measuredText, transform, textColor, strokeColor, strokeWidth, background: measuredText.resolvedBackground, backgroundColor },
  });
}

const fullCanvas = (width: number, height: number): QuadTransformDescriptor => ({
  centerX: width / 2,
  centerY: height / 2,
  width,
  height,
  rotationDegrees: 0,
  flipX: false,
  flipY: false,
});

/** Where a visual source lands: contained in the output, then the element's transform. */
export function quadTransformFor(state: Pick<ResolvedVisualNodeState, 'transform' | 'sourceWidth' | 'sourceHeight'>, width: number, height: number): QuadTransformDescriptor {
  const contain = Math.min(width / state.sourceWidth, height / state.sourceHeight);
  const scaledWidth = state.sourceWidth * contain * state.transform.scaleX;
  const scaledHeight = state.sourceHeight * contain * state.transform.scaleY;
  return {
    centerX: width / 2 + state.transform.position.x,
    centerY: height / 2 + state.transform.position.y,
    width: Math.abs(scaledWidth),
    height: Math.abs(scaledHeight),
    rotationDegrees: state.transform.rotate,
    flipX: scaledWidth < 0,
    flipY: scaledHeight < 0,
  };
}

/** Effect uniforms measured in output pixels; a picture drawn smaller scales them with it. */
const PIXEL_UNIFORMS = new Set(['u_sigma', 'u_step']);

function scalePasses(groups: EffectPassDescriptor[][], factor: number): EffectPassDescriptor[][] {
  return groups.map((group) =>
    group.map((pass) => ({
      ...pass,
      uniforms: Object.fromEntries(
        Object.entries(pass.uniforms).map(([name, value]) => [name, PIXEL_UNIFORMS.has(name) && typeof value === 'number' ? value * factor : value]),
      ),
    })),
  );
}

/**
 * The same frame drawn at `width` x `height`: layer quads and pixel-sized effect settings scale
 * with the output, textures stay as they are (full-canvas layers stretch over the smaller output,
 * masks are read in output-relative coordinates). A frame already at that size comes back as it is.
 */
export function scaleFrame(frame: FrameDescriptor, width: number, height: number): FrameDescriptor {
  if (frame.width === width && frame.height === height) return frame;
  const sx = width / frame.width;
  const sy = height / frame.height;
  const factor = (sx + sy) / 2;
  const items = frame.items.map((item): FrameItemDescriptor => {
    if (item.type === 'sceneEffect') return { ...item, effectPassGroups: scalePasses(item.effectPassGroups, factor) };
    const t = item.transform;
    return {
      ...item,
      transform: { ...t, centerX: t.centerX * sx, centerY: t.centerY * sy, width: t.width * sx, height: t.height * sy },
      effectPassGroups: scalePasses(item.effectPassGroups, factor),
    };
  });
  return { ...frame, width, height, items };
}

export function buildFrameDescriptor({
  node,
  renderer,
  createCanvas,
}: {
  node: RootNode;
  renderer: { width: number; height: number };
  createCanvas?: ScratchCanvasFactory;
}): { frame: FrameDescriptor; textures: TextureDescriptor[] } {
  const { width, height } = renderer;
  const items: FrameItemDescriptor[] = [];
  const textures: TextureDescriptor[] = [];
  const layer = (textureId: string, transform = fullCanvas(width, height)) => ({
    type: 'layer' as const,
    textureId,
    transform,
    opacity: 1,
    blendMode: 'normal' as const,
    effectPassGroups: [] as EffectPassDescriptor[][],
    mask: null,
  });

  node.children.forEach((child: AnyNode, index) => {
    const path = `root:${index}`;
    switch (child.kind) {
      case 'color': {
        const color = child.params.color;
        const id = `${path}:color`;
        textures.push({
          kind: 'rendered',
          id,
          contentHash: `color:${color}:${width}x${height}`,
          width,
          height,
          draw: (ctx) => paintBackgroundColor({ ctx, width, height, color }),
        });
        items.push(layer(id));
        return;
      }
      case 'effect-layer':
        if (child.resolved && child.resolved.passes.length > 0) items.push({ type: 'sceneEffect', effectPassGroups: asGroups([child.resolved.passes]) });
        return;
      case 'blur-background': {
        const state = child.resolved;
        if (!state) return;
        const { source, width: bw, height: bh, key } = state.backdropSource;
        const id = `${path}:blur-background`;
        textures.push({
          kind: 'rendered',
          id,
          contentHash: `blur:${identityOf(key)}:${bw}x${bh}:${width}x${height}`,
          width,
          height,
          draw: (ctx) => {
            const cover = Math.max(width / bw, height / bh);
            const dw = bw * cover;
            const dh = bh * cover;
            ctx.drawImage(source, (width - dw) / 2, (height - dh) / 2, dw, dh);
          },
        });
        items.push({ ...layer(id), effectPassGroups: asGroups([state.passes]) });
        return;
      }
      case 'video':
      case 'image':
      case 'sticker':
      case 'graphic': {
        const state = child.resolved;
        if (!state) return;
        const id = `${path}:source`;
        const planes = 'frame' in state ? state.frame.planes : null;
        // `source` is read only when the texture is uploaded from it (a video frame draws it then).
        textures.push({ kind: 'external', id, get source() { return state.source; }, sourceKey: state.sourceKey, width: state.sourceWidth, height: state.sourceHeight, planes });
        const transform = quadTransformFor(state, width, height);
        const artifacts = buildMaskArtifacts({ path, masks: child.params.masks, transform, outputWidth: width, outputHeight: height, createCanvas });
        if (artifacts) textures.push(artifacts.maskTexture);
        items.push({
          type: 'layer',
          textureId: id,
          transform,
          opacity: state.opacity,
          blendMode: child.params.blendMode ?? 'normal',
          effectPassGroups: asGroups(state.effectPasses),
          mask: artifacts?.mask ?? null,
        });
        if (artifacts?.strokeTexture) {
          textures.push(artifacts.strokeTexture);
          items.push(layer(artifacts.strokeTexture.id));
        }
        return;
      }
      case 'text': {
        const state = child.resolved;
        if (!state) return;
        const id = `${path}:text`;
        textures.push({
          kind: 'rendered',
          id,
          contentHash: `text:${width}x${height}:${JSON.stringify({ params: child.params.element.params, resolved: state })}`,
          width,
          height,
          draw: (ctx) => renderTextToContext({ node: child, ctx }),
        });
        items.push({ ...layer(id), opacity: state.opacity, blendMode: child.params.blendMode ?? 'normal', effectPassGroups: asGroups(state.effectPasses) });
        return;
      }
      default:
        return;
    }
  });

  incrementCounter('frameItems', items.length);
  incrementCounter('frameTextures', textures.length);
  return { frame: { width, height, clear: { color: [0, 0, 0, 1] }, items }, textures };
}
