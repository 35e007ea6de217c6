// One labelled property field per parameter type, with an optional keyframe toggle before the label.
// The owner says what a value means (`intent`); each field previews it in a session of its own and
// writes it as one step (a choice or a reset at once). What is typed or dragged in a field is one of
// the editor's open drafts, bound to the element edited.
'use client';

import { Diamond, MoveHorizontal } from 'lucide-react';
import type { PreviewIntent } from '@/editor/core/preview-session';
import { Switch } from '@/ui/kit/basic';
import { ColorPicker } from '@/ui/kit/color-picker';
import { FontPicker } from '@/ui/kit/font-picker';
import { catalogueFontSource } from '@/ui/kit/picker-source';
import type { NumberParamDefinition, ParamDefinition, ParamValue } from '@/model/params/types';
import type { ElementRef } from '@/model/timeline/types';
import { useDraftOwner } from '@/editor/core/use-field-draft';
import { cn } from '@/base/utils/text';
import { colorFieldValue, fromDisplayNumber, parseTypedNumber, toDisplayNumber } from './param-values';
import { useIntentStep } from './element-intent';
import { PropertyNumberField } from './PropertyNumberField';
import { usePropertyDraft } from './use-property-draft';

export interface KeyframeToggleProps {
  isActive: boolean;
  isDisabled: boolean;
  onToggle(): void;
}

export function KeyframeToggle({ isActive, isDisabled, title, onToggle }: KeyframeToggleProps & { title: string }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      aria-pressed={isActive}
      disabled={isDisabled}
      onClick={onToggle}
      className="shrink-0 rounded p-0.5 text-muted-foreground hover:text-foreground disabled:opacity-40"
    >
      <Diamond className={cn('size-3', isActive && 'fill-primary text-primary')} />
    </button>
  );
}

/** What a value of a parameter means for the project (null: nothing). */
type ParamIntent = (value: ParamValue) => PreviewIntent | null;

interface FieldProps<V> {
  value: V;
  intent: ParamIntent;
  /** The element the field edits: its draft is bound to it. */
  element?: ElementRef;
}

/** A text typed in previews each change; leaving the field (Tab, a click elsewhere) commits it, Escape drops it. */
function TextField({ label, value, multiline, intent, element }: FieldProps<string> & { label: string; multiline: boolean }) {
  const draft = usePropertyDraft<string>({ displayValue: value, parse: (text) => text, intent, allowExpressions: false, element, field: label });
  const props = {
    'aria-label': label,
    value: draft.displayValue,
    className: 'w-full rounded-md border bg-input px-2 py-1 text-xs outline-none',
    onFocus: draft.onFocus,
    onChange: (event: { target: { value: string } }) => draft.onChange(event.target.value),
    onBlur: draft.onBlur,
    onKeyDown: (event: React.KeyboardEvent<HTMLElement>) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      draft.onEscape();
      event.currentTarget.blur();
    },
  };
  return multiline ? <textarea rows={3} {...props} /> : <input {...props} />;
}

function NumberParamField({ param, value, intent, element }: FieldProps<number> & { param: NumberParamDefinition }) {
  const step = useIntentStep();
  const shown = toDisplayNumber(param, value);
  const defaultShown = toDisplayNumber(param, param.default);
  return (
    <PropertyNumberField<number>
      label={param.label}
      icon={param.shortLabel ?? <MoveHorizontal className="size-3" />}
      sensitivity="slow"
      displayValue={String(shown)}
      parse={(text) => {
        const typed = parseTypedNumber(text, false);
        return typed === undefined ? undefined : fromDisplayNumber(param, typed);
      }}
      intent={intent}
      element={element}
      isDefault={shown === defaultShown}
      onReset={() => step(intent(param.default))}
    />
  );
}

function FontField({ label, value, intent, element }: FieldProps<string> & { label: string }) {
  const step = useIntentStep();
  return (
    <div className="flex flex-col gap-1">
      <TextField label={label} value={value} multiline={false} intent={intent} element={element} />
      <FontPicker value={value} source={catalogueFontSource} onChange={(family) => step(intent(family))} />
    </div>
  );
}

export function PropertyParamField({
  param,
  value,
  intent,
  keyframe,
  element,
}: {
  param: ParamDefinition;
  value: ParamValue;
  /** What a value of the parameter means for the project, made of what is committed. */
  intent: ParamIntent;
  keyframe?: KeyframeToggleProps;
  /** The element the field edits: its draft is bound to it besides the open project. */
  element?: ElementRef;
}) {
  const owner = useDraftOwner(element ?? null);
  const step = useIntentStep();
  let input;
  switch (param.type) {
    case 'number':
      input = <NumberParamField param={param} value={Number(value)} intent={intent} element={element} />;
      break;
    case 'boolean':
      input = <Switch aria-label={param.label} checked={value === true} onCheckedChange={(checked) => step(intent(checked))} />;
      break;
    case 'select':
      input = (
        <select
          aria-label={param.label}
          className="h-7 w-full rounded-md border bg-input px-2 text-xs"
          value={String(value)}
          onChange={(event) => step(intent(event.target.value))}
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
<ColorPicker value={colorFieldValue(value)} owner={owner} intent={(hex) => intent(`#${hex}`)} />
      );
      break;
    case 'font':
      input = <FontField label={param.label} value={String(value)} intent={intent} element={element} />;
      break;
    default:
      input = <TextField label={param.label} value={String(value)} multiline intent={intent} element={element} />;
  }
  return (
    <div className="flex items-center gap-2 text-xs" data-param={param.key}>
      {keyframe ? <KeyframeToggle {...keyframe} title={`Toggle ${param.label.toLowerCase()} keyframe`} /> : <span className="w-4 shrink-0" />}
      <span className="w-16 shrink-0 truncate text-muted-foreground" title={param.label}>
        {param.label}
      </span>
      <div className="min-w-0 flex-1">{input}</div>
    </div>
  );
}
