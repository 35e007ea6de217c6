'use client';
/** The properties panel's tab of a standalone effect element: its parameters, without toggle or remove. */
import { useEditor } from '@/editor/core/use-editor';
import { buildDefaultParamValues } from '@/model/params/element-params';
import { buildStandaloneEffectParamUpdate } from '../../../model/effects/effect-edits';
import { getEffectDefinition } from '../../../model/effects/registry';
import { EffectParamField } from './effect-param-field';
import { useEffectElement } from './use-effect-element';

export function StandaloneEffectTab({ trackId, elementId }: { trackId: string; elementId: string }) {
  const editor = useEditor();
  const { element } = useEffectElement({ trackId, elementId });
  if (!element || element.type !== 'effect') return null;
  const definition = getEffectDefinition(element.effectType);
  const values = { ...buildDefaultParamValues(definition.params), ...element.params };
  return (
    <div className="flex flex-col" data-tab="effect">
      <h2 className="px-3 py-2 text-sm font-semibold text-foreground">Effect</h2>
      <section className="border-b border-border px-3 py-2" aria-label={definition.name}>
        <h3 className="text-sm font-medium text-foreground">{definition.name}</h3>
        {definition.params.map((param) => (
          <EffectParamField
            key={param.key}
            definition={param}
            value={values[param.key] ?? param.default}
            onPreview={(value) => {
              const update = buildStandaloneEffectParamUpdate({ element, definition: param, value });
              if (update) editor.timeline.previewElements({ updates: [{ trackId, elementId, updates: update }] });
            }}
            onCommit={() => editor.timeline.commitPreview()}
            onCancel={() => editor.timeline.discardPreview()}
            element={{ trackId, elementId }}
          />
        ))}
      </section>
    </div>
  );
}
