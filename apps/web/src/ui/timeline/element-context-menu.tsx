// The right-click menu of a timeline element: split, copy, duplicate, mute, source audio, visibility, keyframe lanes, media and delete.
'use client';

import { copySelectionEverywhere } from '@/editor/clipboard/system-copy';
import { useEditor } from '@/editor/core/use-editor';
import { ACTION_DEFAULT_SHORTCUTS, isAction } from '@/ui/keybindings/actions';
import { ContextMenuContent, ContextMenuItem, ContextMenuSeparator } from '@/ui/kit/context-menu';
import { useAssetsPanelStore } from '@/ui/panels/assets/store';
import { useTimelineStore } from '@/editor/stores/timeline-store';
import { getElementKeyframes } from '@/model/animation/queries';
import { isElementMuted } from '@/model/timeline/audio-state';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import { isVisualElement, type ElementRef, type TimelineElement } from '@/model/timeline/types';

/** The menu hint of an action: its first default shortcut, first "+" as a space, upper case. */
export function getDisplayShortcut(action: string): string {
  const key = isAction(action) ? ACTION_DEFAULT_SHORTCUTS[action]?.[0] : undefined;
  return key ? key.replace('+', ' ').toUpperCase() : '';
}

/** The delete item's text for this element and the current selection. */
export function deleteItemLabel(element: Pick<TimelineElement, 'id' | 'type'>, selection: ReadonlyArray<ElementRef>): string {
  if (selection.length > 1 && selection.some((r) => r.elementId === element.id)) return `删除 ${selection.length} 个元素`;
  return `删除${element.type === 'text' ? '文字' : '片段'}`;
}

function Item({ action, children, onSelect, disabled, destructive }: { action?: string; children: React.ReactNode; onSelect?(): void; disabled?: boolean; destructive?: boolean }) {
  const hint = action ? getDisplayShortcut(action) : '';
  return (
    <ContextMenuItem variant={destructive ? 'destructive' : 'default'} disabled={disabled} onSelect={onSelect}>
      <span className="flex-1">{children}</span>
      {hint ? <span className="ml-6 text-[10px] text-muted-foreground">{hint}</span> : null}
    </ContextMenuItem>
  );
}

export function ElementContextMenu({ element, trackId, hasMediaAudio }: { element: TimelineElement; trackId: string; hasMediaAudio: boolean }) {
  const editor = useEditor();
  const selection = useEditor((e) => e.selection.getSelectedElements());
  const expanded = useTimelineStore((s) => s.expandedElementIds.has(element.id));
  const toggleExpanded = useTimelineStore((s) => s.toggleElementExpanded);
  const only = selection.length === 1 && selection[0]!.elementId === element.id;
  const refs = selection.length ? selection : [{ trackId, elementId: element.id }];
  const hidden = 'hidden' in element && element.hidden === true;
  const hasKeyframes = getElementKeyframes(element.animations).length > 0;
  const hasMedia = 'mediaId' in element && (element.type !== 'audio' || element.sourceType === 'upload');
  const separated = element.type === 'video' && element.isSourceAudioEnabled === false;
  const canToggleSource = only && element.type === 'video' && (hasMediaAudio || separated);
  const mutable = (element.type === 'video' || element.type === 'audio') && hasMediaAudio;

  const split = () => {
    const time = editor.playback.getCurrentTime();
    const tracks = editor.timeline.getPreviewTracks();
    const under = tracks
      ? getTracksInDisplayOrder(tracks).flatMap((t) => t.elements.filter((e) => e.startTime < time && time < e.startTime + e.duration).map((e) => ({ trackId: t.id, elementId: e.id })))
      : [];
    const targets = selection.length ? selection : under;
    if (targets.length) editor.timeline.splitElements({ elements: targets, splitTime: time, retainSide: 'both' });
  };

  return (
    <ContextMenuContent data-element-menu>
      <Item action="split" onSelect={split}>分割</Item>
      <Item action="copy-selected" onSelect={() => copySelectionEverywhere(editor)}>拷贝</Item>
      {selection.length === 1 ? <Item action="duplicate-selected" onSelect={() => editor.timeline.duplicateElements({ elements: refs })}>复制</Item> : null}
      {mutable ? <Item onSelect={() => editor.timeline.toggleElementsMuted({ elements: refs })}>{isElementMuted({ element }) ? '取消静音' : '静音'}</Item> : null}
      {canToggleSource ? <Item onSelect={() => editor.timeline.toggleSourceAudioSeparation({ trackId, elementId: element.id })}>{separated ? '恢复音频' : '提取音频'}</Item> : null}
      {isVisualElement(element) ? <Item onSelect={() => editor.timeline.toggleElementsVisibility({ elements: refs })}>{hidden ? '显示' : '隐藏'}</Item> : null}
      {hasKeyframes ? <Item onSelect={() => toggleExpanded(element.id)}>{expanded ? '收起关键帧' : '展开关键帧'}</Item> : null}
      {only && hasMedia ? (
        <>
          <Item onSelect={() => useAssetsPanelStore.getState().requestRevealMedia((element as { mediaId: string }).mediaId)}>在素材中显示</Item>
          <Item disabled>替换素材</Item>
        </>
      ) : null}
      <ContextMenuSeparator />
      <Item
        action="delete-selected"
        destructive
        onSelect={() => {
          editor.timeline.deleteElements({ elements: refs });
          editor.selection.clearSelection();
        }}
      >
        {deleteItemLabel(element, selection)}
      </Item>
    </ContextMenuContent>
  );
}
