'use client';
// The properties panel's graphic tab: the shape's parameters as keyframe-able fields, and a stroke
// section that can be switched off and on again with its width remembered. What a value means is
// made of the shape as committed; each field previews it in a session of its own.
import { useRef, useState, type ReactNode } from 'react';
import { PropertyParamField } from '@/ui/panels/properties/ParamField';
import { buildGraphicParamPath } from '@/model/animation/paths';
import { useEditor } from '@/editor/core/use-editor';
import type { ParamDefinition } from '@/model/params/types';
import type { GraphicElement } from '@/model/timeline/types';
import { elementIntent, useIntentStep } from '@/ui/panels/properties/element-intent';
import { getElementPlayhead, graphicParamValueAt, keyframeAt, planGraphicParamEdit, planStrokeToggle } from './graphic-tab-model';
import { getGraphicDefinition } from '../../../model/graphics/registry';

function Section({ title, open, onToggle, action, children }: { title: string; open: boolean; onToggle: () => void; action?: ReactNode; children: ReactNode }) {
  return (
    <section className="border-b py-2">
      <div className="flex items-center justify-between px-3">
        <button type="button" className="flex items-center gap-1 text-sm font-medium" aria-expanded={open} onClick={onToggle}>
          <span className={`inline-block transition-transform ${open ? 'rotate-90' : ''}`}>›</span>
          {title}
        </button>
        {action}
      </div>
      {open && <div className="flex flex-col gap-2 px-3 pt-2">{children}</div>}
    </section>
  );
}

export function GraphicTab({ element, trackId }: { element: GraphicElement; trackId: string }) {
  const editor = useEditor();
  const playhead = useEditor((e) => e.playback.getCurrentTime());
  const definition = getGraphicDefinition({ definitionId: element.definitionId });
  const { localTime, isPlayheadWithinElementRange: inRange } = getElementPlayhead({ startTime: element.startTime, duration: element.duration, playhead });
  const strokeWidth = Number(graphicParamValueAt(element, definition.params.find((p) => p.key === 'strokeWidth') ?? { key: 'strokeWidth', label: '', type: 'number', default: 0, min: 0, step: 1 }, localTime)) || 0;
  const [shapeOpen, setShapeOpen] = useState(true);
  const [strokeOpen, setStrokeOpen] = useState(strokeWidth > 0);
  const remembered = useRef<number | null>(null);

  const step = useIntentStep();
  const intent = (key: string) => (value: unknown) =>
    elementIntent<GraphicElement>({ trackId, elementId: element.id }, (committed) =>
      committed.type === 'graphic' ? planGraphicParamEdit({ element: committed, key, value, localTime, inRange }) : null,
    );

  const field = (param: ParamDefinition) => {
    const path = buildGraphicParamPath(param.key);
    const value = graphicParamValueAt(element, param, localTime);
    const existing = keyframeAt(element, param.key, localTime);
    const keyframe =
      param.keyframable === false
        ? undefined
        : {
            isActive: existing !== null,
            isDisabled: !inRange,
            onToggle: () => {
              if (!inRange) return;
              if (existing) editor.timeline.removeKeyframes({ keyframes: [{ trackId, elementId: element.id, propertyPath: path, keyframeId: existing.id }] });
              else editor.timeline.upsertKeyframes({ keyframes: [{ trackId, elementId: element.id, propertyPath: path, time: localTime, value }] });
            },
          };
    return <PropertyParamField key={param.key} param={param} value={value} intent={intent(param.key)} keyframe={keyframe} element={{ trackId, elementId: element.id }} />;
  };

  const own = definition.params.filter((p) => p.group !== 'stroke');
  const stroke = definition.params.filter((p) => p.group === 'stroke');
  const strokeOn = strokeWidth > 0;
  const toggleStroke = () => {
    const plan = planStrokeToggle({ strokeWidth, remembered: remembered.current });
    remembered.current = plan.remembered;
    step(intent('strokeWidth')(plan.width));
    setStrokeOpen(plan.width > 0);
  };

  return (
    <div className="flex flex-col" data-testid="graphic-tab">
      <Section title={definition.name} open={shapeOpen} onToggle={() => setShapeOpen((o) => !o)}>
        {own.map(field)}
      </Section>
      {stroke.length > 0 && (
        <Section
          title="Stroke"
          open={strokeOpen}
          onToggle={() => setStrokeOpen((o) => !o)}
          action={
            <button type="button" aria-label={strokeOn ? '去掉描边' : '添加描边'} className="px-1 text-sm" onClick={toggleStroke}>
              {strokeOn ? '−' : '+'}
            </button>
          }
        >
          <div className={strokeOn ? '' : 'pointer-events-none opacity-40'} aria-disabled={!strokeOn} inert={!strokeOn}>
            <div className="flex flex-col gap-2">{stroke.map(field)}</div>
          </div>
        </Section>
      )}
    </div>
  );
}
