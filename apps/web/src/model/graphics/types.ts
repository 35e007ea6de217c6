// Graphic definitions: vector shapes that know their parameters and draw themselves into a square canvas.
import type { ParamDefinition, ParamValue } from '@/model/params/types';
import type { Any2DContext } from './canvas';

/** The side of the square texture a graphic element is drawn into. */
export const DEFAULT_GRAPHIC_SOURCE_SIZE = 512;

export interface GraphicRenderArgs {
  readonly ctx: Any2DContext;
  readonly params: Readonly<Record<string, ParamValue | undefined>>;
  readonly width: number;
  readonly height: number;
}

export interface GraphicDefinition {
  readonly id: string;
  readonly name: string;
  /** Search words. */
  readonly keywords: ReadonlyArray<string>;
  readonly params: ReadonlyArray<ParamDefinition>;
  render(args: GraphicRenderArgs): void;
}

export interface GraphicInstance {
  readonly definitionId: string;
  readonly params: Readonly<Record<string, ParamValue>>;
}

export type StrokeAlign = 'inside' | 'center' | 'outside';

/** Traces a shape's outline onto a context (or any path sink) without beginning or filling it. */
export type TracePath = (ctx: PathSink) => void;
export type PathSink = Pick<CanvasPath, 'moveTo' | 'lineTo' | 'arc' | 'arcTo' | 'ellipse' | 'closePath'>;
