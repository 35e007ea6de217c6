// The syntax tree of CSS gradient functions as the gradient parser produces it.

export type GradientType = 'linear-gradient' | 'repeating-linear-gradient' | 'radial-gradient' | 'repeating-radial-gradient';

export type DistanceType = '%' | 'position-keyword' | 'calc' | 'px' | 'em';
export interface Distance {
  readonly type: DistanceType;
  /** The number, keyword or calc() body, as written. */
  readonly value: string;
}

export interface Position {
  readonly type: 'position';
  readonly value: { readonly x?: Distance; readonly y?: Distance };
}

export interface ExtentKeyword {
  readonly type: 'extent-keyword';
  readonly value: string;
  readonly at?: Position;
}

export interface RadialShape {
  readonly type: 'shape';
  readonly value: 'circle' | 'ellipse';
  readonly style?: Distance | ExtentKeyword | Position;
  readonly at?: Position;
}

export interface DefaultRadial {
  readonly type: 'default-radial';
  readonly at: Position;
}

export type RadialOrientation = RadialShape | ExtentKeyword | DefaultRadial;

export interface DirectionalOrientation {
  readonly type: 'directional';
  /** The side or corner after "to" ("right", "left top"), or a single position keyword. */
  readonly value: string;
}
export interface AngularOrientation {
  readonly type: 'angular';
  /** Degrees, as text. */
  readonly value: string;
}
export type LinearOrientation = DirectionalOrientation | AngularOrientation;

export type GradientColor =
  | { readonly type: 'hex'; readonly value: string }
  | { readonly type: 'literal'; readonly value: string }
  | { readonly type: 'rgb' | 'rgba'; readonly value: string[] }
  | { readonly type: 'hsl' | 'hsla'; readonly value: string[] }
  | { readonly type: 'var'; readonly value: string };

export type ColorStop = GradientColor & { readonly length?: Distance };

export interface GradientAst {
  readonly type: GradientType;
  readonly orientation?: LinearOrientation | RadialOrientation[];
  readonly colorStops: ColorStop[];
}
