// Putting a sticker on the timeline at the playhead: shapes become graphic elements, everything else
// a sticker element with its image's natural size.
import type { EditorCore } from '@/editor/core/editor-core';
import { registerDefaultGraphics } from '@/model/graphics/registry';
import type { ParamValue } from '@/model/params/types';
import { buildGraphicElement, buildStickerElement } from '@/model/timeline/builders';
import { resolveStickerIntrinsicSize, type ImageSizeLoader } from '../../model/stickers/service';
import { useStickersStore } from '../../model/stickers/store';
import type { StickerItem } from '../../model/stickers/types';

export const ADD_STICKER_FAILED = '添加贴纸到时间轴失败';

/** The drag payload of a sticker item (dropping is the timeline's). */
export function stickerDragData(item: StickerItem): Record<string, unknown> {
  if (item.provider === 'shapes') {
    return { id: item.id, type: 'graphic', name: item.name, definitionId: item.metadata.definitionId, params: item.metadata.params ?? {} };
  }
  return { id: item.id, type: 'sticker', name: item.name, stickerId: item.id };
}

export async function addStickerToTimeline(
  editor: EditorCore,
  item: StickerItem,
  { loadImage }: { loadImage?: ImageSizeLoader } = {},
): Promise<boolean> {
  try {
    const startTime = editor.playback.getCurrentTime();
    let element;
    if (item.provider === 'shapes') {
      registerDefaultGraphics();
      element = buildGraphicElement({
        definitionId: String(item.metadata.definitionId),
        name: item.name,
        startTime,
        params: (item.metadata.params ?? {}) as Record<string, ParamValue>,
      });
    } else {
      const size = await resolveStickerIntrinsicSize({ stickerId: item.id, loadImage });
      element = buildStickerElement({ stickerId: item.id, name: item.name, startTime, intrinsicWidth: size.width, intrinsicHeight: size.height });
    }
    editor.timeline.insertElement({ element, placement: { mode: 'auto' } });
    useStickersStore.getState().addToRecentStickers({ stickerId: item.id });
    return true;
  } catch (error) {
    console.error('Failed to add sticker:', error);
    editor.services.toast.error(ADD_STICKER_FAILED);
    return false;
  }
}
