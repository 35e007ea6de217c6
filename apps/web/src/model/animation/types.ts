import type { MediaTime } from '@/base/wasm/media-time';

export type ChannelExtrapolationMode = 'hold' | 'linear';
export type ScalarSegmentType = 'step' | 'linear' | 'bezier';
export type TangentMode = 'auto' | 'aligned' | 'broken' | 'flat';
export type AnimationInterpolation = 'linear' | 'hold' | 'bezier';

export interface CurveHandle {
  /** Whole ticks from the key. */
  readonly dt: number;
  readonly dv: number;
}

export interface ScalarAnimationKey {
  readonly id: string;
  readonly time: MediaTime;
  readonly value: number;
  readonly leftHandle?: CurveHandle;
  readonly rightHandle?: CurveHandle;
  readonly segmentToNext?: ScalarSegmentType;
  readonly tangentMode?: TangentMode;
}

export interface ScalarChannel {
  readonly keys: ReadonlyArray<ScalarAnimationKey>;
  readonly extrapolation?: { readonly before: ChannelExtrapolationMode; readonly after: ChannelExtrapolationMode };
}

export type DiscreteValue = string | boolean;

export interface DiscreteAnimationKey {
  readonly id: string;
  readonly time: MediaTime;
  readonly value: DiscreteValue;
}

export interface DiscreteChannel {
  readonly keys: ReadonlyArray<DiscreteAnimationKey>;
}

export type AnimationChannel = ScalarChannel | DiscreteChannel;
/** Component key ("r", "g", "b", "a") to leaf channel. */
export type CompositeChannelData = Readonly<Record<string, AnimationChannel>>;
export type ChannelData = AnimationChannel | CompositeChannelData;

/** Animation path to channel data; times are local to the element. */
export type ElementAnimations = Readonly<Record<string, ChannelData>>;

export interface ElementKeyframe {
  readonly propertyPath: string;
  readonly id: string;
  readonly time: MediaTime;
  readonly value: number | DiscreteValue;
  readonly interpolation: AnimationInterpolation;
}

export interface SelectedKeyframeRef {
  readonly trackId: string;
  readonly elementId: string;
  readonly propertyPath: string;
  readonly keyframeId: string;
}

export type NormalizedCubicBezier = readonly [number, number, number, number];

export interface ScalarGraphChannel {
  readonly propertyPath: string;
  readonly componentKey: string;
  readonly channel: ScalarChannel;
}

export interface ScalarGraphKeyframeContext extends ScalarGraphChannel {
  readonly keyframe: ScalarAnimationKey;
  readonly keyframeIndex: number;
  readonly previousKey: ScalarAnimationKey | null;
  readonly nextKey: ScalarAnimationKey | null;
}

export interface ScalarCurveKeyframePatch {
  readonly leftHandle?: CurveHandle | null;
  readonly rightHandle?: CurveHandle | null;
  readonly segmentToNext?: ScalarSegmentType;
  readonly tangentMode?: TangentMode;
}
