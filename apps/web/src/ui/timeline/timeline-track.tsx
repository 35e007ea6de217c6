// A track row with its element boxes and context menu, and the track's label with mute and visibility toggles and its lane labels.
'use client';

import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { memo, useMemo, useRef } from 'react';
import { AudioLines, Eye, EyeOff, Image as ImageIcon, Sparkles, Type, Video, Volume2, VolumeX } from 'lucide-react';
import { useEditor } from '@/editor/core/use-editor';
import { ContextMenuContent, ContextMenuItem } from '@/ui/kit/context-menu';
import { canTrackBeHidden, trackHasAudio, type MediaAsset, type TimelineElement, type TimelineTrack, type TrackType } from '@/model/timeline/types';
import { KEYFRAME_LANE_HEIGHT_PX, getTrackHeight } from '@/model/timeline/view/geometry';
import type { ExpandedRow } from '@/model/timeline/view/keyframe-lanes';
import { COMPACT_LAYER_PPS, CompactBars, TimelineElementBox, type ElementDragPlacement } from './timeline-element';
import { useScaledLayer } from './zoom-placement';

const TRACK_ICONS: Record<TrackType, typeof Video> = { video: Video, audio: AudioLines, text: Type, graphic: ImageIcon, effect: Sparkles };

/** Whether an element meets a time range (ticks). */
export const isInTimeRange = (element: Pick<TimelineElement, 'startTime' | 'duration'>, [from, to]: readonly [number, number]): boolean =>
  element.startTime <= to && element.startTime + element.duration >= from;

export const TrackLabel = memo(function TrackLabel({ track, lanes }: { track: TimelineTrack; lanes: ReadonlyArray<ExpandedRow> }) {
  const editor = useEditor();
  const Icon = TRACK_ICONS[track.type];
  const toggle = 'size-5 inline-flex items-center justify-center rounded text-neutral-400 hover:bg-neutral-800';
  return (
    <div data-track-label={track.id}>
      <div className="flex items-center justify-end gap-1 pr-2" style={{ height: getTrackHeight(track.type) }}>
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
        <Icon className="size-3.5 text-neutral-400" aria-hidden />
      </div>
      {lanes.map((lane) => (
        <div key={lane.propertyPath} className="truncate pr-2 text-right text-[10px] text-neutral-400" style={{ height: KEYFRAME_LANE_HEIGHT_PX, lineHeight: `${KEYFRAME_LANE_HEIGHT_PX}px` }}>
          {lane.label}
        </div>
      ))}
    </div>
  );
});

export interface RowDrag {
  readonly placements: ReadonlyMap<string, ElementDragPlacement>;
}

export const TrackRow = memo(function TrackRow(props: {
  track: TimelineTrack;
  isMain: boolean;
  top: number;
  height: number;
  selectedIds: ReadonlySet<string>;
  expandedIds: ReadonlySet<string>;
  assets: ReadonlyMap<string, MediaAsset>;
  /** Only elements meeting this time range (ticks) are drawn. */
  visible: readonly [number, number];
  drag: RowDrag | null;
  dropOntoId: string | null;
  /** Elements shorter than this (ticks) are drawn as plain bars. */
  compactBelow: number;
}) {
  const { track, top, height, selectedIds, expandedIds, assets, visible, drag, dropOntoId, compactBelow } = props;
  const elements = track.elements as ReadonlyArray<TimelineElement>;
  const hasSelected = elements.some((e) => selectedIds.has(e.id));
  const isCompact = (e: TimelineElement) => e.duration < compactBelow && !selectedIds.has(e.id) && !expandedIds.has(e.id) && !drag?.placements.has(e.id);
  // The compact set keeps its identity while it does not change, so zoom steps leave the bars alone.
  const compactIds = elements.filter((e) => isCompact(e) && isInTimeRange(e, visible)).map((e) => e.id).join(',');
  const compact = useMemo(() => {
    const ids = new Set(compactIds.split(','));
    return elements.filter((e) => ids.has(e.id));
  }, [elements, compactIds]);
  // The layer has a fixed size at zoom 1 and contains its own layout, so resizing the row leaves the bars alone.
  const compactWidth = useMemo(() => Math.max(1, ...compact.map((e) => ((e.startTime + e.duration) / TICKS_PER_SECOND) * COMPACT_LAYER_PPS)), [compact]);
  const compactLayer = useRef<HTMLDivElement>(null);
  useScaledLayer(compactLayer, COMPACT_LAYER_PPS);
  return (
        <div
          className={`absolute left-0 right-0 ${elements.length === 0 ? 'rounded border border-dashed border-neutral-700' : ''} ${hasSelected ? 'bg-accent/50' : ''}`}
          style={{ top, height, zIndex: drag ? 2 : undefined }}
          data-track-row={track.id}
          data-track-type={track.type}
        >
          <button type="button" tabIndex={-1} className="absolute inset-0 cursor-default" aria-label={`Select ${track.name} track`} />
          <div
            ref={compactLayer}
            className="absolute left-0 top-0 origin-left"
            style={{ width: compactWidth, height: getTrackHeight(track.type), contain: 'strict' }}
            data-compact-layer
          >
            <CompactBars elements={compact} trackId={track.id} trackType={track.type} hiddenTrack={canTrackBeHidden(track) && track.hidden} />
          </div>
          {elements.map((element) => {
            const placement = drag?.placements.get(element.id) ?? null;
            if (!placement && (!isInTimeRange(element, visible) || isCompact(element))) return null;
            return (
              <TimelineElementBox
                key={element.id}
                element={element}
                trackId={track.id}
                trackType={track.type}
                height={height}
                selected={selectedIds.has(element.id)}
                expanded={expandedIds.has(element.id)}
                asset={'mediaId' in element ? assets.get(element.mediaId) : undefined}
                drag={placement}
                dropOnto={dropOntoId === element.id}
              />
            );
          })}
        </div>
  );
});

/** The menu of a right-clicked row: paste, mute, visibility and delete (the main track stays). */
export function TrackContextMenu({ track, isMain }: { track: TimelineTrack; isMain: boolean }) {
  const editor = useEditor();
  return (
    <ContextMenuContent data-track-menu>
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
  );
}
