'use client';
/** The assets panel's effects view: one card per registered effect; click adds it, drag drops it. */
import { useEditor } from '@/editor/core/use-editor';
import { buildEffectElement } from '@/model/timeline/builders';
import { getEffectDefinitions, EFFECT_TARGET_ELEMENT_TYPES } from '../../../model/effects/registry';
import type { EffectDefinition } from '../../../model/effects/types';
import { EffectPreviewThumbnail } from './effect-preview-thumbnail';

/** What a dragged effect card carries to the timeline and onto visual elements. */
export interface EffectDragData {
  readonly id: string;
  readonly name: string;
  readonly type: 'effect';
  readonly effectType: string;
  readonly targetElementTypes: ReadonlyArray<string>;
}

export function buildEffectDragData(definition: Pick<EffectDefinition, 'type' | 'name'>): EffectDragData {
  return { id: definition.type, name: definition.name, type: 'effect', effectType: definition.type, targetElementTypes: [...EFFECT_TARGET_ELEMENT_TYPES] };
}

function EffectCard({ definition }: { definition: EffectDefinition }) {
  const editor = useEditor();
  const add = () => {
    if (!editor.scenes.getActiveSceneOrNull()) return;
    const element = buildEffectElement({ effectType: definition.type, startTime: editor.playback.getCurrentTime() });
    editor.timeline.insertElement({ element, placement: { mode: 'auto' } });
  };
  return (
    <button
      type="button"
      draggable
      onClick={add}
      onDragStart={(event) => editor.timeline.dragSource.begin({ dataTransfer: event.dataTransfer, dragData: buildEffectDragData(definition) })}
      onDragEnd={() => editor.timeline.dragSource.end()}
      title={definition.name}
      className="group flex flex-col gap-1 rounded-md p-1 text-left hover:bg-accent focus-visible:outline focus-visible:outline-2 focus-visible:outline-primary"
      data-effect-card={definition.type}
    >
      <EffectPreviewThumbnail effectType={definition.type} className="aspect-square w-full rounded bg-muted object-cover" />
      <span className="truncate text-xs text-foreground">{definition.name}</span>
    </button>
  );
}

export function EffectsView() {
  const definitions = getEffectDefinitions();
  return (
    <section className="flex h-full flex-col" aria-label="特效">
      <header className="px-3 py-2 text-sm font-medium text-foreground">特效</header>
      <div className="grid flex-1 grid-cols-[repeat(auto-fill,minmax(96px,1fr))] content-start gap-2 overflow-y-auto px-3 pb-3 [scrollbar-width:none]">
        {definitions.map((definition) => (
          <EffectCard key={definition.type} definition={definition} />
        ))}
      </div>
    </section>
  );
}
