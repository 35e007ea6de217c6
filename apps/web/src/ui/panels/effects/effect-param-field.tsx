'use client';
/**
 * One effect parameter: a slider and the property number field beside it, both previewing while
 * they move (each in a preview session of its own: the slider's is a gesture from press to release,
 * or a draft while keys move it) and writing one step when done; the number field follows the kit's
 * field rules (the first press selects the value, text that is no number is refused with the reason
 * and drops the preview). Both are open drafts of the editor while edited, bound to the element
 * whose effect they edit.
 */
import { useRef } from 'react';
import type { PreviewIntent } from '@/editor/core/preview-session';
import { useFieldDraft } from '@/editor/core/use-field-draft';
import type { NumberParamDefinition, ParamDefinition, ParamValue } from '@/model/params/types';
import type { ElementRef } from '@/model/timeline/types';
import { coerceParamValue } from '@/model/params/coerce';
import { getFractionDigitsForStep } from '@/base/utils/math';
import { useControlSession } from '@/ui/kit/control-session';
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
  intent,
  keyframe,
  element,
}: {
  definition: ParamDefinition;
  /** The element whose effect the field edits. */
  element: ElementRef;
  value: ParamValue;
  disabled?: boolean;
  /** What a value of the parameter means for the project, made of what is committed. */
  intent: (value: ParamValue) => PreviewIntent | null;
  keyframe?: KeyframeToggleState;
}) {
  // The slider's edit, from focus to leaving it: its moves preview and its releases write only while current.
  const slider = useFieldDraft();
  // The slider's last value, and its press: held, or cancelled under the pointer (moves until the release are ignored).
  const last = useRef<number | null>(null);
  const press = useRef<'none' | 'held' | 'cancelled'>('none');
  const session = useControlSession((how) => {
    last.current = null;
    if (how === 'cancelled' && press.current === 'held') press.current = 'cancelled';
  });
  if (definition.type !== 'number') return null;
  const releaseSlider = () => {
    const value = last.current;
    if (value !== null && slider.isCurrent()) session.write(intent(value));
    else session.cancel();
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
        onFocus={() =>
          slider.begin({
            element,
            field: definition.label,
            commit: () => {
              if (!session.isOpen()) return;
              releaseSlider();
              return 'kept';
            },
            close: () => session.cancel(),
          })
        }
        onBlur={() => {
          if (session.isOpen()) releaseSlider();
          slider.end();
        }}
        onPointerDown={() => {
          press.current = 'held';
          session.press();
        }}
        onChange={(event) => {
          slider.noteInput();
          const coerced = coerceParamValue(numeric, Number(event.target.value));
          if (coerced === undefined || typeof coerced !== 'number' || press.current === 'cancelled' || !slider.isCurrent()) return;
          last.current = coerced;
          session.show(intent(coerced));
        }}
        onPointerUp={() => {
          if (press.current === 'held') releaseSlider();
          press.current = 'none';
        }}
        onKeyUp={() => {
          if (session.isOpen()) releaseSlider();
        }}
        className="mt-1.5 min-w-0 flex-1 accent-primary"
      />
      <div className="w-24 shrink-0">
        <PropertyNumberField<number>
          label={definition.label}
          displayValue={format(numeric, current)}
          parse={(text) => parseEffectParamText(numeric, text)}
          intent={intent}
          element={element}
          disabled={disabled}
          messageClassName="w-max max-w-64 self-end text-right"
        />
      </div>
    </div>
  );
}
