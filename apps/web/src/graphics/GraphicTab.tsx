'use client';
// The properties panel's graphic tab: the shape's parameters as keyframe-able fields, and a stroke
// section that can be switched off and on again with its width remembered.
import { useRef, useState, type ReactNode } from 'react';
import { buildGraphicParamPath } from '@/animation/paths';
import { useEditor } from '@/core/use-editor';
import type { ParamDefinition, ParamValue } from '@/params/types';
import type { GraphicElement } from '@/timeline/types';
import { getElementPlayhead, graphicParamValueAt, keyframeAt, planGraphicParamEdit, planStrokeToggle } from './graphic-tab-model';
import { getGraphicDefinition } from './registry';

function Section({ title, open, onToggle, action, children }: { title: string; open: boolean; onToggle: () => void; action?: ReactNode; children: ReactNode }) {
  return (
    <section className="border-b border-white/10 py-2">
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

interface FieldProps {
  param: ParamDefinition;
  value: ParamValue;
  onPreview: (value: unknown) => void;
  onCommit: () => void;
  keyframe?: { isActive: boolean; isDisabled: boolean; onToggle: () => void };
}

function ParamField({ param, value, onPreview, onCommit, keyframe }: FieldProps) {
  const [draft, setDraft] = useState<string | null>(null);
  let input: ReactNode = null;
  if (param.type === 'number') {
    input = (
      <input
        type="number"
        aria-label={param.label}
        className="w-20 rounded border border-white/10 bg-transparent px-2 py-0.5 text-sm"
        value={draft ?? String(value)}
        min={param.min}
        max={param.max}
        step={param.step}
        onFocus={() => setDraft(String(value))}
        onChange={(e) => {
          setDraft(e.target.value);
          const n = Number(e.target.value);
          if (e.target.value.trim() !== '' && Number.isFinite(n)) onPreview(n);
        }}
        onBlur={() => {
          setDraft(null);
          onCommit();
        }}
        onKeyDown={(e) => e.key === 'Enter' && (e.target as HTMLInputElement).blur()}
      />
    );
  } else if (param.type === 'color') {
    input = (
      <input
        type="color"
        aria-label={param.label}
        value={/^#[0-9a-f]{6}$/i.test(String(value)) ? String(value) : '#000000'}
        onChange={(e) => onPreview(e.target.value)}
        onBlur={onCommit}
        className="h-6 w-10 cursor-pointer rounded border border-white/10 bg-transparent"
      />
    );
  } else if (param.type === 'select') {
    input = (
      <select
        aria-label={param.label}
        value={String(value)}
        onChange={(e) => {
          onPreview(e.target.value);
          onCommit();
        }}
        className="rounded border border-white/10 bg-transparent px-2 py-0.5 text-sm"
      >
        {param.options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    );
  }
  return (
    <div className="flex items-center justify-between gap-2 text-sm">
      <div className="flex items-center gap-1">
        {keyframe && (
          <button
            type="button"
            title={`Toggle ${param.label.toLowerCase()} keyframe`}
            aria-pressed={keyframe.isActive}
            disabled={keyframe.isDisabled}
            onClick={keyframe.onToggle}
            className={`text-xs disabled:opacity-30 ${keyframe.isActive ? 'text-sky-400' : 'opacity-60'}`}
          >
            ◆
          </button>
        )}
        <span>{param.label}</span>
      </div>
      {input}
    </div>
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

  const preview = (key: string, value: unknown) => {
    const updates = planGraphicParamEdit({ element, key, value, localTime, inRange });
    if (updates) editor.timeline.previewElements({ updates: [{ trackId, elementId: element.id, updates }] });
  };
  const commit = () => editor.timeline.commitPreview();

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
    return <ParamField key={param.key} param={param} value={value} onPreview={(v) => preview(param.key, v)} onCommit={commit} keyframe={keyframe} />;
  };

  const own = definition.params.filter((p) => p.group !== 'stroke');
  const stroke = definition.params.filter((p) => p.group === 'stroke');
  const strokeOn = strokeWidth > 0;
  const toggleStroke = () => {
    const plan = planStrokeToggle({ strokeWidth, remembered: remembered.current });
    remembered.current = plan.remembered;
    preview('strokeWidth', plan.width);
    commit();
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
            <button type="button" aria-label={strokeOn ? 'Remove stroke' : 'Add stroke'} className="px-1 text-sm" onClick={toggleStroke}>
              {strokeOn ? '−' : '+'}
            </button>
          }
        >
          <div className={strokeOn ? '' : 'pointer-events-none opacity-40'} aria-disabled={!strokeOn}>
            <div className="flex flex-col gap-2">{stroke.map(field)}</div>
          </div>
        </Section>
      )}
    </div>
  );
}
