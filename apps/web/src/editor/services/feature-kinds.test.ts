import { describe, expect, it } from 'vitest';
import { buildEffectParamPath, buildGraphicParamPath } from '@/model/animation/paths';
import { resolveAnimationTarget } from '@/model/animation/target';
import { EditorCore } from '@/editor/core/editor-core';
import { MemoryProjectStorage } from '@/editor/core/services';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';
import { buildEffectElement, buildGraphicElement } from '@/model/timeline/builders';
import type { TimelineElement } from '@/model/timeline/types';

const UNREGISTERED = 'Feature kinds are not registered: build an editor first';

describe('feature kinds', () => {
  it('fail loudly until an editor registers them, then give the model their parameters', () => {
    const clip = {
      id: 'c', type: 'image', mediaId: 'm', name: 'c', startTime: 0, duration: 1, trimStart: 0, trimEnd: 0, params: {}, hidden: false,
      effects: [{ id: 'e1', type: 'blur', params: {}, enabled: true }],
    } as unknown as TimelineElement;
    const graphic = { ...clip, type: 'graphic', definitionId: 'rectangle', effects: undefined } as unknown as TimelineElement;

    expect(() => buildEffectElement({ effectType: 'blur', startTime: 0 })).toThrow(UNREGISTERED);
    expect(() => buildGraphicElement({ definitionId: 'rectangle', startTime: 0 })).toThrow(UNREGISTERED);
    expect(() => resolveAnimationTarget(clip, buildEffectParamPath('e1', 'intensity'))).toThrow(UNREGISTERED);
    // A path of the element's own parameters needs no registered kind.
    expect(resolveAnimationTarget(clip, 'opacity')?.source).toBe('element');

    const editor = new EditorCore({ services: { registerDefaults: registerEditorFeatureKinds, storage: new MemoryProjectStorage() } });
    try {
      expect(buildEffectElement({ effectType: 'blur', startTime: 0 }).params).toEqual({ intensity: 15 });
      expect(buildGraphicElement({ definitionId: 'rectangle', startTime: 0 }).params).toHaveProperty('fill');
      expect(resolveAnimationTarget(clip, buildEffectParamPath('e1', 'intensity'))?.source).toBe('effect');
      expect(resolveAnimationTarget(graphic, buildGraphicParamPath('fill'))?.source).toBe('graphic');
    } finally {
      editor.dispose();
    }
  });
});
