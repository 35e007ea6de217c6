// What an element box shows inside its body, by element kind: text, effect, sticker, graphic, tiled thumbnails, or the waveform header.
'use client';

import { useMemo } from 'react';
import { Sparkles, Wand2 } from 'lucide-react';
import { useEditor } from '@/editor/core/use-editor';
import { buildGraphicPreviewUrl } from '@/model/graphics/preview';
import { registerDefaultGraphics } from '@/model/graphics/registry';
import { usePropertiesStore } from '@/ui/panels/properties/store';
import { resolveStickerId } from '@/model/stickers/service';
import type { MediaAsset, TimelineElement } from '@/model/timeline/types';

export const THUMBNAIL_ASPECT = 16 / 9;
// The label takes the colour the element body sets for its track's colour (TRACK_LABEL_COLORS).
const label = 'truncate px-1.5 text-[11px]';

function thumbnailOf(element: TimelineElement, asset: MediaAsset | undefined): string | undefined {
  if (!asset) return undefined;
  if (element.type === 'video') return asset.thumbnailUrl;
  if (element.type === 'image') return asset.thumbnailUrl ?? asset.url;
  return undefined;
}

function stickerUrl(stickerId: string): string | null {
  try {
    return resolveStickerId({ stickerId });
  } catch {
    return null;
  }
}

function graphicUrl(definitionId: string, params: TimelineElement['params']): string | null {
  try {
    registerDefaultGraphics();
    return buildGraphicPreviewUrl({ definitionId, params, size: 40 });
  } catch {
    return null;
  }
}

/** The effects button of a clip header: selects the clip alone and opens its effects tab. */
function EffectsButton({ element, trackId }: { element: TimelineElement; trackId: string }) {
  const editor = useEditor();
  return (
    <button
      type="button"
      aria-label="效果"
      className="pointer-events-auto inline-flex size-4 shrink-0 items-center justify-center rounded bg-black/60 text-white"
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => {
        e.stopPropagation();
        editor.selection.setSelectedElements({ elements: [{ trackId, elementId: element.id }] });
        usePropertiesStore.getState().setActiveTab(element.type, 'effects');
      }}
    >
      <Sparkles className="size-3" />
    </button>
  );
}

export function ElementContent({ element, trackId, trackHeight, asset }: { element: TimelineElement; trackId: string; trackHeight: number; asset: MediaAsset | undefined }) {
  const title = asset?.name ?? element.name;
  const sticker = element.type === 'sticker' ? element.stickerId : null;
  const stickerSrc = useMemo(() => (sticker ? stickerUrl(sticker) : null), [sticker]);
  const graphicSrc = useMemo(() => (element.type === 'graphic' ? graphicUrl(element.definitionId, element.params) : null), [element]);

  if (element.type === 'text') {
    const text = element.params.content;
    return <span className={`${label} leading-[25px]`}>{typeof text === 'string' ? text : element.name}</span>;
  }
  if (element.type === 'effect') {
    return (
      <span className={`${label} flex items-center gap-1 leading-[25px]`}>
        <Wand2 className="size-3 shrink-0" aria-hidden />
        {element.name}
      </span>
    );
  }
  if (element.type === 'sticker' || element.type === 'graphic') {
    const src = element.type === 'sticker' ? stickerSrc : graphicSrc;
    return (
      <span className={`${label} flex h-full items-center gap-1`}>
        {src ? <img src={src} alt="" className="size-5 shrink-0 object-contain" draggable={false} data-element-preview /> : null}
        {element.name}
      </span>
    );
  }
  if (element.type === 'audio') {
    return <div className={`${label} relative z-[1] h-5 leading-5`}>{title}</div>;
  }
  const thumb = thumbnailOf(element, asset);
  if (!thumb) return <span className={`${label} leading-5`}>{element.name}</span>;
  const tileWidth = trackHeight * THUMBNAIL_ASPECT;
  const hasEffects = 'effects' in element && (element.effects?.length ?? 0) > 0;
  return (
    <>
      <div
        className="absolute inset-0 bg-muted"
        style={{ backgroundImage: `url("${thumb}")`, backgroundRepeat: 'repeat-x', backgroundSize: `${tileWidth}px ${trackHeight}px`, backgroundPosition: 'left top' }}
        data-thumbnail-tiles
      />
      <div className="relative flex h-5 items-center gap-1 bg-black/60 px-1">
        {hasEffects ? <EffectsButton element={element} trackId={trackId} /> : null}
        <span className="truncate text-[11px] leading-5 text-white">{title}</span>
      </div>
    </>
  );
}
