'use client';

/** What the panels' fields mean for one element, as intents of a preview session, and a one-off change written at once. */
import type { PreviewIntent } from '@/editor/core/preview-session';
import type { ElementRef, TimelineElement } from '@/model/timeline/types';
import { useControlSession } from '@/ui/kit/control-session';

/**
 * A change of one element, made of the element as committed when it is shown or written (so a
 * write meanwhile is kept under it); null changes nothing. An element no longer there is skipped.
 */
export function elementIntent<E extends TimelineElement = TimelineElement>(ref: ElementRef, change: (element: E) => Partial<E> | null): PreviewIntent {
  return { elements: [{ trackId: ref.trackId, elementId: ref.elementId, patch: (element) => change(element as E) as Partial<Record<string, unknown>> | null }] };
}

/** Writes an intent at once as one step of the person's (a switch flipped, a choice made, a reset). */
export function useIntentStep(): (intent: PreviewIntent | null) => void {
  const session = useControlSession();
  return (intent) => session.write(intent);
}
