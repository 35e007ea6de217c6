export type ParamValue = number | string | boolean;
export type ParamValues = Readonly<Record<string, ParamValue>>;

export type ChannelValueKind = 'scalar' | 'discrete';
export type ChannelInterpolation = 'linear' | 'hold';

/** How a parameter is animated: one "value" component, or the four colour components. */
export type ChannelLayout =
  | {
      readonly kind: 'leaf';
      readonly valueKind: ChannelValueKind;
      readonly defaultInterpolation: ChannelInterpolation;
    }
  | {
      readonly kind: 'composite';
      readonly components: ReadonlyArray<{
        readonly key: string;
        readonly valueKind: ChannelValueKind;
        readonly defaultInterpolation: ChannelInterpolation;
      }>;
      readonly sharedEasing: boolean;
    };

export interface ParamDependency {
  readonly param: string;
  readonly equals: ParamValue;
}

interface ParamDefinitionBase {
  readonly key: string;
  readonly label: string;
  readonly group?: 'stroke';
  /** false: the value cannot be animated; absent: it can. */
  readonly keyframable?: boolean;
  readonly dependencies?: ReadonlyArray<ParamDependency>;
  readonly channels?: ChannelLayout;
}

export interface NumberParamDefinition extends ParamDefinitionBase {
  readonly type: 'number';
  readonly default: number;
  readonly min: number;
  readonly max?: number;
  readonly step: number;
  readonly displayMultiplier?: number;
  readonly unit?: 'percent';
  readonly shortLabel?: string;
}
export interface BooleanParamDefinition extends ParamDefinitionBase {
  readonly type: 'boolean';
  readonly default: boolean;
}
export interface ColorParamDefinition extends ParamDefinitionBase {
  readonly type: 'color';
  readonly default: string;
}
export interface SelectParamDefinition extends ParamDefinitionBase {
  readonly type: 'select';
  readonly default: string;
  readonly options: ReadonlyArray<{ readonly value: string; readonly label: string }>;
}
export interface TextParamDefinition extends ParamDefinitionBase {
  readonly type: 'text';
  readonly default: string;
}
export interface FontParamDefinition extends ParamDefinitionBase {
  readonly type: 'font';
  readonly default: string;
}

export type ParamDefinition =
  | NumberParamDefinition
  | BooleanParamDefinition
  | ColorParamDefinition
  | SelectParamDefinition
  | TextParamDefinition
  | FontParamDefinition;
