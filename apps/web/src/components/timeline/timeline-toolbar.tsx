// The timeline toolbar: editing buttons, bookmark, snapping and ripple toggles, and the zoom controls.
'use client';

import type { ReactNode } from 'react';
import { ArrowLeftToLine, ArrowRightToLine, Bookmark, Copy, Link, Magnet, Minus, Plus, Scissors, Snowflake, Trash2, WrapText } from 'lucide-react';
import { useEditor } from '@/core/use-editor';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui/tooltip';
import { useTimelineStore } from '@/stores/timeline-store';
import type { RetainSide } from '@/commands/timeline/element-commands';
import type { ElementRef } from '@/timeline/types';
import { getTracksInDisplayOrder } from '@/timeline/queries';

/** Tooltip text with the action's shortcut keys, if any: "分割片段 (s)". */
export function withShortcut(label: string, keys: ReadonlyArray<string>): string {
  return keys.length ? `${label} (${keys.join(' or ')})` : label;
}

function ToolButton(props: { label: string; onClick?: () => void; disabled?: boolean; active?: boolean; children: ReactNode }) {
  const { label, onClick, disabled, active, children } = props;
  return (
    <Tooltip delayDuration={200}>
      <TooltipTrigger asChild>
        <span className="inline-flex">
          <button
            type="button"
            aria-label={label}
            aria-pressed={active === undefined ? undefined : active}
            disabled={disabled}
            onClick={onClick}
            className={`inline-flex size-7 items-center justify-center rounded-md text-neutral-300 hover:bg-neutral-800 disabled:cursor-not-allowed disabled:opacity-50 ${active ? 'bg-neutral-800 text-primary' : ''}`}
          >
            {children}
          </button>
        </span>
      </TooltipTrigger>
      <TooltipContent>{label}</TooltipContent>
    </Tooltip>
  );
}

export function TimelineToolbar(props: { slider: number; onSlider(value: number): void; onZoomIn(): void; onZoomOut(): void }) {
  const editor = useEditor();
  const selected = useEditor((e) => e.selection.getSelectedElements());
  const playhead = useEditor((e) => e.playback.getCurrentTime());
  const bookmarked = useEditor((e) => (e.scenes.getActiveSceneOrNull() ? e.scenes.isBookmarked({ time: e.playback.getCurrentTime() }) : false));
  const sceneName = useEditor((e) => e.scenes.getActiveSceneOrNull()?.name ?? '无场景');
  const snapping = useTimelineStore((s) => s.snappingEnabled);
  const ripple = useTimelineStore((s) => s.rippleEditingEnabled);
  const toggleSnapping = useTimelineStore((s) => s.toggleSnapping);
  const toggleRipple = useTimelineStore((s) => s.toggleRippleEditing);

  const splitTargets = (): ElementRef[] => {
    if (selected.length) return [...selected];
    const tracks = editor.timeline.getPreviewTracks();
    if (!tracks) return [];
    return getTracksInDisplayOrder(tracks).flatMap((t) =>
      t.elements.filter((el) => el.startTime < playhead && playhead < el.startTime + el.duration).map((el) => ({ trackId: t.id, elementId: el.id })),
    );
  };
  const split = (retainSide: RetainSide) => {
    const elements = splitTargets();
    if (elements.length) editor.timeline.splitElements({ elements, splitTime: playhead, retainSide });
  };
  const single = selected.length === 1 ? editor.timeline.getElementsWithTracks({ elements: selected })[0] : undefined;
  const separated = single?.element.type === 'video' && single.element.isSourceAudioEnabled === false;

  return (
    <div className="flex h-10 shrink-0 items-center gap-1 overflow-x-auto border-b border-neutral-800 px-2 [scrollbar-width:none]" data-timeline-toolbar>
      <ToolButton label={withShortcut('分割片段', ['s'])} onClick={() => split('both')}>
        <Scissors className="size-4" />
      </ToolButton>
      <ToolButton label={withShortcut('左侧分割', ['q'])} onClick={() => split('right')}>
        <ArrowLeftToLine className="size-4" />
      </ToolButton>
      <ToolButton label={withShortcut('右侧分割', ['w'])} onClick={() => split('left')}>
        <ArrowRightToLine className="size-4" />
      </ToolButton>
      <ToolButton
        label={separated ? '恢复音频' : '提取音频'}
        disabled={!single || single.element.type !== 'video'}
        onClick={() => single && editor.timeline.toggleSourceAudioSeparation({ trackId: single.track.id, elementId: single.element.id })}
      >
        <Link className="size-4" />
      </ToolButton>
      <ToolButton label={withShortcut('复制片段', ['ctrl+d'])} disabled={!selected.length} onClick={() => editor.timeline.duplicateElements({ elements: selected })}>
        <Copy className="size-4" />
      </ToolButton>
      <ToolButton label="冻结帧（即将推出）" disabled>
        <Snowflake className="size-4" />
      </ToolButton>
      <ToolButton
        label={withShortcut('删除片段', ['backspace', 'delete'])}
        disabled={!selected.length}
        onClick={() => {
          editor.timeline.deleteElements({ elements: selected });
          editor.selection.clearSelection();
        }}
      >
        <Trash2 className="size-4" />
      </ToolButton>
      <ToolButton label={bookmarked ? '移除书签' : '添加书签'} active={bookmarked} onClick={() => editor.scenes.toggleBookmark({ time: playhead })}>
        <Bookmark className="size-4" />
      </ToolButton>
      <div className="mx-auto truncate px-3 text-xs text-neutral-300" data-scene-name>
        {sceneName}
      </div>
      <ToolButton label={withShortcut('自动吸附', ['n'])} active={snapping} onClick={toggleSnapping}>
        <Magnet className="size-4" />
      </ToolButton>
      <ToolButton label="波纹编辑" active={ripple} onClick={toggleRipple}>
        <WrapText className="size-4" />
      </ToolButton>
      <ToolButton label="缩小" onClick={props.onZoomOut}>
        <Minus className="size-4" />
      </ToolButton>
      <input
        type="range"
        aria-label="时间线缩放"
        min={0}
        max={1}
        step={0.005}
        value={props.slider}
        onChange={(e) => props.onSlider(Number(e.target.value))}
        className="w-24 accent-primary"
        data-zoom-slider
      />
      <ToolButton label="放大" onClick={props.onZoomIn}>
        <Plus className="size-4" />
      </ToolButton>
    </div>
  );
}
