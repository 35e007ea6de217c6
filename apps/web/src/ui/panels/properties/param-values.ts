// Pure conversions of the property fields: shown numbers, typed numbers back to stored values, expressions.
import { evaluateMathExpression } from '@/base/utils/math';
import type { NumberParamDefinition } from '@/model/params/types';

const decimalsOf = (step: number) => {
  const text = String(step);
  const dot = text.indexOf('.');
  return dot < 0 ? 0 : text.length - dot - 1;
};

/** The stored value as the field shows it: times the multiplier, with the step's decimals, no trailing zeros. */
export function toDisplayNumber(param: NumberParamDefinition, stored: number): number {
  const shown = stored * (param.displayMultiplier ?? 1);
  return Number(shown.toFixed(decimalsOf(param.step)));
}

/**
 * A displayed number snapped to the step (a displayed step), clamped to the range (stored bounds
 * shown in displayed units) and divided back to the stored unit.
 */
export function fromDisplayNumber(param: NumberParamDefinition, shown: number): number | undefined {
  if (!Number.isFinite(shown)) return undefined;
  const multiplier = param.displayMultiplier ?? 1;
  let value = Math.round(shown / param.step) * param.step;
  value = Math.max(param.min * multiplier, value);
  if (param.max !== undefined) value = Math.min(param.max * multiplier, value);
  return Number(value.toFixed(decimalsOf(param.step))) / multiplier;
}

/** Whether typed text reads as arithmetic: "+", "*", "/" anywhere, or "-" after the first character. */
export function looksLikeExpression(text: string): boolean {
  const trimmed = text.trim();
  if (!trimmed) return false;
  return /[+*/]/.test(trimmed) || trimmed.slice(1).includes('-');
}

/** The number typed text stands for: an expression when it looks like one, else a plain number. */
export function parseTypedNumber(text: string, allowExpressions = true): number | undefined {
  if (allowExpressions && looksLikeExpression(text)) return evaluateMathExpression(text);
  const trimmed = text.trim();
  if (!trimmed) return undefined;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : undefined;
}

/** The playhead relative to an element: clamped local time and whether it lies within (both ends included). */
export function elementPlayhead(playhead: number, startTime: number, duration: number) {
  return {
    localTime: Math.min(Math.max(playhead - startTime, 0), duration),
    isPlayheadWithinElementRange: playhead >= startTime && playhead <= startTime + duration,
  };
}

/** A colour as the colour picker takes it: without "#", in capitals ("#abc" spelled out to six digits). */
export function colorFieldValue(value: unknown): string {
  const digits = String(value ?? '').trim().replace(/^#/, '').toUpperCase();
  return /^[0-9A-F]{3}$/.test(digits) ? digits.replace(/./g, (c) => c + c) : digits;
}
