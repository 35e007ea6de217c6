/**
 * What frame assembly hands the compositor for a masked layer: the full-frame coverage texture, the
 * optional outline texture and the layer's mask descriptor. Coverage is drawn into an element-sized
 * canvas, then placed on the frame under the element's quad transform.
 */
import type { LayerMaskDescriptor, QuadTransformDescriptor } from '@/model/effects/compositor-types';
import type { Mask } from '@/model/timeline/types';
import { readNumber } from './params';
import { traceMaskPath } from './path';
import { getMaskDefinition, isMaskActive } from './registry';
import type { MaskDefinition, MaskDrawingContext } from './types';

/** A texture the page paints itself; equal hashes promise equal pixels. */
export interface RenderedTextureDescriptor {
  readonly kind: 'rendered';
  readonly id: string;
  readonly contentHash: string;
  readonly width: number;
  readonly height: number;
  readonly draw: (ctx: MaskDrawingContext) => void;
}

export interface MaskArtifacts {
  readonly maskTexture: RenderedTextureDescriptor;
  /** Painted as its own full-frame layer right above the masked element; never masked itself. */
  readonly strokeTexture: RenderedTextureDescriptor | null;
  readonly mask: LayerMaskDescriptor;
}

/** Makes a scratch canvas; off-screen by default. */
export type ScratchCanvasFactory = (width: number, height: number) => OffscreenCanvas | HTMLCanvasElement;

const defaultCanvasFactory: ScratchCanvasFactory = (width, height) => {
  if (typeof OffscreenCanvas === 'undefined') throw new Error('OffscreenCanvas is not supported in this environment');
  return new OffscreenCanvas(width, height);
};

export function transformHash(t: QuadTransformDescriptor): string {
  return [t.centerX, t.centerY, t.width, t.height, t.rotationDegrees, t.flipX ? 1 : 0, t.flipY ? 1 : 0].join(':');
}

function scratchContext(factory: ScratchCanvasFactory, width: number, height: number) {
  const canvas = factory(width, height);
  const ctx = canvas.getContext('2d') as MaskDrawingContext | null;
  if (!ctx) throw new Error('Failed to create 2D rendering context');
  return { canvas, ctx };
}

/** Paints an element-sized drawing onto the frame under the quad: rotated about its centre, flipped. */
function drawUnderTransform(
  target: MaskDrawingContext,
  transform: QuadTransformDescriptor,
  factory: ScratchCanvasFactory,
  paint: (ctx: MaskDrawingContext, width: number, height: number) => void,
): void {
  const width = Math.round(transform.width);
  const height = Math.round(transform.height);
  // A quad under half a pixel shows nothing; a zero-sized canvas cannot be drawn.
  if (width < 1 || height < 1) return;
  const { canvas, ctx } = scratchContext(factory, width, height);
  paint(ctx, width, height);
  const { centerX: cx, centerY: cy } = transform;
  target.save();
  if (transform.rotationDegrees !== 0 || transform.flipX || transform.flipY) {
    target.translate(cx, cy);
    target.rotate((transform.rotationDegrees * Math.PI) / 180);
    target.scale(transform.flipX ? -1 : 1, transform.flipY ? -1 : 1);
    target.translate(-cx, -cy);
  }
  target.drawImage(canvas, cx - transform.width / 2, cy - transform.height / 2, transform.width, transform.height);
  target.restore();
}

function usesFastPath(definition: MaskDefinition, mask: Mask): boolean {
  const body = definition.renderer.body;
  return body.kind === 'drawWithFeather' && readNumber(mask.params, 'feather', 0) === 0 && body.buildFastPath !== undefined;
}

/** Paints the mask's coverage (white where the element shows) into an element-sized canvas. */
export function drawMaskBody(definition: MaskDefinition, mask: Mask, ctx: MaskDrawingContext, quadWidth: number, quadHeight: number): void {
  const body = definition.renderer.body;
  const params = mask.params;
  const width = Math.round(quadWidth);
  const height = Math.round(quadHeight);
  ctx.fillStyle = '#ffffff';
  if (body.kind === 'fillPath' || (body.kind === 'drawWithFeather' && usesFastPath(definition, mask))) {
    const path = body.kind === 'fillPath' ? body.buildPath({ params, width: quadWidth, height: quadHeight }) : body.buildFastPath!({ params, width: quadWidth, height: quadHeight });
    if (path.length === 0) return;
    traceMaskPath(ctx, path);
    ctx.fill();
  } else if (body.kind === 'drawOpaque') body.draw({ ctx, params, width, height });
  else body.draw({ ctx, params, width, height, feather: readNumber(params, 'feather', 0) });
}

/** Paints the mask's outline into an element-sized canvas. */
export function drawMaskStroke(definition: MaskDefinition, mask: Mask, ctx: MaskDrawingContext, width: number, height: number): void {
  const stroke = definition.renderer.stroke;
  if (!stroke) return;
  const params = mask.params;
  if (stroke.kind === 'renderStroke') {
    stroke.draw({ ctx, params, width, height });
    return;
  }
  const path = stroke.buildStrokePath({ params, width, height });
  if (path.length === 0) return;
  traceMaskPath(ctx, path);
  ctx.strokeStyle = typeof params.strokeColor === 'string' ? params.strokeColor : '#ffffff';
  ctx.lineWidth = readNumber(params, 'strokeWidth', 0);
  ctx.stroke();
}

/**
 * The mask artifacts of a visual node at `path` ("root:3"); only the element's first mask counts.
 * Null when there is no mask or it is inactive: the element then shows unmasked and without outline.
 */
export function buildMaskArtifacts({
  path,
  masks,
  transform,
  outputWidth,
  outputHeight,
  createCanvas = defaultCanvasFactory,
}: {
  path: string;
  masks: ReadonlyArray<Mask> | undefined;
  transform: QuadTransformDescriptor;
  outputWidth: number;
  outputHeight: number;
  createCanvas?: ScratchCanvasFactory;
}): MaskArtifacts | null {
  const mask = masks?.[0];
  if (!mask) return null;
  const definition = getMaskDefinition(mask.type);
  if (!isMaskActive(definition, mask.params)) return null;
  const bodyKind = definition.renderer.body.kind;
  const fastPath = usesFastPath(definition, mask);
  const shared = `${mask.type}:${JSON.stringify(mask.params)}:${transformHash(transform)}:${outputWidth}x${outputHeight}`;
  const maskTexture: RenderedTextureDescriptor = {
    kind: 'rendered',
    id: `${path}:mask`,
    contentHash: `mask:${shared}:body=${bodyKind}:fastPath=${fastPath}`,
    width: outputWidth,
    height: outputHeight,
    draw: (target) =>
      drawUnderTransform(target, transform, createCanvas, (ctx) => drawMaskBody(definition, mask, ctx, transform.width, transform.height)),
  };
  const stroke = definition.renderer.stroke;
  const strokeTexture: RenderedTextureDescriptor | null =
    stroke && readNumber(mask.params, 'strokeWidth', 0) > 0
      ? {
          kind: 'rendered',
          id: `${path}:mask-stroke`,
          contentHash: `stroke:${shared}:stroke=${stroke.kind}`,
          width: outputWidth,
          height: outputHeight,
          draw: (target) =>
            drawUnderTransform(target, transform, createCanvas, (ctx, width, height) => drawMaskStroke(definition, mask, ctx, width, height)),
        }
      : null;
  return {
    maskTexture,
    strokeTexture,
    mask: {
      textureId: `${path}:mask`,
      // Bodies that draw their own softness must not be softened again.
      feather: bodyKind === 'drawWithFeather' ? 0 : Math.max(0, readNumber(mask.params, 'feather', 0)),
      inverted: mask.params.inverted === true,
    },
  };
}
