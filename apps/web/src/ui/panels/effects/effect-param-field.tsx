'use client';
/**
 * One effect parameter: a slider and the property number field beside it, both previewing while
 * they move and committing when done; the number field follows the kit's field rules (the first
 * press selects the value, text that is no number is refused with the reason and drops the preview).
 * Both are open drafts of the editor while edited, bound to the element whose effect they edit.
 */
import { useFieldDraft } from '@/editor/core/use-field-draft';
import type { NumberParamDefinition, ParamDefinition, ParamValue } from '@/model/params/types';
import type { ElementRef } from '@/model/timeline/types';
import { coerceParamValue } from '@/model/params/coerce';
import { getFractionDigitsForStep } from '@/base/utils/math';
import { PropertyNumberField } from '@/ui/panels/properties/PropertyNumberField';
import { parseTypedNumber } from '@/ui/panels/properties/param-values';
import { KeyframeIcon } from './icons';

export interface KeyframeToggleState {
  readonly isActive: boolean;
  readonly isDisabled: boolean;
  readonly onToggle: () => void;
}

function format(definition: NumberParamDefinition, value: number): string {
  return String(Number(value.toFixed(getFractionDigitsForStep(definition.step))));
}

/** A typed value as the parameter stores it (snapped and clamped), or undefined for text that is no number. */
export function parseEffectParamText(definition: NumberParamDefinition, text: string): number | undefined {
  const typed = parseTypedNumber(text, false);
  if (typed === undefined) return undefined;
  const coerced = coerceParamValue(definition, typed);
  return typeof coerced === 'number' ? coerced : undefined;
}

export function EffectParamField({
  definition,
  value,
  disabled,
  onPreview,
  onCommit,
  onCancel,
  keyframe,
  element,
}: {
  definition: ParamDefinition;
  /** The element whose effect the field edits. */
  element: ElementRef;
  value: ParamValue;
  disabled?: boolean;
  onPreview: (value: ParamValue) => void;
  onCommit: () => void;
  /** Drops the field's preview when it is left holding text that is no number. */
  onCancel: () => void;
  keyframe?: KeyframeToggleState;
}) {
  // The slider's edit, from focus to leaving it: its moves preview and its releases commit only while current.
  const slider = useFieldDraft();
  if (definition.type !== 'number') return null;
  const commitSlider = () => {
    if (slider.isCurrent()) onCommit();
  };
  const numeric = definition;
  const current = typeof value === 'number' ? value : numeric.default;
  return (
    <div className="flex items-start gap-2 py-1" data-param={definition.key}>
      {keyframe && definition.keyframable !== false && (
        <button
          type="button"
          aria-label={`Toggle ${definition.label.toLowerCase()} keyframe`}
          title={`Toggle ${definition.label.toLowerCase()} keyframe`}
          aria-pressed={keyframe.isActive}
          disabled={keyframe.isDisabled || disabled}
          onClick={keyframe.onToggle}
          className={`mt-1.5 rounded p-0.5 disabled:opacity-40 ${keyframe.isActive ? 'text-primary' : 'text-muted-foreground hover:text-foreground'}`}
        >
          <KeyframeIcon filled={keyframe.isActive} />
        </button>
      )}
      <span className="mt-1.5 w-16 shrink-0 text-xs text-muted-foreground">{definition.label}</span>
      <input
        type="range"
        aria-label={`${definition.label} 滑块`}
        min={numeric.min}
        max={numeric.max ?? numeric.min + 100}
        step={numeric.step}
        value={current}
        disabled={disabled}
        onFocus={() => slider.begin({ element, commit: commitSlider })}
        onBlur={slider.end}
        onChange={(event) => {
          slider.noteInput();
          const coerced = coerceParamValue(numeric, Number(event.target.value));
          if (coerced !== undefined && slider.isCurrent()) onPreview(coerced);
        }}
        onPointerUp={commitSlider}
        onKeyUp={commitSlider}
        className="mt-1.5 min-w-0 flex-1 accent-primary"
      />
      <div className="w-24 shrink-0">
        <PropertyNumberField<number>
          label={definition.label}
          displayValue={format(numeric, current)}
          parse={(text) => parseEffectParamText(numeric, text)}
          onPreview={onPreview}
          onCommit={onCommit}
          onCancel={onCancel}
          element={element}
          disabled={disabled}
          messageClassName="w-max max-w-64 self-end text-right"
        />
      </div>
    </div>
  );
}
