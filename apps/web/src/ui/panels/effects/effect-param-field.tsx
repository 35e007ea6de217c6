'use client';
/** One effect parameter: a slider and a number box that preview while moving and commit when done. */
import { useEffect, useState } from 'react';
import type { NumberParamDefinition, ParamDefinition, ParamValue } from '@/model/params/types';
import { coerceParamValue } from '@/model/params/coerce';
import { getFractionDigitsForStep } from '@/base/utils/math';
import { KeyframeIcon } from './icons';

export interface KeyframeToggleState {
  readonly isActive: boolean;
  readonly isDisabled: boolean;
  readonly onToggle: () => void;
}

function format(definition: NumberParamDefinition, value: number): string {
  return String(Number(value.toFixed(getFractionDigitsForStep(definition.step))));
}

export function EffectParamField({
  definition,
  value,
  disabled,
  onPreview,
  onCommit,
  keyframe,
}: {
  definition: ParamDefinition;
  value: ParamValue;
  disabled?: boolean;
  onPreview: (value: ParamValue) => void;
  onCommit: () => void;
  keyframe?: KeyframeToggleState;
}) {
  const numeric = definition.type === 'number' ? definition : null;
  const shown = numeric && typeof value === 'number' ? format(numeric, value) : String(value);
  const [draft, setDraft] = useState<string | null>(null);
  useEffect(() => setDraft(null), [definition.key]);
  if (!numeric) return null;
  const preview = (raw: string | number) => {
    const parsed = typeof raw === 'number' ? raw : Number(raw.trim());
    if (typeof raw === 'string' && raw.trim() === '') return;
    const coerced = coerceParamValue(numeric, parsed);
    if (coerced !== undefined) onPreview(coerced);
  };
  const id = `effect-param-${definition.key}`;
  return (
    <div className="flex items-center gap-2 py-1" data-param={definition.key}>
      {keyframe && definition.keyframable !== false && (
        <button
          type="button"
          aria-label={`Toggle ${definition.label.toLowerCase()} keyframe`}
          title={`Toggle ${definition.label.toLowerCase()} keyframe`}
          aria-pressed={keyframe.isActive}
          disabled={keyframe.isDisabled || disabled}
          onClick={keyframe.onToggle}
          className={`rounded p-0.5 disabled:opacity-40 ${keyframe.isActive ? 'text-primary' : 'text-muted-foreground hover:text-foreground'}`}
        >
          <KeyframeIcon filled={keyframe.isActive} />
        </button>
      )}
      <label htmlFor={id} className="w-16 shrink-0 text-xs text-muted-foreground">
        {definition.label}
      </label>
      <input
        type="range"
        aria-label={`${definition.label} slider`}
        min={numeric.min}
        max={numeric.max ?? numeric.min + 100}
        step={numeric.step}
        value={typeof value === 'number' ? value : numeric.default}
        disabled={disabled}
        onChange={(event) => preview(Number(event.target.value))}
        onPointerUp={onCommit}
        onKeyUp={onCommit}
        className="min-w-0 flex-1 accent-primary"
      />
      <input
        id={id}
        type="text"
        inputMode="decimal"
        value={draft ?? shown}
        disabled={disabled}
        onFocus={() => setDraft(shown)}
        onChange={(event) => {
          setDraft(event.target.value);
          preview(event.target.value);
        }}
        onBlur={() => {
          setDraft(null);
          onCommit();
        }}
        onKeyDown={(event) => {
          if (event.key === 'Enter') event.currentTarget.blur();
        }}
        className="h-7 w-14 rounded-md border bg-input px-2 text-right text-xs tabular-nums text-foreground outline-none focus-visible:ring-1 focus-visible:ring-ring disabled:opacity-50"
      />
    </div>
  );
}
