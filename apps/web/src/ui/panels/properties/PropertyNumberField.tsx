// The property number field: the UI kit's number field driven by the property draft, so typed
// values preview as they parse, leaving writes one step (arithmetic allowed) or, for text that gives
// no number, drops the preview and says why, and a scrub previews each step and writes one on
// release. The owner says what a value means (`intent`), the field previews it in its own sessions.
'use client';

import type { ReactNode } from 'react';
import type { PreviewIntent } from '@/editor/core/preview-session';
import { NumberField } from '@/ui/kit/number-field';
import type { ScrubRange, ScrubSensitivity } from '@/ui/kit/scrub';
import type { ElementRef } from '@/model/timeline/types';
import { usePropertyDraft } from './use-property-draft';

export interface PropertyNumberFieldProps<T> {
  label: string;
  /** The scrub handle's content (a short label or an icon); no handle without it. */
  icon?: ReactNode;
  suffix?: string;
  displayValue: string;
  parse(text: string): T | undefined;
  /** What a value means for the project, as functions of what is committed (null: nothing). */
  intent(value: T): PreviewIntent | null;
  /** Writes a finished value with the owner's own commands, in place of its intent. */
  apply?(value: T): void;
  isDefault?: boolean;
  onReset?(): void;
  sensitivity?: ScrubSensitivity;
  scrubRanges?: readonly ScrubRange[];
  scrubMin?: number;
  scrubMax?: number;
  allowExpressions?: boolean;
  disabled?: boolean;
  messageClassName?: string;
  /** The element the field edits: its draft is bound to it besides the open project. */
  element?: ElementRef;
}

export function PropertyNumberField<T>(props: PropertyNumberFieldProps<T>) {
  const draft = usePropertyDraft({
    displayValue: props.displayValue,
    parse: props.parse,
    intent: props.intent,
    apply: props.apply,
    allowExpressions: props.allowExpressions,
    element: props.element,
    field: props.label,
  });
  return (
    <NumberField
      draft={draft}
      aria-label={props.label}
      icon={props.icon}
      suffix={props.suffix}
      isDefault={props.isDefault ?? false}
      onReset={props.onReset}
      sensitivity={props.sensitivity}
      scrubRanges={props.scrubRanges}
      scrubMin={props.scrubMin}
      scrubMax={props.scrubMax}
      disabled={props.disabled}
      messageClassName={props.messageClassName}
    />
  );
}
