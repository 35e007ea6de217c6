/** The mask model: instance parameters, point and path records, and what a mask definition offers. */
import type { ParamDefinition } from '@/model/params/types';
import type { ComputeMaskParamUpdate, MaskInteraction } from './handles';
import type { MaskPath } from './path';

export const MASK_TYPES = Object.freeze([
  'split',
  'cinematic-bars',
  'rectangle',
  'ellipse',
  'heart',
  'diamond',
  'star',
  'text',
  'freeform',
] as const);
export type MaskType = (typeof MASK_TYPES)[number];

export type StrokeAlign = 'inside' | 'center' | 'outside';

export interface BaseMaskParams {
  /** Edge softness in output pixels, 0..1000. */
  readonly feather: number;
  readonly inverted: boolean;
  readonly strokeColor: string;
  /** Outline width in pixels, 0..100. */
  readonly strokeWidth: number;
  readonly strokeAlign: StrokeAlign;
}

/** Centre offsets are fractions of the element's size from its centre; rotation in degrees. */
export interface PositionedMaskParams {
  readonly centerX: number;
  readonly centerY: number;
  readonly rotation: number;
}

export type SplitMaskParams = BaseMaskParams & PositionedMaskParams;

/** The box kinds: width and height are fractions of the element's size. */
export interface RectangleMaskParams extends BaseMaskParams, PositionedMaskParams {
  readonly width: number;
  readonly height: number;
  readonly scale: number;
}

export interface TextMaskParams extends BaseMaskParams, PositionedMaskParams {
  readonly content: string;
  readonly fontSize: number;
  readonly fontFamily: string;
  readonly fontWeight: string;
  readonly fontStyle: string;
  readonly textDecoration: string;
  readonly letterSpacing: number;
  readonly lineHeight: number;
  readonly scale: number;
}

/** An anchor in element-size units from the mask centre, with its two control handles relative to it. */
export interface FreeformPathPoint {
  readonly id: string;
  readonly x: number;
  readonly y: number;
  readonly inX: number;
  readonly inY: number;
  readonly outX: number;
  readonly outY: number;
}

export interface FreeformMaskParams extends BaseMaskParams, PositionedMaskParams {
  readonly path: ReadonlyArray<FreeformPathPoint>;
  readonly closed: boolean;
  readonly scale: number;
}

export type MaskParams = Readonly<Record<string, unknown>>;

export interface ElementSize {
  readonly width: number;
  readonly height: number;
}

/** The 2-D context coverage is drawn with: a page canvas's or an off-screen canvas's. */
export type MaskDrawingContext = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/** Arguments of every geometry and drawing function: the element-sized canvas is width x height. */
export interface MaskRenderArgs {
  readonly params: MaskParams;
  readonly width: number;
  readonly height: number;
}

export type MaskBodyRenderer =
  | { readonly kind: 'fillPath'; readonly buildPath: (args: MaskRenderArgs) => MaskPath }
  | { readonly kind: 'drawOpaque'; readonly draw: (args: MaskRenderArgs & { ctx: MaskDrawingContext }) => void }
  | {
      readonly kind: 'drawWithFeather';
      /** Draws soft coverage itself; `feather` is the mask's, in pixels. */
      readonly draw: (args: MaskRenderArgs & { ctx: MaskDrawingContext; feather: number }) => void;
      /** The opaque shape filled in white when the feather is 0. */
      readonly buildFastPath?: (args: MaskRenderArgs) => MaskPath;
    };

export type MaskStrokeRenderer =
  | { readonly kind: 'strokeFromPath'; readonly buildStrokePath: (args: MaskRenderArgs) => MaskPath }
  | { readonly kind: 'renderStroke'; readonly draw: (args: MaskRenderArgs & { ctx: MaskDrawingContext }) => void };

export type MaskSizeMode = 'none' | 'uniform' | 'width-height' | 'height-only' | 'width-only';

export interface MaskFeatures {
  readonly hasPosition: boolean;
  readonly hasRotation: boolean;
  readonly sizeMode: MaskSizeMode;
}

export interface MaskDefinition {
  readonly type: MaskType;
  readonly name: string;
  readonly features: MaskFeatures;
  /** Field definitions: the kind's own, then feather, stroke width and stroke colour. */
  readonly params: ReadonlyArray<ParamDefinition>;
  readonly renderer: { readonly body: MaskBodyRenderer; readonly stroke?: MaskStrokeRenderer };
  /** Absent: always active. An inactive mask leaves the element fully visible. */
  readonly isActive?: (params: MaskParams) => boolean;
  readonly buildDefault: (args: { elementSize?: ElementSize }) => Record<string, unknown>;
  /** Handles, outlines and snapping on the preview. */
  readonly interaction: MaskInteraction;
  /** The parameters a handle drag changes, from the parameters at the press. */
  readonly computeParamUpdate: ComputeMaskParamUpdate;
}
