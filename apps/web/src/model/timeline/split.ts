// Cutting an element at a timeline time: the two parts' source spans always add up to the whole.
import { splitAnimationsAtTime } from '@/model/animation/edit';
import { getSourceSpanAtClipTime } from '@/model/retime/retime';
import { deepFreeze } from '@/base/utils/freeze';
import { generateUUID } from '@/base/utils/uuid';
import { roundMediaTime, type MediaTime } from '@/base/wasm/media-time';
import type { TimelineElement } from './types';

/**
 * The element's two parts at `splitTime`, or null when that time is not strictly inside it. The
 * source split point is rounded once and the right part's span derived from it; keyframes split at
 * the cut (one exactly there goes to both sides). The left part keeps the id, the right gets `rightId`;
 * with `names`, the parts take those names.
 */
function cut(
  element: TimelineElement,
  splitTime: MediaTime,
  rightId: string,
  names?: { readonly left: string; readonly right: string },
): { left: TimelineElement; right: TimelineElement } | null {
  if (splitTime <= element.startTime || splitTime >= element.startTime + element.duration) return null;
  const r = splitTime - element.startTime;
  const retime = 'retime' in element ? element.retime : undefined;
  const leftSpan = roundMediaTime({ time: getSourceSpanAtClipTime(r, retime) });
  const totalSpan = roundMediaTime({ time: getSourceSpanAtClipTime(element.duration, retime) });
  const rightSpan = totalSpan - leftSpan;
  const { leftAnimations, rightAnimations } = splitAnimationsAtTime(element.animations, r);
  const { animations: _old, ...rest } = element;
  const left = deepFreeze({
    ...rest,
    ...(names ? { name: names.left } : {}),
    duration: r,
    trimEnd: element.trimEnd + rightSpan,
    ...(leftAnimations ? { animations: leftAnimations } : {}),
  } as TimelineElement);
  const right = deepFreeze({
    ...rest,
    ...(names ? { name: names.right } : {}),
    id: rightId,
    startTime: splitTime,
    duration: element.duration - r,
    trimStart: element.trimStart + leftSpan,
    ...(rightAnimations ? { animations: rightAnimations } : {}),
  } as TimelineElement);
  return { left, right };
}

/** A split: the left part keeps the id, the right part gets a new one; both are renamed. */
export function splitElement(
  element: TimelineElement,
  splitTime: MediaTime,
): { left: TimelineElement; right: TimelineElement } | null {
  return cut(element, splitTime, generateUUID(), { left: `${element.name} (left)`, right: `${element.name} (right)` });
}

/** The element ending at `end` instead, as the left part of a split there (unchanged when `end` is not inside it). */
export function cutElementEnd(element: TimelineElement, end: MediaTime): TimelineElement {
  return cut(element, end, element.id)?.left ?? element;
}

/** The element starting at `start` instead, as the right part of a split there, keeping its id. */
export function cutElementStart(element: TimelineElement, start: MediaTime): TimelineElement {
  return cut(element, start, element.id)?.right ?? element;
}
