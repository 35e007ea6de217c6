// One labelled property field per parameter type, with an optional keyframe toggle before the label.
'use client';

import { Diamond } from 'lucide-react';
import { useState } from 'react';
import { NumberField } from '@/components/ui/number-field';
import type { ParamDefinition, ParamValue } from '@/params/types';
import { cn } from '@/utils/text';
import { fromDisplayNumber, toDisplayNumber } from './param-values';

export interface KeyframeToggleProps {
  isActive: boolean;
  isDisabled: boolean;
  onToggle(): void;
}

export function KeyframeToggle({ isActive, isDisabled, title, onToggle }: KeyframeToggleProps & { title: string }) {
  return (
    <button type="button" title={title} aria-label={title} aria-pressed={isActive} disabled={isDisabled} onClick={onToggle} className="disabled:opacity-40">
      <Diamond className={cn('size-3', isActive && 'fill-primary text-primary')} />
    </button>
  );
}

function TextInput({ value, multiline, onPreview, onCommit }: { value: string; multiline: boolean; onPreview(v: string): void; onCommit(): void }) {
  const [draft, setDraft] = useState<string | null>(null);
  const props = {
    value: draft ?? value,
    className: 'w-full rounded border bg-transparent px-2 py-1 text-xs',
    onChange: (event: { target: { value: string } }) => {
      setDraft(event.target.value);
      onPreview(event.target.value);
    },
    onBlur: () => {
      if (draft !== null) onCommit();
      setDraft(null);
    },
  };
  return multiline ? <textarea rows={3} {...props} /> : <input {...props} />;
}

export function PropertyParamField({
  param,
  value,
  onPreview,
  onCommit,
  keyframe,
}: {
  param: ParamDefinition;
  value: ParamValue;
  onPreview(value: ParamValue): void;
  onCommit(): void;
  keyframe?: KeyframeToggleProps;
}) {
  let input;
  switch (param.type) {
    case 'number': {
      const preview = (shown: number) => {
        const stored = fromDisplayNumber(param, shown);
        if (stored !== undefined) onPreview(stored);
      };
      input = (
        <NumberField
          aria-label={param.label}
          value={toDisplayNumber(param, Number(value))}
          icon={param.shortLabel}
          sensitivity="slow"
          defaultValue={toDisplayNumber(param, param.default)}
          onChange={preview}
          onCommit={(shown) => {
            preview(shown);
            onCommit();
          }}
          onReset={() => {
            onPreview(param.default);
            onCommit();
          }}
        />
      );
      break;
    }
    case 'boolean':
      input = (
        <input
          type="checkbox"
          role="switch"
          aria-label={param.label}
          checked={value === true}
          onChange={(event) => {
            onPreview(event.target.checked);
            onCommit();
          }}
        />
      );
      break;
    case 'select':
      input = (
        <select
          aria-label={param.label}
          className="h-7 w-full rounded border bg-background px-2 text-xs"
          value={String(value)}
          onChange={(event) => {
            onPreview(event.target.value);
            onCommit();
          }}
        >
          {param.options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      );
      break;
    case 'color':
      input = (
        <input
          type="color"
          aria-label={param.label}
          value={String(value).slice(0, 7)}
          onChange={(event) => onPreview(`#${event.target.value.slice(1).toUpperCase()}`)}
          onBlur={onCommit}
        />
      );
      break;
    default:
      input = <TextInput value={String(value)} multiline={param.type === 'text'} onPreview={onPreview} onCommit={onCommit} />;
  }
  return (
    <div className="flex items-center gap-2 text-xs" data-param={param.key}>
      {keyframe && <KeyframeToggle {...keyframe} title={`Toggle ${param.label.toLowerCase()} keyframe`} />}
      <span className="w-16 shrink-0 text-muted-foreground">{param.label}</span>
      <div className="min-w-0 flex-1">{input}</div>
    </div>
  );
}
