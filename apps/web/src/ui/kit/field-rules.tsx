/**
 * The rules every number and colour field of the kit shares: the first press into an unfocused
 * field selects its whole text (so typing replaces the value), and a value the field cannot take
 * is refused with a Chinese sentence saying why while the field shows the value it kept.
 */
'use client';

import type { MouseEvent } from 'react';
import { cn } from '@/base/utils/text';

/** The input's mouse-down handler: an unfocused field takes focus with all its text selected. */
export function selectAllOnFirstPress(event: MouseEvent<HTMLInputElement>): void {
  const input = event.currentTarget;
  if (event.button !== 0 || input.ownerDocument.activeElement === input || input.disabled) return;
  event.preventDefault();
  input.focus();
  input.select();
}

const quoted = (typed: string) => `“${typed.trim()}”`;

/** Why a typed number was refused, naming the value kept. */
export function invalidNumberMessage(typed: string, kept: string): string {
  return typed.trim() === '' ? `请输入数值，已保留原值 ${kept}` : `${quoted(typed)}不是有效的数值，已保留原值 ${kept}`;
}

/** Why a typed colour was refused, naming the colour kept (hex digits without "#"). */
export function invalidColorMessage(typed: string, kept: string): string {
  const shown = `#${kept.toUpperCase()}`;
  return typed.trim() === ''
    ? `请输入颜色，已保留原值 ${shown}`
    : `${quoted(typed)}不是有效的颜色（十六进制需 3、6 或 8 位，如 FFD700），已保留原值 ${shown}`;
}

/** The refusal under a field, read out when it appears. */
export function FieldMessage({ message, className }: { message: string | null | undefined; className?: string }) {
  if (!message) return null;
  return (
    <p role="alert" className={cn('pt-1 text-[11px] leading-snug text-destructive', className)} data-field-message="">
      {message}
    </p>
  );
}
