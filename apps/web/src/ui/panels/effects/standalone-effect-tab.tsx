'use client';
/** The properties panel's tab of a standalone effect element: its parameters, without toggle or remove. */
import { buildDefaultParamValues } from '@/model/params/element-params';
import type { TimelineElement } from '@/model/timeline/types';
import { elementIntent } from '@/ui/panels/properties/element-intent';
import { buildStandaloneEffectParamUpdate } from '../../../model/effects/effect-edits';
import { getEffectDefinition } from '../../../model/effects/registry';
import { EffectParamField } from './effect-param-field';
import { useEffectElement } from './use-effect-element';

export function StandaloneEffectTab({ trackId, elementId }: { trackId: string; elementId: string }) {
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
            intent={(value) =>
              elementIntent({ trackId, elementId }, (committed) =>
                committed.type === 'effect' ? (buildStandaloneEffectParamUpdate({ element: committed, definition: param, value }) as Partial<TimelineElement> | null) : null,
              )
            }
            element={{ trackId, elementId }}
          />
        ))}
      </section>
    </div>
  );
}
