/** The preview panel: the project's picture at the playhead in a zoomable viewport, with overlays, toolbar and context menu. */
'use client';

import * as Menu from '@radix-ui/react-context-menu';
import { Maximize, Pause, Play } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuSeparator, ContextMenuTrigger } from '@/ui/kit/context-menu';
import { EditableTimecode } from '@/ui/kit/editable-timecode';
import { useFullscreen } from '@/base/hooks/use-fullscreen';
import { menuItemClass } from '@/ui/kit/menu-styles';
import { Select, SelectContent, SelectItem, SelectTrigger } from '@/ui/kit/select';
import { toast } from '@/ui/kit/toaster';
import { Spinner } from '@/ui/kit/spinner';
import { useEditor } from '@/editor/core/use-editor';
import { formatMediaTimecode, type FrameRate, type MediaTime } from '@/base/wasm/media-time';
import { isOverlayVisible, layoutOverlays, type PreviewOverlayDefinition, type PreviewOverlayInstance } from './overlays';
import { PreviewInteractionLayer } from './interaction/PreviewInteractionLayer';
import { usePreviewStore } from './preview-store';
import { PreviewViewportContext, usePreviewViewportState, type PreviewViewport } from './use-preview-viewport';
import { usePlayheadTime, usePreviewRenderer } from './use-preview-render';
import { FIT_LABEL, PREVIEW_ZOOM_PRESETS, zoomLabel } from './viewport-math';

export interface PreviewPanelProps {
  /** The user-toggleable overlays listed in the context menu. */
  overlayControls?: ReadonlyArray<PreviewOverlayDefinition>;
  overlayInstances?: ReadonlyArray<PreviewOverlayInstance>;
  onOverlayVisibilityChange?: (args: { overlayId: string; isVisible: boolean }) => void;
  /** The interaction layer drawn between the two overlay planes; the selection, handle and mask layer by default. */
  interactionLayer?: ReactNode;
  /** Keys bound to play/pause, for the button's tooltip. */
  playPauseKeys?: ReadonlyArray<string>;
}

export function playPauseTooltip(keys: ReadonlyArray<string> | undefined): string {
  return keys && keys.length > 0 ? `Play/Pause (${keys.join(' or ')})` : 'Play/Pause';
}

export function PreviewPanel({ overlayControls = [], overlayInstances = [], onOverlayVisibilityChange, interactionLayer, playPauseKeys }: PreviewPanelProps) {
  const editor = useEditor();
  const canvasSize = useEditor((e) => e.project.getActiveOrNull()?.settings.canvasSize ?? null);
  // As the preview shows it: a background colour being picked is shown before it is chosen.
  const background = useEditor((e) => e.project.getPreviewSettings()?.background ?? null);
  const containerRef = useRef<HTMLDivElement>(null);
  const viewportRef = useRef<HTMLDivElement>(null);
  const sceneRef = useRef<HTMLDivElement>(null);
  const viewport = usePreviewViewportState({ viewportRef, canvasWidth: canvasSize?.width ?? 0, canvasHeight: canvasSize?.height ?? 0 });
  const stored = usePreviewStore((s) => s.overlays);
  const setOverlayVisibility = usePreviewStore((s) => s.setOverlayVisibility);

  const { hasPicture, spinner } = usePreviewRenderer(editor, sceneRef);

  const visibility = (definition: PreviewOverlayDefinition) => isOverlayVisible(definition, stored);
  const toggleOverlay = (definition: PreviewOverlayDefinition) => {
    const next = { overlayId: definition.id, isVisible: !visibility(definition) };
    setOverlayVisibility(next);
    onOverlayVisibilityChange?.(next);
  };
  const { toggle: toggleFullScreen } = useFullscreen(containerRef);
  const snapshot = async (kind: 'save' | 'copy') => {
    const actions = editor.rendererActions;
    const result = kind === 'save' ? await actions.saveSnapshot() : await actions.copySnapshot();
    if (!result.success) {
      console.error(kind === 'save' ? 'Snapshot capture failed:' : 'Copy snapshot failed:', result.error);
      toast.error(kind === 'save' ? 'Failed to save snapshot' : 'Failed to copy snapshot', { description: result.error ?? 'Please try again' });
    }
  };

  const layout = layoutOverlays(overlayInstances, viewport.scene);
  const sceneBackground = background?.type === 'color' ? background.color : 'transparent';

  return (
    <PreviewViewportContext.Provider value={viewport}>
      <div ref={containerRef} className="flex h-full w-full flex-col bg-background text-foreground" data-testid="preview-panel">
        <ContextMenu>
          <ContextMenuTrigger asChild>
            <div
              ref={viewportRef}
              className="relative min-h-0 flex-1 overflow-hidden"
              data-testid="preview-viewport"
              onPointerDown={(e) => viewport.onPanPointerDown(e)}
              onPointerMove={(e) => viewport.onPanPointerMove(e)}
              onPointerUp={(e) => viewport.onPanPointerUp(e)}
              onPointerCancel={(e) => viewport.onPanPointerUp(e)}
              style={{ cursor: viewport.isPanning ? 'grabbing' : undefined }}
            >
              {canvasSize && (
                <div
                  ref={sceneRef}
                  data-testid="preview-scene"
                  data-has-picture={hasPicture ? 'true' : 'false'}
                  // data-loading is the preview renderer's to write, at the moment the picture stops being the playhead's: it dims the picture.
                  className="absolute [&>canvas]:block [&>canvas]:h-full [&>canvas]:w-full data-[loading=true]:[&>canvas]:opacity-40"
                  style={{ ...viewport.scene, background: sceneBackground }}
                />
              )}
              {canvasSize && spinner && (
                <div className="pointer-events-none absolute flex items-center justify-center text-white" style={viewport.scene} data-testid="preview-loading">
                  <Spinner label="加载中" className="size-8" />
                </div>
              )}
              {layout.under}
              {canvasSize && <div className="absolute inset-0">{interactionLayer ?? <PreviewInteractionLayer />}</div>}
              {layout.over}
              {layout.hud}
            </div>
          </ContextMenuTrigger>
          <ContextMenuContent>
            <ContextMenuItem onSelect={() => viewport.fitToScreen()}>Fit to screen</ContextMenuItem>
            <ContextMenuItem onSelect={toggleFullScreen}>Full screen</ContextMenuItem>
            <ContextMenuItem onSelect={() => void snapshot('save')}>Save snapshot</ContextMenuItem>
            <ContextMenuItem onSelect={() => void snapshot('copy')}>Copy snapshot</ContextMenuItem>
            {overlayControls.length > 0 && <ContextMenuSeparator />}
            {overlayControls.map((definition) => (
              <Menu.CheckboxItem key={definition.id} className={`${menuItemClass} pl-8`} checked={visibility(definition)} onCheckedChange={() => toggleOverlay(definition)}>
                <Menu.ItemIndicator className="absolute left-2">✓</Menu.ItemIndicator>
                {definition.label}
              </Menu.CheckboxItem>
            ))}
          </ContextMenuContent>
        </ContextMenu>
        <PreviewToolbar viewport={viewport} onFullScreen={toggleFullScreen} playPauseKeys={playPauseKeys} />
      </div>
    </PreviewViewportContext.Provider>
  );
}

function PreviewToolbar({ viewport, onFullScreen, playPauseKeys }: { viewport: PreviewViewport; onFullScreen: () => void; playPauseKeys?: ReadonlyArray<string> }) {
  const editor = useEditor();
  const playing = useEditor((e) => e.playback.getIsPlaying());
  const total = useEditor((e) => e.timeline.getTotalDuration());
  const fps = useEditor((e) => e.project.getActiveOrNull()?.settings.fps ?? null);
  const [zoomValue, setZoomValue] = useState('');
  const tooltip = playPauseTooltip(playPauseKeys);
  // Size and layout contained: the timecode changing on every frame of playback lays out and
  // repaints this bar alone, not the panels around it.
  return (
    <div className="flex h-10 shrink-0 items-center gap-2 border-t px-3 text-xs tabular-nums [contain:strict]" data-testid="preview-toolbar">
      {fps && (
        <>
          <PlayheadTimecode duration={total} fps={fps} />
          <span className="text-muted-foreground">/</span>
          <span className="text-muted-foreground" data-testid="preview-duration">
            {formatMediaTimecode({ time: total, format: 'HH:MM:SS:FF', fps }) ?? ''}
          </span>
        </>
      )}
      <div className="flex flex-1 justify-center">
        <button type="button" className="rounded p-1.5 hover:bg-accent" title={tooltip} aria-label={tooltip} onClick={() => editor.playback.toggle()}>
          {playing ? <Pause className="size-4" /> : <Play className="size-4" />}
        </button>
      </div>
      <Select
        value={zoomValue}
        onValueChange={(value) => {
          setZoomValue('');
          if (value === 'fit') viewport.fitToScreen();
          else viewport.setViewportPercent({ percent: Number(value) });
        }}
      >
        <SelectTrigger className="h-7 w-24 text-xs" aria-label="缩放" data-testid="preview-zoom">
          <span>{zoomLabel({ zoom: viewport.zoom, scale: viewport.geometry.scale })}</span>
        </SelectTrigger>
        <SelectContent>
          <SelectItem value="fit">{FIT_LABEL}</SelectItem>
          {PREVIEW_ZOOM_PRESETS.map((p) => (
            <SelectItem key={p} value={String(p)}>{`${p}%`}</SelectItem>
          ))}
        </SelectContent>
      </Select>
      <button type="button" className="rounded p-1.5 hover:bg-accent" title="Full screen" aria-label="Full screen" onClick={onFullScreen}>
        <Maximize className="size-4" />
      </button>
    </div>
  );
}

/** The playhead's timecode: the one part of the toolbar that changes on every frame of playback. */
function PlayheadTimecode({ duration, fps }: { duration: MediaTime; fps: FrameRate }) {
  const editor = useEditor();
  const time = usePlayheadTime(editor);
  return <EditableTimecode time={time} duration={duration} fps={fps} format="HH:MM:SS:FF" onTimeChange={(t) => editor.playback.seek({ time: t })} />;
}
