// The timeline toolbar: editing buttons, bookmark, the scene selector, snapping and ripple toggles (each invoking its action), and the zoom controls.
'use client';

import { memo, useEffect, useState, type ReactNode } from 'react';
import { ArrowLeftToLine, ArrowRightToLine, Bookmark, Copy, Link, Magnet, Minus, Plus, Scissors, Snowflake, Trash2, WrapText } from 'lucide-react';
import { useEditor } from '@/editor/core/use-editor';
import { GraphEditorButton } from '@/ui/shell/graph-editor/graph-editor-button';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/ui/kit/tooltip';
import { useTimelineStore } from '@/editor/stores/timeline-store';
import type { TAction } from '@/ui/keybindings/actions';
import { useShortcutKeys } from '@/ui/keybindings/help';
import { invokeAction } from '@/ui/keybindings/registry';
import { canToggleSourceAudio } from '@/model/timeline/audio-separation/rules';
import { SceneSelector } from './scene-selector';

/** Tooltip text with the action's shortcut keys, if any: "分割片段 (s)". */
export function withShortcut(label: string, keys: ReadonlyArray<string>): string {
  return keys.length ? `${label} (${keys.join(' or ')})` : label;
}

const ToolButton = memo(function ToolButton(props: { label: string; tooltip?: string; onClick?: () => void; disabled?: boolean; active?: boolean; children: ReactNode }) {
  const { label, tooltip = label, onClick, disabled, active, children } = props;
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
      <TooltipContent>{tooltip}</TooltipContent>
    </Tooltip>
  );
});

// Built once, so that the zoom buttons (whose other props are stable) skip the render of each zoom step.
const ZOOM_OUT_ICON = <Minus className="size-4" />;
const ZOOM_IN_ICON = <Plus className="size-4" />;

/** A button that invokes an action; its tooltip shows the keys currently bound to that action. */
function ActionButton(props: { action: TAction; label: string; disabled?: boolean; active?: boolean; children: ReactNode }) {
  const { action, ...rest } = props;
  const keys = useShortcutKeys(action);
  return <ToolButton {...rest} tooltip={withShortcut(props.label, keys)} onClick={() => invokeAction(action, undefined, 'mouseclick')} />;
}

interface ZoomControlProps {
  /** The slider position (0..1) of the current zoom, read on every zoom change. */
  readSlider(): number;
  subscribe(listener: () => void): () => void;
  onSlider(value: number): void;
  onZoomIn(): void;
  onZoomOut(): void;
  /** Passed so that a new minimum (a longer timeline) moves the slider. */
  minZoom: number;
}

/** Zoom out, the zoom slider and zoom in: the only part of the toolbar that changes with the zoom. */
const ZoomControls = memo(function ZoomControls(props: ZoomControlProps) {
  // A plain state update (not a synchronous store read) lets React render the zoom step with the panel's own update.
  const [slider, setSlider] = useState(props.readSlider);
  const { subscribe, readSlider, minZoom } = props;
  useEffect(() => subscribe(() => setSlider(readSlider())), [subscribe, readSlider]);
  useEffect(() => setSlider(readSlider()), [readSlider, minZoom]);
  return (
    <>
      <ToolButton label="缩小" onClick={props.onZoomOut}>
        {ZOOM_OUT_ICON}
      </ToolButton>
      <input
        type="range"
        aria-label="时间线缩放"
        min={0}
        max={1}
        step={0.005}
        value={slider}
        onChange={(e) => props.onSlider(Number(e.target.value))}
        className="w-24 accent-primary"
        data-zoom-slider
      />
      <ToolButton label="放大" onClick={props.onZoomIn}>
        {ZOOM_IN_ICON}
      </ToolButton>
    </>
  );
});

export const TimelineToolbar = memo(function TimelineToolbar(props: ZoomControlProps) {
  const selected = useEditor((e) => e.selection.getSelectedElements());
  const bookmarked = useEditor((e) => (e.scenes.getActiveSceneOrNull() ? e.scenes.isBookmarked({ time: e.playback.getCurrentTime() }) : false));
  const assets = useEditor((e) => e.media.getAssets());
  const snapping = useTimelineStore((s) => s.snappingEnabled);
  const ripple = useTimelineStore((s) => s.rippleEditingEnabled);
  // the selected element itself, so that its label follows a toggle of its source audio
  const single = useEditor((e) => {
    const refs = e.selection.getSelectedElements();
    return refs.length === 1 ? e.timeline.getElementsWithTracks({ elements: refs })[0]?.element : undefined;
  });
  const singleAsset = single && 'mediaId' in single ? assets.find((a) => a.id === single.mediaId) : undefined;
  const separated = single?.type === 'video' && single.isSourceAudioEnabled === false;

  return (
    <div className="flex h-10 shrink-0 items-center gap-1 overflow-x-auto border-b border-neutral-800 px-2 [scrollbar-width:none]" data-timeline-toolbar>
      <ActionButton action="split" label="分割片段">
        <Scissors className="size-4" />
      </ActionButton>
      <ActionButton action="split-left" label="左侧分割">
        <ArrowLeftToLine className="size-4" />
      </ActionButton>
      <ActionButton action="split-right" label="右侧分割">
        <ArrowRightToLine className="size-4" />
      </ActionButton>
      <ActionButton action="toggle-source-audio" label={separated ? '恢复音频' : '提取音频'} disabled={!single || !canToggleSourceAudio(single, singleAsset)}>
        <Link className="size-4" />
      </ActionButton>
      <ActionButton action="duplicate-selected" label="复制片段" disabled={!selected.length}>
        <Copy className="size-4" />
      </ActionButton>
      <ToolButton label="冻结帧（即将推出）" disabled>
        <Snowflake className="size-4" />
      </ToolButton>
      <ActionButton action="delete-selected" label="删除片段" disabled={!selected.length}>
        <Trash2 className="size-4" />
      </ActionButton>
      <ActionButton action="toggle-bookmark" label={bookmarked ? '移除书签' : '添加书签'} active={bookmarked}>
        <Bookmark className="size-4" />
      </ActionButton>
      <GraphEditorButton />
      <SceneSelector />
      <ActionButton action="toggle-snapping" label="自动吸附" active={snapping}>
        <Magnet className="size-4" />
      </ActionButton>
      <ActionButton action="toggle-ripple-editing" label="波纹编辑" active={ripple}>
        <WrapText className="size-4" />
      </ActionButton>
      <ZoomControls {...props} />
    </div>
  );
});
