import { describe, expect, it } from 'vitest';
import type { GraphicElement } from '@/model/timeline/types';
import { getElementPlayhead, graphicParamValueAt, planGraphicParamEdit, planStrokeToggle } from './graphic-tab-model';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';
import { getGraphicDefinition } from '../../../model/graphics/registry';

registerEditorFeatureKinds();

const polygon = (extra: Partial<GraphicElement> = {}): GraphicElement => ({
  id: 'g',
  type: 'graphic',
  name: 'Polygon',
  definitionId: 'polygon',
  startTime: 100,
  duration: 100,
  trimStart: 0,
  trimEnd: 0,
  params: { sides: 5 },
  ...extra,
});
const keyed = polygon({
  animations: { 'params.sides': { keys: [{ id: 'k1', time: 0, value: 3, segmentToNext: 'linear' }, { id: 'k2', time: 100, value: 9, segmentToNext: 'linear' }] } } as never,
});

describe('graphic tab', () => {
  it('toggles the stroke off and back to the remembered width, 2 at first', () => {
    const off = planStrokeToggle({ strokeWidth: 6, remembered: null });
    expect(off).toEqual({ width: 0, remembered: 6 });
    expect(planStrokeToggle({ strokeWidth: 0, remembered: off.remembered })).toEqual({ width: 6, remembered: 6 });
    expect(planStrokeToggle({ strokeWidth: 0, remembered: null }).width).toBe(2);
  });

  it('offers keyframes only while the playhead is within the element, both ends included', () => {
    expect(getElementPlayhead({ startTime: 100, duration: 100, playhead: 200 })).toEqual({ localTime: 100, isPlayheadWithinElementRange: true });
    expect(getElementPlayhead({ startTime: 100, duration: 100, playhead: 201 })).toEqual({ localTime: 100, isPlayheadWithinElementRange: false });
  });

  it('edits the base value, coerced to the range, unless the path is keyframed and the playhead inside', () => {
    expect(planGraphicParamEdit({ element: polygon(), key: 'sides', value: 20, localTime: 0, inRange: true })).toEqual({ params: { sides: 12 } });
    expect(planGraphicParamEdit({ element: keyed, key: 'sides', value: 7, localTime: 100, inRange: false })).toEqual({ params: { sides: 7 } });
    const edit = planGraphicParamEdit({ element: keyed, key: 'sides', value: 7, localTime: 50, inRange: true }) as Partial<GraphicElement>;
    const sides = { ...keyed, ...edit };
    const param = getGraphicDefinition({ definitionId: 'polygon' }).params.find((p) => p.key === 'sides')!;
    expect(graphicParamValueAt(sides, param, 50)).toBe(7);
    expect(graphicParamValueAt(keyed, param, 50)).toBe(6);
  });
});
