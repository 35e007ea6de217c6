import { getComponentChannels, isScalarChannel, roundTicks } from '@/model/animation/channels';
import { getKeyframeById } from '@/model/animation/queries';
import type { ScalarAnimationKey } from '@/model/animation/types';
import { findElementInSceneTracks, findTrackInSceneTracks } from '@/model/timeline/queries';
import type { CreateTimelineElement, TimelineElement, TimelineTrack } from '@/model/timeline/types';
import { PasteCommand, PasteKeyframesCommand } from './paste-commands';
import type {
  ClipboardEntry,
  ClipboardHandler,
  CopyContext,
  ElementClipboardItem,
  KeyframeClipboardCurvePatch,
  KeyframeClipboardItem,
} from './types';

type ElementsEntry = Extract<ClipboardEntry, { type: 'elements' }>;
type KeyframesEntry = Extract<ClipboardEntry, { type: 'keyframes' }>;

const activeTracks = (context: CopyContext) => context.editor.scenes.getActiveSceneOrNull()?.tracks ?? null;

export const keyframesClipboardHandler: ClipboardHandler<KeyframesEntry> = {
  canCopy: (context) => context.selectedKeyframes.length > 0,
  copy: (context) => {
    const [first] = context.selectedKeyframes;
    if (context.selectedKeyframes.some((k) => k.trackId !== first.trackId || k.elementId !== first.elementId)) return null;
    const tracks = activeTracks(context);
    const element = tracks && findElementInSceneTracks({ tracks, trackId: first.trackId, elementId: first.elementId });
    if (!element) return null;
    const found: Array<Omit<KeyframeClipboardItem, 'timeOffset'> & { time: number }> = [];
    for (const ref of context.selectedKeyframes) {
      const keyframe = getKeyframeById(element.animations, ref.propertyPath, ref.keyframeId);
      if (!keyframe) continue;
      const curvePatches: KeyframeClipboardCurvePatch[] = [];
      for (const [componentKey, channel] of getComponentChannels(element.animations?.[ref.propertyPath])) {
        if (!isScalarChannel(channel)) continue;
        const key = channel.keys.find((k) => k.id === ref.keyframeId) as ScalarAnimationKey | undefined;
        if (!key) continue;
        curvePatches.push({
          componentKey,
          patch: {
            leftHandle: key.leftHandle ?? null,
            rightHandle: key.rightHandle ?? null,
            ...(key.segmentToNext !== undefined ? { segmentToNext: key.segmentToNext } : {}),
            ...(key.tangentMode !== undefined ? { tangentMode: key.tangentMode } : {}),
          },
        });
      }
      found.push({ propertyPath: ref.propertyPath, time: keyframe.time, value: keyframe.value, interpolation: keyframe.interpolation, curvePatches });
    }
    if (found.length === 0) return null;
    const earliest = roundTicks(Math.min(...found.map((k) => k.time)));
    const items = found
      .map(({ time, ...rest }): KeyframeClipboardItem => ({ ...rest, timeOffset: time - earliest }))
      .sort((a, b) => a.timeOffset - b.timeOffset || (a.propertyPath < b.propertyPath ? -1 : a.propertyPath > b.propertyPath ? 1 : 0));
    return { type: 'keyframes', sourceElement: { trackId: first.trackId, elementId: first.elementId }, items };
  },
  paste: ({ entry, context }) => {
    const target = context.selectedElements[0];
    if (!target || entry.items.length === 0) return null;
    return new PasteKeyframesCommand({ trackId: target.trackId, elementId: target.elementId, time: context.time, clipboardItems: entry.items });
  },
};

export const elementsClipboardHandler: ClipboardHandler<ElementsEntry> = {
  canCopy: (context) => context.selectedElements.length > 0,
  copy: (context) => {
    const tracks = activeTracks(context);
    if (!tracks) return null;
    const items: ElementClipboardItem[] = [];
    // Each track's elements by id, made once per track: a selection of thousands is read in one pass.
    const byId = new Map<string, Map<string, TimelineElement>>();
    const elementsOf = (track: TimelineTrack) => {
      let elements = byId.get(track.id);
      if (!elements) {
        elements = new Map();
        for (const e of track.elements as ReadonlyArray<TimelineElement>) if (!elements.has(e.id)) elements.set(e.id, e);
        byId.set(track.id, elements);
      }
      return elements;
    };
    for (const ref of context.selectedElements) {
      const track = findTrackInSceneTracks({ tracks, trackId: ref.trackId });
      const element = track && elementsOf(track).get(ref.elementId);
      if (!track || !element) continue;
      const { id: _id, ...rest } = element;
      items.push({ trackId: track.id, trackType: track.type, element: rest as CreateTimelineElement });
    }
    return items.length > 0 ? { type: 'elements', items } : null;
  },
  paste: ({ entry, context }) => (entry.items.length === 0 ? null : new PasteCommand({ time: context.time, clipboardItems: entry.items })),
};

/** Handlers asked for a copy, most specific first. */
export const COPY_HANDLER_ORDER: ReadonlyArray<ClipboardHandler<ClipboardEntry>> = [
  keyframesClipboardHandler as ClipboardHandler<ClipboardEntry>,
  elementsClipboardHandler as ClipboardHandler<ClipboardEntry>,
];

export function copyClipboardEntry(context: CopyContext): ClipboardEntry | null {
  const handler = COPY_HANDLER_ORDER.find((h) => h.canCopy(context));
  return handler ? handler.copy(context) : null;
}
