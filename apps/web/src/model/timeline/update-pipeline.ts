import { clampAnimationsToDuration } from '@/model/animation/edit';
import { clampRetimeRate, getSourceSpanAtClipTime, getTimelineDurationForSourceSpan } from '@/model/retime/retime';
import { enforceMainTrackStart } from './placement';
import { isRetimableElement, type RetimeConfig, type SceneTracks, type TimelineElement } from './types';
import { deepFreeze } from '@/base/utils/freeze';
import { roundMediaTime } from '@/base/wasm/media-time';

export type ElementPatch = Partial<Record<string, unknown>>;

/** A params patch without its non-finite numbers: NaN or ±Infinity never replaces a stored value. */
function finiteParams(params: unknown): Record<string, unknown> {
  const kept: Record<string, unknown> = {};
  for (const [key, value] of Object.entries((params ?? {}) as Record<string, unknown>)) {
    if (typeof value === 'number' && !Number.isFinite(value)) continue;
    kept[key] = value;
  }
  return kept;
}

/**
 * Applies a patch to an element and keeps its fields consistent: a retime change re-derives the
 * duration from the visible source span, a duration change clamps keyframes, and a start change
 * keeps the element at or after 0 and the main track free of a leading gap.
 */
export function applyElementUpdate({
  element,
  patch,
  context,
}: {
  element: TimelineElement;
  patch: ElementPatch;
  context: { tracks: SceneTracks; trackId: string };
}): TimelineElement {
  const changed = new Set(Object.keys(patch));
  const next: Record<string, unknown> = { ...element, ...patch };
  if (patch.params !== undefined) next.params = { ...element.params, ...finiteParams(patch.params) };

  if (changed.has('retime') && isRetimableElement(element)) {
    const given = patch.retime as RetimeConfig | undefined | null;
    const retime = given ? { ...given, rate: clampRetimeRate(given.rate) } : undefined;
    if (retime) next.retime = retime;
    else delete next.retime;
    const fullSource =
      typeof element.sourceDuration === 'number'
        ? element.sourceDuration
        : element.trimStart + getSourceSpanAtClipTime(element.duration, element.retime) + element.trimEnd;
    const visible = Math.max(0, fullSource - (next.trimStart as number) - (next.trimEnd as number));
    next.duration = roundMediaTime({ time: getTimelineDurationForSourceSpan(visible, retime) });
    changed.add('duration');
  }

  if (changed.has('duration') && next.duration !== element.duration) {
    const animations = clampAnimationsToDuration(next.animations as TimelineElement['animations'], next.duration as number);
    if (animations) next.animations = animations;
    else delete next.animations;
  }

  if (changed.has('startTime')) {
    const start = Math.max(0, next.startTime as number);
    next.startTime = enforceMainTrackStart({
      tracks: context.tracks,
      targetTrackId: context.trackId,
      requestedStartTime: start,
      excludeElementId: element.id,
    });
  }
  return deepFreeze(next as unknown as TimelineElement);
}
