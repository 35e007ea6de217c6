/**
 * The render tree: node kinds and `buildScene`, which turns a scene's tracks into the root's
 * children in paint order (first child at the bottom).
 */
import type { ElementAnimations } from '@/model/animation/types';
import type { EffectPass } from '@/model/effects/types';
import type { MeasuredTextElement } from '@/model/text/element';
import type { TBackground, TCanvasSize } from '@/model/project/types';
import type { ParamValue, ParamValues } from '@/model/params/types';
import type { Effect, Mask, MediaAsset, RetimeConfig, SceneTracks, TextElement, TimelineElement } from '@/model/timeline/types';
import type { BlendMode } from '@/base/wasm/compositor-types';
import { GraphicRasterCache, registerDefaultGraphics } from '@/model/graphics';
import { getElementBlendMode, getElementOpacity, getElementTransform, type Transform } from '../../model/preview-geometry/transform';
import type { DecodedFrame } from './video-cache';

export const PREVIEW_MAX_IMAGE_SOURCE = 2048;
export { DEFAULT_GRAPHIC_SOURCE_SIZE } from '@/model/graphics/types';
export const DEFAULT_BLUR_INTENSITY = 10;

export interface ResolvedVisualNodeState {
  localTime: number;
  transform: Transform;
  opacity: number;
  effectPasses: EffectPass[][];
  source: CanvasImageSource;
  sourceWidth: number;
  sourceHeight: number;
  /** What the texture is keyed on: the decoded frame for video, else the source itself. */
  sourceKey: object;
}

export interface VisualNodeParams {
  duration: number;
  timeOffset: number;
  trimStart: number;
  trimEnd: number;
  retime?: RetimeConfig;
  transform: Transform;
  animations?: ElementAnimations;
  opacity: number;
  blendMode?: BlendMode;
  effects?: ReadonlyArray<Effect>;
  masks?: ReadonlyArray<Mask>;
}

export class BaseNode<P = Record<string, unknown>, R = unknown> {
  resolved: R | null = null;
  children: AnyNode[] = [];
  constructor(readonly params: P = {} as P) {}
  add(child: AnyNode): void {
    this.children.push(child);
  }
  remove(child: AnyNode): void {
    this.children = this.children.filter((c) => c !== child);
  }
}

export class RootNode extends BaseNode<{ duration?: number }> {
  readonly kind = 'root';
  get duration(): number {
    return this.params.duration ?? 0;
  }
}
export class ColorNode extends BaseNode<{ color: string }> {
  readonly kind = 'color';
}
export interface BlurBackgroundParams {
  mediaId: string;
  url: string;
  file: File;
  mediaType: 'video' | 'image';
  duration: number;
  timeOffset: number;
  trimStart: number;
  trimEnd: number;
  retime?: RetimeConfig;
  blurIntensity: number;
}
export interface BlurBackgroundState {
  backdropSource: { source: CanvasImageSource; width: number; height: number; key: object };
  passes: EffectPass[];
}
export class BlurBackgroundNode extends BaseNode<BlurBackgroundParams, BlurBackgroundState> {
  readonly kind = 'blur-background';
}
export class VideoNode extends BaseNode<VisualNodeParams & { url: string; file: File; mediaId: string }, ResolvedVisualNodeState & { frame: DecodedFrame }> {
  readonly kind = 'video';
}
export class ImageNode extends BaseNode<VisualNodeParams & { url: string; maxSourceSize?: number }, ResolvedVisualNodeState> {
  readonly kind = 'image';
}
export class StickerNode extends BaseNode<VisualNodeParams & { stickerId: string; intrinsicWidth?: number; intrinsicHeight?: number }, ResolvedVisualNodeState> {
  readonly kind = 'sticker';
}
export class GraphicNode extends BaseNode<VisualNodeParams & { definitionId: string; params: ParamValues }, ResolvedVisualNodeState & { resolvedParams: Record<string, ParamValue> }> {
  readonly kind = 'graphic';
  readonly raster = new GraphicRasterCache();
  constructor(params: VisualNodeParams & { definitionId: string; params: ParamValues }) {
    super(params);
    registerDefaultGraphics();
  }
}
export interface TextNodeParams {
  element: TextElement;
  transform: Transform;
  opacity: number;
  blendMode?: BlendMode;
  canvasCenter: { x: number; y: number };
  canvasHeight: number;
  textBaseline?: CanvasTextBaseline;
  effects: ReadonlyArray<Effect>;
}
export interface TextNodeState {
  transform: Transform;
  opacity: number;
  textColor: string;
  strokeColor: string;
  strokeWidth: number;
  backgroundColor: string;
  effectPasses: EffectPass[][];
  measuredText: MeasuredTextElement;
}
export class TextNode extends BaseNode<TextNodeParams, TextNodeState> {
  readonly kind = 'text';
}
export class EffectLayerNode extends BaseNode<{ effectType: string; effectParams: ParamValues; timeOffset: number; duration: number }, { passes: EffectPass[] }> {
  readonly kind = 'effect-layer';
}

export type AnyNode = RootNode | ColorNode | BlurBackgroundNode | VideoNode | ImageNode | StickerNode | GraphicNode | TextNode | EffectLayerNode;

export interface BuildSceneArgs {
  canvasSize: TCanvasSize;
  tracks: SceneTracks;
  mediaAssets: ReadonlyArray<MediaAsset>;
  duration: number;
  background: TBackground;
  isPreview?: boolean;
}

const sortElements = (elements: ReadonlyArray<TimelineElement>): TimelineElement[] =>
  elements
    .filter((e) => !('hidden' in e && e.hidden))
    .slice()
    .sort((a, b) => a.startTime - b.startTime || a.id.localeCompare(b.id));

function visualParams(element: TimelineElement, extra: { retime?: RetimeConfig; masks?: boolean }): VisualNodeParams {
  const e = element as TimelineElement & { effects?: ReadonlyArray<Effect>; masks?: ReadonlyArray<Mask> };
  return {
    duration: element.duration,
    timeOffset: element.startTime,
    trimStart: element.trimStart,
    trimEnd: element.trimEnd,
    retime: extra.retime,
    transform: getElementTransform(element.params),
    animations: element.animations,
    opacity: getElementOpacity(element.params),
    blendMode: getElementBlendMode(element.params),
    effects: e.effects ?? [],
    masks: extra.masks ? (e.masks ?? []) : [],
  };
}

const usableAsset = (asset: MediaAsset | undefined, type: MediaAsset['type']): asset is MediaAsset & { file: File; url: string } =>
  !!asset && !!asset.file && !!asset.url && asset.type === type;

export function buildScene({ canvasSize, tracks, mediaAssets, duration, background, isPreview }: BuildSceneArgs): RootNode {
  const root = new RootNode({ duration });
  const assets = new Map(mediaAssets.map((a) => [a.id, a]));
  const visible = [...tracks.overlay.filter((t) => !t.hidden), ...(tracks.main.hidden ? [] : [tracks.main])].reverse();

  if (background.type === 'blur') {
    if (!tracks.main.hidden) {
      for (const element of sortElements(tracks.main.elements)) {
        if (element.type !== 'video' && element.type !== 'image') continue;
        const asset = assets.get(element.mediaId);
        if (!usableAsset(asset, element.type)) continue;
        root.add(
          new BlurBackgroundNode({
            mediaId: asset.id,
            url: asset.url,
            file: asset.file,
            mediaType: element.type,
            duration: element.duration,
            timeOffset: element.startTime,
            trimStart: element.trimStart,
            trimEnd: element.trimEnd,
            retime: element.type === 'video' ? element.retime : undefined,
            blurIntensity: background.blurIntensity ?? DEFAULT_BLUR_INTENSITY,
          }),
        );
      }
    }
  } else if (background.type === 'color' && background.color !== 'transparent') {
    root.add(new ColorNode({ color: background.color }));
  }

  for (const track of visible) {
    for (const element of sortElements(track.elements)) {
      const node = buildNode(element, assets, canvasSize, isPreview === true);
      if (node) root.add(node);
    }
  }
  return root;
}

function buildNode(element: TimelineElement, assets: Map<string, MediaAsset>, canvasSize: TCanvasSize, isPreview: boolean): AnyNode | null {
  switch (element.type) {
    case 'effect':
      return new EffectLayerNode({ effectType: element.effectType, effectParams: element.params, timeOffset: element.startTime, duration: element.duration });
    case 'video': {
      const asset = assets.get(element.mediaId);
      if (!usableAsset(asset, 'video')) return null;
      return new VideoNode({ ...visualParams(element, { retime: element.retime, masks: true }), url: asset.url, file: asset.file, mediaId: asset.id });
    }
    case 'image': {
      const asset = assets.get(element.mediaId);
      if (!usableAsset(asset, 'image')) return null;
      return new ImageNode({ ...visualParams(element, { masks: true }), url: asset.url, ...(isPreview ? { maxSourceSize: PREVIEW_MAX_IMAGE_SOURCE } : {}) });
    }
    case 'text':
      return new TextNode({
        element,
        transform: getElementTransform(element.params),
        opacity: getElementOpacity(element.params),
        blendMode: getElementBlendMode(element.params),
        canvasCenter: { x: canvasSize.width / 2, y: canvasSize.height / 2 },
        canvasHeight: canvasSize.height,
        textBaseline: 'middle',
        effects: element.effects ?? [],
      });
    case 'sticker':
      return new StickerNode({
        ...visualParams(element, {}),
        stickerId: element.stickerId,
        intrinsicWidth: element.intrinsicWidth,
        intrinsicHeight: element.intrinsicHeight,
      });
    case 'graphic':
      return new GraphicNode({ ...visualParams(element, { masks: true }), definitionId: element.definitionId, params: element.params });
    default:
      return null;
  }
}
