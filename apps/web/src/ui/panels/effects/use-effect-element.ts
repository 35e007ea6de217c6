'use client';
/** The edited element as previewed, with the playhead's local time, for the effect tabs. */
import { getElementLocalTime } from '@/model/animation/evaluate';
import { useEditor } from '@/editor/core/use-editor';
import { findElementInSceneTracks } from '@/model/timeline/queries';
import type { TimelineElement } from '@/model/timeline/types';

export function useEffectElement({ trackId, elementId }: { trackId: string; elementId: string }) {
  const element = useEditor((editor) => {
    const tracks = editor.timeline.getPreviewTracks();
    return tracks ? ((findElementInSceneTracks({ tracks, trackId, elementId }) as TimelineElement | undefined) ?? null) : null;
  });
  const playhead = useEditor((editor) => editor.playback.getCurrentTime());
  if (!element) return { element: null, localTime: 0, isPlayheadWithinElement: false };
  return {
    element,
    localTime: getElementLocalTime(playhead, element.startTime, element.duration),
    isPlayheadWithinElement: playhead >= element.startTime && playhead <= element.startTime + element.duration,
  };
}
