/** The masks tab's rows for a mask kind, in their order, and the conversions of its number fields. */
import type { MaskDefinition } from '@/model/masks/types';
import type { NumberParamDefinition, ParamDefinition } from '@/model/params/types';
import { fromDisplayNumber, toDisplayNumber } from './param-values';

export type MaskField =
  | { kind: 'number'; param: ParamDefinition }
  | { kind: 'text' | 'font' | 'color'; param: ParamDefinition }
  | { kind: 'align'; param: ParamDefinition };

export interface MaskFieldRow {
  readonly label: string;
  readonly fields: ReadonlyArray<MaskField>;
}

const BOX_KINDS = new Set(['cinematic-bars', 'rectangle', 'ellipse', 'heart', 'diamond', 'star']);

export function maskFieldRows(definition: MaskDefinition): MaskFieldRow[] {
  const byKey = new Map(definition.params.map((p) => [p.key, p]));
  const field = (key: string, kind: MaskField['kind'] = 'number'): MaskField[] => {
    const param = byKey.get(key);
    return param ? [{ kind, param } as MaskField] : [];
  };
  const rows: MaskFieldRow[] = [];
  const push = (label: string, fields: MaskField[]) => {
    if (fields.length > 0) rows.push({ label, fields });
  };
  if (definition.type === 'text') {
    push('内容', field('content', 'text'));
    push('字体', field('fontFamily', 'font'));
    push('大小', field('fontSize'));
    push('间距', [...field('letterSpacing'), ...field('lineHeight')]);
  }
  push('位置', [...field('centerX'), ...field('centerY')]);
  switch (definition.features.sizeMode) {
    case 'width-height':
      push('大小', [...field('width'), ...field('height')]);
      break;
    case 'height-only':
      push('高度', field('height'));
      break;
    case 'width-only':
      push('宽度', field('width'));
      break;
    case 'uniform':
      push('缩放', field('scale'));
      break;
  }
  push('旋转', field('rotation'));
  push('羽化', field('feather'));
  const alignParam: ParamDefinition = { key: 'strokeAlign', label: '描边对齐', type: 'select', default: 'center', options: [] };
  push('描边', [...field('strokeWidth'), ...field('strokeColor', 'color'), ...(BOX_KINDS.has(definition.type) ? [{ kind: 'align' as const, param: alignParam }] : [])]);
  return rows;
}

/** Percent-unit values show as value x 100 / max on 0..100; the rest through the display multiplier. */
export function numberToField(param: NumberParamDefinition, stored: number): number {
  if (param.unit === 'percent' && param.max) return Math.round((stored * 100) / param.max);
  return toDisplayNumber(param, stored);
}

/** A typed or scrubbed number snapped to the step, clamped and converted back; undefined when it is not a number. */
export function numberFromField(param: NumberParamDefinition, shown: number): number | undefined {
  if (!Number.isFinite(shown)) return undefined;
  if (param.unit === 'percent' && param.max) return (Math.min(100, Math.max(0, Math.round(shown))) * param.max) / 100;
  return fromDisplayNumber(param, shown);
}
