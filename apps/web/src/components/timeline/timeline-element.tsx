// One element box inside a track row: body colour, content by kind, thumbnails and the selection ring.
'use client';

import { memo } from 'react';
import type { MediaAsset, TimelineElement, TrackType } from '@/timeline/types';
import { getTrackHeight, TRACK_BODY_COLORS, timelineTimeToPixels, timelineTimeToSnappedPixels } from '@/timeline/view/geometry';
import { WaveformCanvas } from './waveform-canvas';

export const THUMBNAIL_ASPECT = 16 / 9;

function thumbnailOf(element: TimelineElement, asset: MediaAsset | undefined): string | undefined {
  if (!asset) return undefined;
  if (element.type === 'video') return asset.thumbnailUrl;
  if (element.type === 'image') return asset.thumbnailUrl ?? asset.url;
  return undefined;
}

export const TimelineElementBox = memo(function TimelineElementBox(props: {
  element: TimelineElement;
  trackId: string;
  trackType: TrackType;
  zoom: number;
  height: number;
  selected: boolean;
  asset: MediaAsset | undefined;
  onSelect(trackId: string, elementId: string, additive: boolean): void;
}) {
  const { element, trackId, trackType, zoom, height, selected, asset, onSelect } = props;
  const left = timelineTimeToSnappedPixels(element.startTime, zoom);
  const width = timelineTimeToPixels(element.duration, zoom);
  const trackHeight = getTrackHeight(trackType);
  const hidden = 'hidden' in element && element.hidden === true;
  const thumb = thumbnailOf(element, asset);
  const title = asset?.name ?? element.name;
  let content: React.ReactNode;
  if (element.type === 'text') {
    const text = (element as { content?: unknown }).content;
    content = <span className="truncate px-1.5 text-[11px] leading-[25px] text-white">{typeof text === 'string' ? text : element.name}</span>;
  } else if (element.type === 'effect') {
    content = <span className="truncate px-1.5 text-[11px] leading-[25px] text-white">✦ {element.name}</span>;
  } else if (element.type === 'audio') {
    content = (
      <>
        <div className="relative z-[1] h-5 truncate px-1.5 text-[11px] leading-5 text-white">{title}</div>
        <WaveformCanvas element={element} asset={asset} zoom={zoom} />
      </>
    );
  } else if (thumb) {
    const tileWidth = trackHeight * THUMBNAIL_ASPECT;
    content = (
      <>
        <div
          className="absolute inset-0 bg-muted"
          style={{ backgroundImage: `url("${thumb}")`, backgroundRepeat: 'repeat-x', backgroundSize: `${tileWidth}px ${trackHeight}px`, backgroundPosition: 'left top' }}
          data-thumbnail-tiles
        />
        <div className="relative h-5 truncate bg-gradient-to-b from-black/70 to-transparent px-1.5 text-[11px] leading-5 text-white">{title}</div>
      </>
    );
  } else {
    content = <span className="truncate px-1.5 text-[11px] leading-5 text-white">{element.name}</span>;
  }
  return (
    <div
      className="absolute top-0"
      style={{ left, width, height }}
      data-timeline-element={element.id}
      data-element-type={element.type}
      data-selected={selected || undefined}
      onMouseDown={(e) => {
        if (e.button !== 0) return;
        e.stopPropagation();
        onSelect(trackId, element.id, e.shiftKey || e.metaKey || e.ctrlKey);
      }}
    >
      <div
        className={`absolute inset-y-0 overflow-hidden rounded-[4px] ${selected ? 'ring-[1.5px] ring-primary' : ''}`}
        style={{ left: 1.5, right: 1.5, opacity: hidden ? 0.5 : 1 }}
      >
        <div className="relative flex flex-col overflow-hidden" style={{ height: trackHeight, background: TRACK_BODY_COLORS[trackType] === 'transparent' ? undefined : TRACK_BODY_COLORS[trackType] }}>
          {content}
        </div>
      </div>
    </div>
  );
});
