'use client';
/** The properties panel's effects tab of a visual element: one section per clip effect, reorderable by dragging. */
import { useState } from 'react';
import { buildEffectParamPath } from '@/model/animation/paths';
import { getKeyframeAtTime } from '@/model/animation/queries';
import { useEditor } from '@/editor/core/use-editor';
import type { ParamValue } from '@/model/params/types';
import { isVisualElement, type Effect, type TimelineElement, type VisualElement } from '@/model/timeline/types';
import { elementIntent } from '@/ui/panels/properties/element-intent';
import { buildClipEffectParamUpdate, dropIndicator, effectFieldValues } from '../../../model/effects/effect-edits';
import { getEffectDefinition } from '../../../model/effects/registry';
import { EffectParamField } from './effect-param-field';
import { EyeIcon, EyeOffIcon, GripIcon, SparklesIcon, TrashIcon } from './icons';
import { useEffectElement } from './use-effect-element';

interface SectionProps {
  trackId: string;
  element: VisualElement;
  effect: Effect;
  index: number;
  localTime: number;
  isPlayheadWithinElement: boolean;
  dragging: boolean;
  indicator: 'above' | 'below' | null;
  onDragStart: () => void;
  onDragOver: () => void;
  onDrop: () => void;
  onDragEnd: () => void;
}

function EffectSection(props: SectionProps) {
  const { trackId, element, effect, localTime, isPlayheadWithinElement } = props;
  const editor = useEditor();
  const definition = getEffectDefinition(effect.type);
  const values = effectFieldValues({ definitions: definition.params, effect, animations: element.animations, localTime });
  const ref = { trackId, elementId: element.id, effectId: effect.id };
  // A parameter of this effect set to a value, made of the element as committed (a visual one still).
  const intent = (key: string) => (value: ParamValue) => {
    const param = definition.params.find((p) => p.key === key)!;
    return elementIntent({ trackId, elementId: element.id }, (committed) =>
      isVisualElement(committed)
        ? (buildClipEffectParamUpdate({ element: committed, effectId: effect.id, definition: param, value, localTime, isPlayheadWithinElement }) as Partial<TimelineElement> | null)
        : null,
    );
  };
  return (
    <section
      onDragOver={(event) => {
        event.preventDefault();
        props.onDragOver();
      }}
      onDrop={(event) => {
        event.preventDefault();
        props.onDrop();
      }}
      className={`relative border-b border-border px-3 py-2 ${props.dragging ? 'opacity-40' : ''}`}
      data-effect-section={effect.id}
      aria-label={definition.name}
    >
      {props.indicator && (
        <div className={`absolute inset-x-2 h-0.5 bg-sky-500 ${props.indicator === 'above' ? 'top-0' : 'bottom-0'}`} data-drop-indicator={props.indicator} />
      )}
      <header className="flex items-center gap-1">
        <span
          draggable
          onDragStart={(event) => {
            event.dataTransfer.effectAllowed = 'move';
            event.dataTransfer.setData('text/plain', effect.id);
            props.onDragStart();
          }}
          onDragEnd={props.onDragEnd}
          className="cursor-grab text-muted-foreground"
          aria-label={`拖动调整 ${definition.name} 的顺序`}
          role="button"
        >
          <GripIcon />
        </span>
        <h3 className={`flex-1 text-sm font-medium ${effect.enabled ? 'text-foreground' : 'text-muted-foreground'}`}>{definition.name}</h3>
        <button
          type="button"
          aria-label={`Toggle ${definition.name}`}
          title={`Toggle ${definition.name}`}
          aria-pressed={effect.enabled}
          onClick={() => editor.timeline.toggleClipEffect(ref)}
          className="rounded p-1 text-muted-foreground hover:bg-accent hover:text-foreground"
        >
          {effect.enabled ? <EyeIcon /> : <EyeOffIcon />}
        </button>
        <button
          type="button"
          aria-label={`Remove ${definition.name}`}
          title={`Remove ${definition.name}`}
          onClick={() => editor.timeline.removeClipEffect(ref)}
          className="rounded p-1 text-muted-foreground hover:bg-accent hover:text-destructive"
        >
          <TrashIcon />
        </button>
      </header>
      <div className={effect.enabled ? '' : 'opacity-50'}>
        {definition.params.map((param) => {
          const path = buildEffectParamPath(effect.id, param.key);
          const key = isPlayheadWithinElement ? getKeyframeAtTime(element.animations, path, localTime) : null;
          return (
            <EffectParamField
              key={param.key}
              definition={param}
              value={values[param.key] ?? param.default}
              intent={intent(param.key)}
              element={{ trackId, elementId: element.id }}
              keyframe={{
                isActive: key !== null,
                isDisabled: !isPlayheadWithinElement,
                onToggle: () => {
                  if (!isPlayheadWithinElement) return;
                  if (key) editor.timeline.removeEffectParamKeyframe({ ...ref, paramKey: param.key, keyframeId: key.id });
                  else editor.timeline.upsertEffectParamKeyframe({ ...ref, paramKey: param.key, time: localTime, value: values[param.key] ?? param.default });
                },
              }}
            />
          );
        })}
      </div>
    </section>
  );
}

/** `onOpenEffects` switches the assets panel to its effects view. */
export function ClipEffectsTab({ trackId, elementId, onOpenEffects }: { trackId: string; elementId: string; onOpenEffects: () => void }) {
  const editor = useEditor();
  const { element, localTime, isPlayheadWithinElement } = useEffectElement({ trackId, elementId });
  const [dragIndex, setDragIndex] = useState<number | null>(null);
  const [overIndex, setOverIndex] = useState<number | null>(null);
  if (!element || !isVisualElement(element)) return null;
  const effects = element.effects ?? [];
  const indicator = dropIndicator(dragIndex, overIndex);
  const endDrag = () => {
    setDragIndex(null);
    setOverIndex(null);
  };
  return (
    <div className="flex flex-col" data-tab="effects">
      <h2 className="px-3 py-2 text-sm font-semibold text-foreground">Effects</h2>
      {effects.length === 0 ? (
        <div className="flex flex-col items-center gap-2 px-6 py-10 text-center" data-empty="effects">
          <SparklesIcon className="text-muted-foreground" width={28} height={28} />
          <p className="text-sm text-foreground">暂无特效</p>
          <p className="text-xs text-muted-foreground">从素材面板添加特效到此图层。</p>
          <button type="button" onClick={onOpenEffects} className="mt-2 rounded-md border border-border bg-accent px-3 py-1.5 text-xs text-accent-foreground hover:bg-accent/70">
            打开特效
          </button>
        </div>
      ) : (
        effects.map((effect, index) => (
          <EffectSection
            key={effect.id}
            trackId={trackId}
            element={element}
            effect={effect}
            index={index}
            localTime={localTime}
            isPlayheadWithinElement={isPlayheadWithinElement}
            dragging={dragIndex === index}
            indicator={indicator?.index === index ? indicator.side : null}
            onDragStart={() => setDragIndex(index)}
            onDragOver={() => setOverIndex(index)}
            onDrop={() => {
              if (dragIndex !== null && dragIndex !== index) editor.timeline.reorderClipEffects({ trackId, elementId, fromIndex: dragIndex, toIndex: index });
              endDrag();
            }}
            onDragEnd={endDrag}
          />
        ))
      )}
    </div>
  );
}
