import { beforeAll, describe, expect, it } from 'vitest';
import { getMaskDefinition, registerDefaultMasks } from '@/model/masks/registry';
import { textModuleMaskLayout } from '@/model/masks/text-module-layout';
import type { NumberParamDefinition } from '@/model/params/types';
import { maskFieldRows, numberFromField, numberToField } from './mask-fields';

beforeAll(() => registerDefaultMasks({ textLayout: textModuleMaskLayout }));

const layout = (type: string) => maskFieldRows(getMaskDefinition(type)).map((r) => `${r.label}:${r.fields.map((f) => (f.kind === 'align' ? 'align' : f.param.key)).join('+')}`);

describe('masks tab rows', () => {
  it.each([
    ['rectangle', ['位置:centerX+centerY', '大小:width+height', '旋转:rotation', '羽化:feather', '描边:strokeWidth+strokeColor+align']],
    ['cinematic-bars', ['位置:centerX+centerY', '高度:height', '旋转:rotation', '羽化:feather', '描边:strokeWidth+strokeColor+align']],
    ['split', ['位置:centerX+centerY', '旋转:rotation', '羽化:feather', '描边:strokeWidth+strokeColor']],
    ['freeform', ['位置:centerX+centerY', '缩放:scale', '旋转:rotation', '羽化:feather', '描边:strokeWidth+strokeColor']],
    [
      'text',
      ['内容:content', '字体:fontFamily', '大小:fontSize', '间距:letterSpacing+lineHeight', '位置:centerX+centerY', '缩放:scale', '旋转:rotation', '羽化:feather', '描边:strokeWidth+strokeColor'],
    ],
  ])('%s', (type, rows) => expect(layout(type)).toEqual(rows));

  it('shows feather as a percentage of its maximum and other numbers through their multiplier, snapped and clamped', () => {
    const params = getMaskDefinition('rectangle').params;
    const feather = params.find((p) => p.key === 'feather') as NumberParamDefinition;
    const width = params.find((p) => p.key === 'width') as NumberParamDefinition;
    const x = params.find((p) => p.key === 'centerX') as NumberParamDefinition;
    expect(numberToField(feather, 250)).toBe(25);
    expect(numberFromField(feather, 25.4)).toBe(250);
    expect(numberFromField(feather, 140)).toBe(1000);
    expect(numberToField(width, 0.6)).toBe(60);
    expect(numberFromField(width, 0.2)).toBe(0.01);
    expect(numberFromField(x, 55.4)).toBeCloseTo(0.554);
    expect(numberFromField(x, -300)).toBe(-1);
    expect(numberFromField(x, Number.NaN)).toBeUndefined();
  });
});
