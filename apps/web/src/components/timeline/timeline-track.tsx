// A track row with its element boxes and context menu, and the track's label with mute and visibility toggles.
'use client';

import { memo } from 'react';
import { AudioLines, Eye, EyeOff, Image as ImageIcon, Sparkles, Type, Video, Volume2, VolumeX } from 'lucide-react';
import { useEditor } from '@/core/use-editor';
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuTrigger } from '@/components/ui/context-menu';
import { canTrackBeHidden, trackHasAudio, type MediaAsset, type TimelineElement, type TimelineTrack, type TrackType } from '@/timeline/types';
import { getTrackHeight, timelineTimeToPixels } from '@/timeline/view/geometry';
import { TimelineElementBox } from './timeline-element';

const TRACK_ICONS: Record<TrackType, typeof Video> = { video: Video, audio: AudioLines, text: Type, graphic: ImageIcon, effect: Sparkles };

function isInRange(element: TimelineElement, zoom: number, [from, to]: readonly [number, number]): boolean {
  const left = timelineTimeToPixels(element.startTime, zoom);
  return left <= to && left + timelineTimeToPixels(element.duration, zoom) >= from;
}

export function TrackLabel({ track }: { track: TimelineTrack }) {
  const editor = useEditor();
  const Icon = TRACK_ICONS[track.type];
  const toggle = 'size-5 inline-flex items-center justify-center rounded text-neutral-400 hover:bg-neutral-800';
  return (
    <div className="flex h-full items-center justify-end gap-1 pr-2" data-track-label={track.id}>
      {trackHasAudio(track) ? (
        <button type="button" className={toggle} aria-label={track.muted ? '取消静音' : '静音'} onClick={() => editor.timeline.toggleTrackMute({ trackId: track.id })}>
          {track.muted ? <VolumeX className="size-3.5" /> : <Volume2 className="size-3.5" />}
        </button>
      ) : null}
      {canTrackBeHidden(track) ? (
        <button type="button" className={toggle} aria-label={track.hidden ? '显示轨道' : '隐藏轨道'} onClick={() => editor.timeline.toggleTrackVisibility({ trackId: track.id })}>
          {track.hidden ? <EyeOff className="size-3.5" /> : <Eye className="size-3.5" />}
        </button>
      ) : null}
      <Icon className="size-3.5 text-neutral-500" aria-hidden />
    </div>
  );
}

export const TrackRow = memo(function TrackRow(props: {
  track: TimelineTrack;
  isMain: boolean;
  top: number;
  zoom: number;
  selectedIds: ReadonlySet<string>;
  assets: ReadonlyMap<string, MediaAsset>;
  /** Only elements meeting this pixel range are drawn. */
  visible: readonly [number, number];
  onSelect(trackId: string, elementId: string, additive: boolean): void;
}) {
  const { track, isMain, top, zoom, selectedIds, assets, visible, onSelect } = props;
  const editor = useEditor();
  const height = getTrackHeight(track.type);
  const elements = track.elements as ReadonlyArray<TimelineElement>;
  const hasSelected = elements.some((e) => selectedIds.has(e.id));
  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>
        <div
          className={`absolute left-0 right-0 ${elements.length === 0 ? 'rounded border border-dashed border-neutral-700' : ''} ${hasSelected ? 'bg-accent/50' : ''}`}
          style={{ top, height }}
          data-track-row={track.id}
          data-track-type={track.type}
        >
          <button type="button" tabIndex={-1} className="absolute inset-0 cursor-default" aria-label={`Select ${track.name} track`} onMouseDown={() => editor.selection.clearSelection()} />
          {elements.filter((e) => isInRange(e, zoom, visible)).map((element) => (
            <TimelineElementBox
              key={element.id}
              element={element}
              trackId={track.id}
              trackType={track.type}
              zoom={zoom}
              height={height}
              selected={selectedIds.has(element.id)}
              asset={'mediaId' in element ? assets.get(element.mediaId) : undefined}
              onSelect={onSelect}
            />
          ))}
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent>
        <ContextMenuItem onSelect={() => editor.clipboard.paste({ time: editor.playback.getCurrentTime() })}>Paste elements</ContextMenuItem>
        {trackHasAudio(track) ? (
          <ContextMenuItem onSelect={() => editor.timeline.toggleTrackMute({ trackId: track.id })}>{track.muted ? 'Unmute track' : 'Mute track'}</ContextMenuItem>
        ) : null}
        {canTrackBeHidden(track) ? (
          <ContextMenuItem onSelect={() => editor.timeline.toggleTrackVisibility({ trackId: track.id })}>{track.hidden ? 'Show track' : 'Hide track'}</ContextMenuItem>
        ) : null}
        {isMain ? null : (
          <ContextMenuItem variant="destructive" onSelect={() => editor.timeline.removeTrack({ trackId: track.id })}>
            Delete track
          </ContextMenuItem>
        )}
      </ContextMenuContent>
    </ContextMenu>
  );
});
