/**
 * The compositor's input records that effects and masks produce, named as the compositor module
 * names them; the compositor's own wrapper declares the same shapes for the whole frame.
 */

/** A uniform value: one number or a list of numbers; anything else fails the frame. */
export type EffectUniformValueDescriptor = number | ReadonlyArray<number>;

/** One shader pass of a layer's or a scene effect's pass group. */
export interface EffectPassDescriptor {
  readonly shader: string;
  readonly uniforms: Readonly<Record<string, EffectUniformValueDescriptor>>;
}

/** A layer's mask: a full-frame coverage texture, softened by `feather` pixels, optionally inverted. */
export interface LayerMaskDescriptor {
  readonly textureId: string;
  readonly feather: number;
  readonly inverted: boolean;
}

/** The quad a layer is placed on, in output pixels. */
export interface QuadTransformDescriptor {
  readonly centerX: number;
  readonly centerY: number;
  readonly width: number;
  readonly height: number;
  readonly rotationDegrees: number;
  readonly flipX: boolean;
  readonly flipY: boolean;
}

/** The stand-alone effect operation's uniform: always a list, a single number becoming one element. */
export interface EffectUniformInput {
  readonly name: string;
  readonly value: ReadonlyArray<number>;
}

export interface EffectPassInput {
  readonly shader: string;
  readonly uniforms: ReadonlyArray<EffectUniformInput>;
}
