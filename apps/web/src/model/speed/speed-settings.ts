/** The element speed settings behind the properties panel's Speed tab. */
import { canMaintainPitch, clampRetimeRate, MAX_RETIME_RATE, MIN_RETIME_RATE } from '@/model/retime/retime';
import type { RetimeConfig } from '@/model/timeline/types';
import { evaluateMathExpression, snapToStep } from '@/base/utils/math';

export const SPEED_FIELD_STEP = 0.01;
const PX_PER_UNIT_SLOW = 160; // 0.01 .. 1
const PX_PER_UNIT_FAST = 48; // 1 .. 5

/** The rate the tab shows: the clamped rate, 1 without retime. */
export function getDisplayedSpeed(retime: RetimeConfig | undefined): number {
  return clampRetimeRate(retime?.rate ?? 1);
}

/** At most two decimals, trailing zeros dropped. */
export function formatSpeed(rate: number): string {
  return String(Number(rate.toFixed(2)));
}

export function isDefaultSpeed(rate: number): boolean {
  return rate === 1;
}

/** A typed value: a number snapped to 0.01 and clamped; undefined when it is not a number. */
export function parseSpeedInput(text: string): number | undefined {
  const trimmed = text.trim();
  if (trimmed === '') return undefined;
  const value = Number(trimmed);
  if (Number.isNaN(value)) return undefined;
  return clampRetimeRate(snapToStep(value, SPEED_FIELD_STEP));
}

/** Contains "+", "*", "/", or a "-" after the first character. */
export function isSpeedExpression(text: string): boolean {
  const t = text.trim();
  return /[+*/]/.test(t) || t.slice(1).includes('-');
}

/** The rate committed when the field is left: an expression is evaluated first. */
export function parseSpeedOnCommit(text: string): number | undefined {
  if (!isSpeedExpression(text)) return parseSpeedInput(text);
  const value = evaluateMathExpression(text);
  return value === undefined ? undefined : clampRetimeRate(snapToStep(value, SPEED_FIELD_STEP));
}

function rateToScrubPx(rate: number): number {
  return rate <= 1 ? (rate - MIN_RETIME_RATE) * PX_PER_UNIT_SLOW : (1 - MIN_RETIME_RATE) * PX_PER_UNIT_SLOW + (rate - 1) * PX_PER_UNIT_FAST;
}

function scrubPxToRate(px: number): number {
  const knee = (1 - MIN_RETIME_RATE) * PX_PER_UNIT_SLOW;
  const rate = px <= knee ? MIN_RETIME_RATE + px / PX_PER_UNIT_SLOW : 1 + (px - knee) / PX_PER_UNIT_FAST;
  return Math.min(MAX_RETIME_RATE, Math.max(MIN_RETIME_RATE, rate));
}

/** The rate after dragging the field's icon by `deltaPx` from `startRate`. */
export function scrubSpeed(startRate: number, deltaPx: number): number {
  return snapToStep(scrubPxToRate(rateToScrubPx(clampRetimeRate(startRate)) + deltaPx), SPEED_FIELD_STEP);
}

/** The retime to write: none for rate 1 without pitch keeping, else the clamped rate and the choice. */
export function buildSpeedRetime(rate: number, maintainPitch: boolean): RetimeConfig | undefined {
  const clamped = clampRetimeRate(rate);
  if (clamped === 1 && !maintainPitch) return undefined;
  return { rate: clamped, maintainPitch };
}

/** The "Change pitch" switch: on when pitch is not kept; disabled when it cannot be kept. */
export function getChangePitchSwitch(retime: RetimeConfig | undefined): { checked: boolean; disabled: boolean } {
  return { checked: retime?.maintainPitch !== true, disabled: !canMaintainPitch(getDisplayedSpeed(retime)) };
}
