// The graph editor popover: component switch, the bezier graph (or the reason it is unavailable), and the preset tabs.
'use client';

import { Plus, X } from 'lucide-react';
import type { ReactNode } from 'react';
import { BUILTIN_PRESETS, removePreset, savePreset, useCustomPresets, type EasingPreset } from '@/model/animation/presets';
import type { NormalizedCubicBezier } from '@/model/animation/types';
import { Popover, PopoverContent, PopoverTrigger } from '@/ui/kit/popover';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/ui/kit/tabs';
import { cn } from '@/base/utils/text';
import { BezierGraph } from './bezier-graph';
import { findActivePreset, GRAPH, THUMBNAIL, thumbnailPath } from './graph-math';
import type { GraphEditorComponentOption } from './selection';

export interface GraphEditorPopoverProps {
  trigger: ReactNode;
  open: boolean;
  onOpenChange(open: boolean): void;
  value: NormalizedCubicBezier | null;
  message: string;
  componentOptions: ReadonlyArray<GraphEditorComponentOption>;
  activeComponentKey: string | null;
  onActiveComponentKeyChange(key: string): void;
  /** Changes whenever a handle's drag was ended from outside: the graph is drawn anew. */
  graphKey: number;
  onDragStart(): void;
  onPreviewValue(value: NormalizedCubicBezier): void;
  onDragEnd(value: NormalizedCubicBezier): void;
  /** A preset chosen. */
  onCommitValue(value: NormalizedCubicBezier): void;
  onCancelPreview(): void;
}

function PresetThumbnail({ value }: { value: NormalizedCubicBezier }) {
  return (
    <svg viewBox={`0 0 ${THUMBNAIL.width} ${THUMBNAIL.height}`} width={THUMBNAIL.width} height={THUMBNAIL.height} className="text-primary">
      <title>Curve preset preview</title>
      <path d={thumbnailPath(value)} fill="none" stroke="currentColor" strokeWidth={1.25} />
    </svg>
  );
}

function PresetTile({ preset, active, disabled, onChoose, onDelete }: { preset: EasingPreset; active: boolean; disabled: boolean; onChoose(): void; onDelete?: () => void }) {
  return (
    <div className="group relative">
      <button
        type="button"
        disabled={disabled}
        aria-pressed={active}
        onClick={onChoose}
        className={cn(
          'flex w-full flex-col items-center gap-0.5 rounded-md border px-1 py-1 text-[10px] hover:bg-accent disabled:cursor-not-allowed disabled:opacity-50',
          active && 'border-primary bg-primary/10',
        )}
        data-preset={preset.id}
      >
        <PresetThumbnail value={preset.value} />
        <span className="truncate">{preset.label}</span>
      </button>
      {onDelete && (
        <button
          type="button"
          aria-label={`删除 ${preset.label}`}
          onClick={onDelete}
          className="absolute -right-1 -top-1 hidden size-4 items-center justify-center rounded-full bg-destructive text-destructive-foreground group-hover:flex"
        >
          <X className="size-3" />
        </button>
      )}
    </div>
  );
}

export function GraphEditorPopover(props: GraphEditorPopoverProps) {
  const { trigger, open, onOpenChange, value, message, componentOptions, activeComponentKey } = props;
  const saved = useCustomPresets();
  const active = findActivePreset(value, saved);
  const noCurve = value === null;
  return (
    <Popover open={open} onOpenChange={onOpenChange}>
      <PopoverTrigger asChild>{trigger}</PopoverTrigger>
      <PopoverContent side="top" sideOffset={8} className="w-60 space-y-2 p-3 text-xs" data-graph-editor>
        {componentOptions.length > 1 && (
          <div role="radiogroup" aria-label="分量" className="flex gap-0.5 rounded-md bg-accent p-0.5">
            {componentOptions.map((option) => (
              <button
                key={option.key}
                type="button"
                role="radio"
                aria-checked={option.key === activeComponentKey}
                onClick={() => props.onActiveComponentKeyChange(option.key)}
                className={cn('flex-1 rounded px-1.5 py-0.5 text-[11px]', option.key === activeComponentKey ? 'bg-background shadow-sm' : 'text-muted-foreground')}
              >
                {option.label}
              </button>
            ))}
          </div>
        )}
        {value ? (
          <BezierGraph
            key={props.graphKey}
            value={value}
            onChangeStart={props.onDragStart}
            onChange={props.onPreviewValue}
            onChangeEnd={props.onDragEnd}
            onCancel={props.onCancelPreview}
          />
        ) : (
          <div
            className="flex items-center justify-center rounded-md border border-dashed px-3 text-center text-muted-foreground"
            style={{ aspectRatio: `${GRAPH.viewWidth} / ${GRAPH.viewHeight}` }}
          >
            {message}
          </div>
        )}
        <Tabs defaultValue="presets" variant="underline">
          <TabsList className="w-full">
            <TabsTrigger value="presets" className="text-xs">Presets</TabsTrigger>
            <TabsTrigger value="saved" className="text-xs">Saved</TabsTrigger>
          </TabsList>
          <TabsContent value="presets">
            <div className="grid max-h-[120px] grid-cols-3 gap-1 overflow-y-auto">
              {BUILTIN_PRESETS.map((preset) => (
                <PresetTile key={preset.id} preset={preset} active={active?.id === preset.id} disabled={noCurve} onChoose={() => props.onCommitValue(preset.value)} />
              ))}
            </div>
          </TabsContent>
          <TabsContent value="saved">
            <div className="grid max-h-[240px] grid-cols-3 gap-1 overflow-y-auto">
              {saved.map((preset) => (
                <PresetTile
                  key={preset.id}
                  preset={preset}
                  active={active?.id === preset.id}
                  disabled={noCurve}
                  onChoose={() => props.onCommitValue(preset.value)}
                  onDelete={() => removePreset(preset.id)}
                />
              ))}
              <button
                type="button"
                disabled={noCurve}
                onClick={() => value && savePreset(value)}
                className="flex flex-col items-center justify-center gap-0.5 rounded-md border border-dashed py-1 text-[10px] hover:bg-accent disabled:cursor-not-allowed disabled:opacity-50"
              >
                <Plus className="size-4" />
                Save
              </button>
            </div>
          </TabsContent>
        </Tabs>
      </PopoverContent>
    </Popover>
  );
}
