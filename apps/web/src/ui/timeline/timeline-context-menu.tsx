// One context menu for the whole rows area: a right click on an element opens the element's menu, on a row the track's.
'use client';

import { useState, type ReactElement } from 'react';
import { ContextMenu, ContextMenuTrigger } from '@/ui/kit/context-menu';
import { useEditor } from '@/editor/core/use-editor';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import { assetHasAudio } from '@/model/timeline/audio-separation/rules';
import type { TimelineElement } from '@/model/timeline/types';
import { ElementContextMenu } from './element-context-menu';
import { TrackContextMenu } from './timeline-track';

type MenuTarget = { kind: 'element'; trackId: string; elementId: string } | { kind: 'track'; trackId: string } | null;

/** What a right click at a DOM node targets: the element box or the row around it, or nothing. */
export function menuTargetOf(node: EventTarget | null): MenuTarget {
  if (!(node instanceof Element)) return null;
  const box = node.closest<HTMLElement>('[data-timeline-element]');
  const row = node.closest<HTMLElement>('[data-track-row]');
  if (!row?.dataset.trackRow) return null;
  if (box?.dataset.timelineElement) return { kind: 'element', trackId: row.dataset.trackRow, elementId: box.dataset.timelineElement };
  return { kind: 'track', trackId: row.dataset.trackRow };
}

/** Wraps the rows' scrolling area (its one child); elements and rows carry no menu of their own, so they mount cheaply. */
export function TimelineContextMenu({ children }: { children: ReactElement }) {
  const editor = useEditor();
  const [target, setTarget] = useState<MenuTarget>(null);
  const tracks = editor.timeline.getPreviewTracks();
  const rows = tracks ? getTracksInDisplayOrder(tracks) : [];
  const track = target ? rows.find((t) => t.id === target.trackId) : undefined;
  const element = target?.kind === 'element' ? (track?.elements as ReadonlyArray<TimelineElement> | undefined)?.find((e) => e.id === target.elementId) : undefined;
  const asset = element && 'mediaId' in element ? editor.media.getAssets().find((a) => a.id === element.mediaId) : undefined;
  // A video whose media is missing has no sound to mute or separate.
  const hasMediaAudio = !!element && (element.type === 'audio' || (element.type === 'video' && assetHasAudio(asset)));
  return (
    <ContextMenu onOpenChange={(open) => !open && setTarget(null)}>
      <ContextMenuTrigger
        asChild
        onContextMenuCapture={(e) => {
          const next = menuTargetOf(e.target);
          // Nothing under the pointer (the empty area below the rows): no menu at all.
          if (!next) e.preventDefault();
          setTarget(next);
        }}
      >
        {children}
      </ContextMenuTrigger>
      {element && track ? <ElementContextMenu element={element} trackId={track.id} hasMediaAudio={hasMediaAudio} /> : null}
      {!element && track ? <TrackContextMenu track={track} isMain={tracks?.main.id === track.id} /> : null}
    </ContextMenu>
  );
}
