// The property number field: the UI kit's number field driven by the property draft, so typed
// values preview as they parse, leaving commits (arithmetic allowed) or, for text that gives no
// number, drops the preview and says why, and a scrub previews each step and commits on release.
'use client';

import type { ReactNode } from 'react';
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
  onPreview(value: T): void;
  onCommit(): void;
  /** Drops the edit's preview (the field was left holding text that is no number). */
  onCancel(): void;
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
    onPreview: props.onPreview,
    onCommit: props.onCommit,
    onCancel: props.onCancel,
    allowExpressions: props.allowExpressions,
    element: props.element,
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
