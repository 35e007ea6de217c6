// The part of its medium an agent's clip or music plays must lie inside that medium: a sourceEnd
// after its sourceStart, and a sourceStart before the medium's end where that end is known. Each
// check throws a refusal naming the field, the value and, where it counts, the medium's length.
import type { MediaAsset } from '@/model/timeline/types';
import { ZentuAiInputError, finiteNumber, shown } from './input';

/** Seconds as a refusal shows them: at most six decimals. */
export const secondsText = (seconds: number): string => String(Math.round(seconds * 1e6) / 1e6);

/**
 * The length in seconds a medium is known to have, or undefined: only sound and video run out,
 * and a length of 0 (or none) is one the import could not read.
 */
export function knownMediaLength(asset: Pick<MediaAsset, 'type' | 'duration'>): number | undefined {
  if (asset.type === 'image') return undefined;
  const length = finiteNumber(asset.duration);
  return length !== undefined && length > 0 ? length : undefined;
}

/** The field a refusal names: `at` is the clip's place ("timeline.main[2]"), empty for a call's own members. */
const fieldName = (at: string, key: string) => (at === '' ? key : `${at}.${key}`);

/**
 * Refuses a `sourceEnd` at or before the `sourceStart` (0 when absent) of the same record; times
 * are already known to be numbers within bounds. Nothing about the medium is needed for this.
 */
export function checkSourceOrder(at: string, clip: Record<string, unknown>): void {
  const end = finiteNumber(clip.sourceEnd);
  if (end === undefined) return;
  const start = Math.max(0, finiteNumber(clip.sourceStart) ?? 0);
  if (end <= start) {
    throw new ZentuAiInputError(`${fieldName(at, 'sourceEnd')} must lie after its sourceStart, ${secondsText(start)} s (got ${shown(clip.sourceEnd)})`);
  }
}

/**
 * Refuses a `sourceStart` at or past the end of the medium whose length is `length` (nothing is
 * refused when it is not known); `media` names the medium as the caller knows it.
 */
export function checkSourceStart(at: string, clip: Record<string, unknown>, length: number | undefined, media: string): void {
  const start = finiteNumber(clip.sourceStart);
  if (length === undefined || start === undefined || start < length) return;
  throw new ZentuAiInputError(
    `${fieldName(at, 'sourceStart')} must lie before the end of ${media} at ${secondsText(length)} s (got ${shown(clip.sourceStart)})`,
  );
}

/** How a refusal names an asset: its name when it has one, else its id. */
export const mediaLabel = (asset: Pick<MediaAsset, 'id' | 'name'>): string => `media ${shown(asset.name || asset.id)}`;
