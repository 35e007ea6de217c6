// The timeline toolbar's graph editor button: enabled when the keyframe selection has a curve to edit.
'use client';

import { Spline } from 'lucide-react';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/ui/kit/tooltip';
import { GraphEditorPopover } from './graph-editor-popover';
import { useGraphEditorController } from './use-graph-editor-controller';

export function GraphEditorButton() {
  const controller = useGraphEditorController();
  const { state } = controller;
  const trigger = (
    <button
      type="button"
      aria-label="Open graph editor"
      disabled={!controller.canOpen}
      className={`inline-flex size-7 items-center justify-center rounded-md text-neutral-300 hover:bg-neutral-800 disabled:cursor-not-allowed disabled:opacity-50 ${controller.open ? 'bg-neutral-800 text-primary' : ''}`}
      data-graph-editor-trigger
    >
      <Spline className="size-4" />
    </button>
  );
  return (
    <Tooltip delayDuration={200}>
      <TooltipTrigger asChild>
        <span className="inline-flex">
          <GraphEditorPopover
            trigger={trigger}
            open={controller.open}
            onOpenChange={controller.onOpenChange}
            value={state.status === 'ready' ? state.cubicBezier : null}
            message={state.message}
            componentOptions={state.componentOptions}
            activeComponentKey={state.activeComponentKey}
            onActiveComponentKeyChange={controller.onActiveComponentKeyChange}
            graphKey={controller.graphKey}
            onDragStart={controller.onDragStart}
            onPreviewValue={controller.onPreviewValue}
            onDragEnd={controller.onDragEnd}
            onCommitValue={controller.onCommitValue}
            onCancelPreview={controller.onCancelPreview}
          />
        </span>
      </TooltipTrigger>
      <TooltipContent>{controller.tooltip}</TooltipContent>
    </Tooltip>
  );
}
