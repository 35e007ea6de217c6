// The timeline panel: toolbar, track labels, ruler, the scrolling rows with their elements and the playhead.
'use client';

import { ticksPerFrame } from '@/base/wasm/media-time';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useEditor } from '@/editor/core/use-editor';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import type { MediaAsset, TimelineTrack } from '@/model/timeline/types';
import {
  getCenteredLineLeft,
  getCumulativeHeightBefore,
  followPlayheadScroll,
  getTimelineDrawnWidth,
  getTimelineZoomMin,
  getTotalTracksHeight,
  getTrackHeight,
  getTimelinePixelsPerSecond,
  sliderToZoom,
  TIMELINE_BOOKMARK_ROW_HEIGHT_PX,
  TIMELINE_CONTENT_TOP_PADDING_PX,
  TIMELINE_HORIZONTAL_WHEEL_STEP_PX,
  TIMELINE_INDICATOR_LINE_WIDTH_PX,
  TIMELINE_LAYERS,
  TIMELINE_RULER_HEIGHT_PX,
  TIMELINE_SCROLLBAR_SIZE_PX,
  TIMELINE_TRACK_LABELS_COLUMN_WIDTH_PX,
  TIMELINE_TRACKS_HEIGHT_CAP_PX,
  timelineTimeToSnappedPixels,
  zoomToSlider,
} from '@/model/timeline/view/geometry';
import { ZoomController } from '@/model/timeline/view/zoom-controller';
import { compactThresholdTicks, nextDrawnWindow, type TickWindow } from '@/model/timeline/view/zoom-layout';
import { computeTrackExpansionHeight, getTrackExpandedRows } from '@/model/timeline/view/keyframe-lanes';
import type { FileDropHandler } from '@/ui/timeline/controllers/drag-drop';
import { ElementInteractionController } from '@/ui/timeline/controllers/element-interaction';
import { useTimelineStore } from '@/editor/stores/timeline-store';
import { TooltipProvider } from '@/ui/kit/tooltip';
import { TimelineBookmarksRow } from './bookmark-markers';
import { TimelineGesturesContext, useControllerValue } from './timeline-context';
import { TimelineContextMenu } from './timeline-context-menu';
import { TimelineOverlays } from './timeline-overlays';
import { TimelineRuler } from './timeline-ruler';
import { TimelineToolbar } from './timeline-toolbar';
import { TrackLabel, TrackRow, type RowDrag } from './timeline-track';
import { useTimelineControllers } from './use-timeline-controllers';
import { ZoomPlacement, ZoomPlacementContext } from './zoom-placement';
import { ScrolledRuler, ScrollPosition, SnapIndicator } from './timeline-scroll';

const DEFAULT_FPS = { numerator: 30, denominator: 1 };
const HEADER_HEIGHT_PX = TIMELINE_RULER_HEIGHT_PX + TIMELINE_BOOKMARK_ROW_HEIGHT_PX;
const SCROLL_SAVE_DEBOUNCE_MS = 300;
const COMPACT_BOX_PX = 16;
const NO_LANES: ReadonlyArray<never> = [];

/** `onFiles` replaces how dropped desktop files become assets (null: file drops are refused). */
export function TimelinePanel({ onFiles }: { onFiles?: FileDropHandler | null } = {}) {
  const editor = useEditor();
  const tracks = useEditor((e) => e.timeline.getPreviewTracks());
  const duration = useEditor((e) => e.timeline.getTotalDuration());
  const fps = useEditor((e) => e.project.getActiveOrNull()?.settings.fps ?? DEFAULT_FPS);
  const selected = useEditor((e) => e.selection.getSelectedElements());
  const assets = useEditor((e) => e.media.getAssets());

  const rootRef = useRef<HTMLDivElement>(null);
  const rowsRef = useRef<HTMLDivElement>(null);
  const headerRef = useRef<HTMLDivElement>(null);
  const labelsRef = useRef<HTMLDivElement>(null);
  const playheadRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const rulerRef = useRef<HTMLDivElement>(null);
  const rowExtrasRef = useRef<ReadonlyArray<number>>([]);
  const [viewport, setViewport] = useState<{ width: number; height: number } | null>(null);
  // The rows' scroll: read by the ruler (in 100 px steps) and the snap line; the panel itself re-renders
  // only when the viewport leaves the window of drawn elements.
  const scroll = useMemo(() => new ScrollPosition(), []);
  const [visible, setVisible] = useState<TickWindow>([0, 0]);

  const lifecycle = useMemo(() => {
    try {
      return editor.lifecycle;
    } catch {
      return null;
    }
  }, [editor]);

  const controllerRef = useRef<ZoomController | null>(null);
  if (!controllerRef.current) {
    const stored = lifecycle?.getTimelineViewState() ?? null;
    controllerRef.current = new ZoomController(
      {
        getScrollContainer: () => rowsRef.current,
        getPlayheadTime: () => editor.playback.getCurrentTime(),
        seek: (time) => editor.playback.seek({ time }),
        writeViewState: (viewState) => lifecycle?.setTimelineViewState({ viewState }),
      },
      { minZoom: getTimelineZoomMin(editor.timeline.getTotalDuration(), null), view: stored && editor.project.getActiveOrNull()?.timelineViewState ? stored : null },
    );
  }
  const controller = controllerRef.current;
  const [zoom, setZoom] = useState(controller.zoomLevel);
  useEffect(() => controller.subscribe(() => setZoom(controller.zoomLevel)), [controller]);
  useEffect(() => () => controller.destroy(), [controller]);

  const containerWidth = viewport?.width ?? 1000;
  const minZoom = getTimelineZoomMin(duration, viewport?.width ?? null);
  useLayoutEffect(() => controller.reconcileInitialAndMinZoom(minZoom), [controller, minZoom]);

  const { gestures, snapPoint } = useTimelineControllers(editor, controller, { scroller: rowsRef, content: contentRef, ruler: rulerRef, header: headerRef, rowExtras: rowExtrasRef }, onFiles);
  const dragView = useControllerValue(gestures.element, (c) => c.view);
  const dropOver = useControllerValue(gestures.drop, (c) => c.isDragOver);
  const dropTarget = useControllerValue(gestures.drop, (c) => c.dropTarget);
  const expandedIds = useTimelineStore((s) => s.expandedElementIds);
  const snapping = useTimelineStore((s) => s.snappingEnabled);

  const rows: TimelineTrack[] = useMemo(() => (tracks ? getTracksInDisplayOrder(tracks) : []), [tracks]);
  const rowExtras = useMemo(() => rows.map((row) => computeTrackExpansionHeight(row, expandedIds)), [rows, expandedIds]);
  rowExtrasRef.current = rowExtras;
  const rowLanes = useMemo(() => rows.map((row, i) => (rowExtras[i] ? getTrackExpandedRows(row, expandedIds) : NO_LANES)), [rows, rowExtras, expandedIds]);
  const extraOf = useCallback((i: number) => rowExtras[i] ?? 0, [rowExtras]);
  const width = getTimelineDrawnWidth(duration, zoom, controller.getMinZoom(), containerWidth);
  const totalHeight = getTotalTracksHeight(rows, extraOf);
  const rowsHeight = Math.min(totalHeight, TIMELINE_TRACKS_HEIGHT_CAP_PX) + TIMELINE_CONTENT_TOP_PADDING_PX;
  const hasScrollbar = width > containerWidth;
  // Boxes narrower than a few pixels show no content: whole-timeline zooms then scale plain bars only.
  const compactBelow = compactThresholdTicks(zoom, COMPACT_BOX_PX);
  // Boxes are placed by this, not rendered with their positions: a zoom step restyles them without a render.
  const placement = useMemo(() => new ZoomPlacement(controller.zoomLevel), [controller]);
  const rowDrags = useMemo(() => {
    const byRow = new Map<string, RowDrag>();
    if (dragView.kind !== 'dragging') return byRow;
    const dy = ElementInteractionController.verticalTravel(dragView);
    for (const row of rows) {
      const placements = new Map<string, { start: number; dy: number }>();
      for (const e of row.elements) {
        const offset = dragView.memberTimeOffsets.get(e.id);
        if (offset !== undefined) placements.set(e.id, { start: dragView.currentTime + offset, dy });
      }
      if (placements.size) byRow.set(row.id, { placements });
    }
    return byRow;
  }, [dragView, rows]);
  const dropOntoId = dropTarget?.targetElement?.elementId ?? (dragView.kind === 'dragging' ? (dragView.dropTarget?.targetElement?.elementId ?? null) : null);
  const selectedIds = useMemo(() => new Set(selected.map((r) => r.elementId)), [selected]);
  const assetsById = useMemo(() => new Map<string, MediaAsset>(assets.map((a) => [a.id, a])), [assets]);

  // Measure the tracks viewport.
  useLayoutEffect(() => {
    const el = rowsRef.current;
    if (!el) return;
    const measure = () => setViewport({ width: el.clientWidth, height: el.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // Elements are drawn for the viewport and half a viewport either side; the window is kept while it
  // covers the viewport, so most scroll and zoom steps leave the rows alone.
  const updateVisible = useCallback(() => {
    const el = rowsRef.current;
    if (!el) return;
    const view = {
      scrollLeft: el.scrollLeft,
      viewportWidth: Math.max(1, el.clientWidth),
      pixelsPerSecond: getTimelinePixelsPerSecond(controller.zoomLevel),
      endTicks: editor.timeline.getTotalDuration(),
    };
    setVisible((current) => nextDrawnWindow(current, view));
  }, [editor, controller]);

  const placePlayhead = useCallback(() => {
    const line = playheadRef.current;
    const el = rowsRef.current;
    if (!line || !el) return;
    const x = timelineTimeToSnappedPixels(editor.playback.getCurrentTime(), controller.zoomLevel) - el.scrollLeft;
    line.style.transform = `translateX(${getCenteredLineLeft(x)}px)`;
    line.style.visibility = x < -TIMELINE_INDICATOR_LINE_WIDTH_PX || x > el.clientWidth + TIMELINE_INDICATOR_LINE_WIDTH_PX ? 'hidden' : 'visible';
  }, [editor, controller]);

  // After a zoom change the new width is in the DOM: anchor the scroll, then place the playhead (before paint).
  useLayoutEffect(() => {
    placement.setZoom(zoom);
    controller.flushLayout();
    controller.restoreInitialScrollIfNeeded();
    const el = rowsRef.current;
    if (el && headerRef.current) headerRef.current.scrollLeft = el.scrollLeft;
    if (el) scroll.set(el.scrollLeft);
    updateVisible();
    placePlayhead();
  }, [controller, placement, zoom, width, duration, containerWidth, placePlayhead, updateVisible]);

  useEffect(() => controller.restoreInitialPlayheadIfNeeded(), [controller]);

  // First display with tracks: scroll the rows to their bottom, once.
  const scrolledToBottom = useRef(false);
  useLayoutEffect(() => {
    const el = rowsRef.current;
    if (scrolledToBottom.current || !el || rows.length === 0) return;
    scrolledToBottom.current = true;
    el.scrollTop = el.scrollHeight;
    if (labelsRef.current) labelsRef.current.scrollTop = el.scrollTop;
  }, [rows.length]);

  // Scroll sync: header and labels follow the rows in the same frame; the view state is saved after a pause.
  const saveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const onRowsScroll = useCallback(() => {
    const el = rowsRef.current;
    if (!el) return;
    if (headerRef.current) headerRef.current.scrollLeft = el.scrollLeft;
    if (labelsRef.current) labelsRef.current.scrollTop = el.scrollTop;
    scroll.set(el.scrollLeft);
    updateVisible();
    placePlayhead();
    if (saveTimer.current) clearTimeout(saveTimer.current);
    saveTimer.current = setTimeout(() => controller.saveScrollPosition(), SCROLL_SAVE_DEBOUNCE_MS);
  }, [controller, placePlayhead, updateVisible]);
  useEffect(() => () => void (saveTimer.current && clearTimeout(saveTimer.current)), []);

  // One wheel listener for the whole panel: ctrl/cmd zooms, otherwise the rows scroll.
  useEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    controller.bindPreventBrowserZoom(root);
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      if (e.ctrlKey || e.metaKey) return controller.handleWheel(e);
      const el = rowsRef.current;
      if (!el) return;
      if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) {
        const delta = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
        const step = Math.max(-TIMELINE_HORIZONTAL_WHEEL_STEP_PX, Math.min(TIMELINE_HORIZONTAL_WHEEL_STEP_PX, delta));
        el.scrollLeft = Math.max(0, el.scrollLeft + step);
      } else {
        el.scrollTop = Math.max(0, el.scrollTop + e.deltaY);
      }
    };
    root.addEventListener('wheel', onWheel, { passive: false, capture: true });
    return () => root.removeEventListener('wheel', onWheel, { capture: true });
  }, [controller]);

  // Playhead: moved directly on playback updates and seeks; follows during playback.
  useEffect(() => {
    const update = () => {
      placePlayhead();
      const el = rowsRef.current;
      if (!el || !editor.playback.getIsPlaying() || editor.playback.getIsScrubbing()) return;
      const px = timelineTimeToSnappedPixels(editor.playback.getCurrentTime(), controller.zoomLevel);
      const next = followPlayheadScroll(px, el.scrollLeft, el.clientWidth, el.scrollWidth);
      if (next !== null) el.scrollLeft = next;
    };
    const offUpdate = editor.playback.onUpdate(update);
    const offSeek = editor.playback.onSeek(update);
    return () => {
      offUpdate();
      offSeek();
    };
  }, [editor, controller, placePlayhead]);

  const onSlider = useCallback((v: number) => controller.setZoomLevel(sliderToZoom(v, controller.getMinZoom())), [controller]);
  const onZoomIn = useCallback(() => controller.zoomIn(), [controller]);
  const onZoomOut = useCallback(() => controller.zoomOut(), [controller]);
  const readSlider = useCallback(() => zoomToSlider(controller.zoomLevel, controller.getMinZoom()), [controller]);
  const subscribeZoom = useMemo(() => controller.subscribe.bind(controller), [controller]);

  const onPlayheadKey = (e: React.KeyboardEvent) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    e.preventDefault();
    const frame = ticksPerFrame(fps);
    const now = editor.playback.getCurrentTime();
    const next = e.key === 'ArrowLeft' ? Math.max(0, now - frame) : Math.min(duration, now + frame);
    editor.playback.seek({ time: next });
  };

  const bodyHeight = viewport ? viewport.height + HEADER_HEIGHT_PX : 400;
  const playheadHeight = bodyHeight - (hasScrollbar ? 7 : 0);

  return (
    <TimelineGesturesContext.Provider value={gestures}>
    <ZoomPlacementContext.Provider value={placement}>
    <TooltipProvider delayDuration={200}>
    <div ref={rootRef} className="flex h-full min-h-0 flex-col bg-neutral-950 text-neutral-200" data-timeline-panel data-zoom={zoom}>
      <TimelineToolbar readSlider={readSlider} subscribe={subscribeZoom} onSlider={onSlider} onZoomIn={onZoomIn} onZoomOut={onZoomOut} minZoom={controller.getMinZoom()} />
      <div className="flex min-h-0 flex-1">
        <div ref={labelsRef} className="shrink-0 overflow-hidden border-r border-neutral-800" style={{ width: TIMELINE_TRACK_LABELS_COLUMN_WIDTH_PX }} data-timeline-labels>
          <div style={{ height: HEADER_HEIGHT_PX + TIMELINE_CONTENT_TOP_PADDING_PX }} />
          {rows.map((track, i) => (
            <div
              key={track.id}
              style={{ height: getTrackHeight(track.type) + (rowExtras[i] ?? 0), marginBottom: i < rows.length - 1 ? 6 : 0 }}
              onMouseDown={() => editor.selection.clearSelection()}
            >
              <TrackLabel track={track} lanes={rowLanes[i]!} />
            </div>
          ))}
          {hasScrollbar ? <div style={{ height: TIMELINE_SCROLLBAR_SIZE_PX }} /> : null}
        </div>
        {/* Drops are taken over the ruler and bookmark row too: above the first row they make a new top track. */}
        <div
          className="relative flex min-w-0 flex-1 flex-col"
          onDragEnter={gestures.drop.onDragEnter}
          onDragOver={gestures.drop.onDragOver}
          onDragLeave={gestures.drop.onDragLeave}
          onDrop={gestures.drop.onDrop}
        >
          <div ref={headerRef} className="shrink-0 overflow-hidden" data-timeline-header>
            <div style={{ width }}>
              <div
                ref={rulerRef}
                onMouseDown={(e) => {
                  gestures.seek.onRulerMouseDown(e);
                  gestures.playhead.onRulerMouseDown(e);
                }}
                onClick={(e) => gestures.seek.onRulerClick(e)}
              >
                <ScrolledRuler scroll={scroll} zoom={zoom} fps={fps} width={width} durationTicks={duration} viewportWidth={containerWidth} />
              </div>
              <TimelineBookmarksRow zoom={zoom} width={width} scrollContainer={rowsRef} header={headerRef} />
            </div>
          </div>
          <TimelineContextMenu>
          <div
            ref={rowsRef}
            className="min-h-0 flex-1 overflow-auto"
            onScroll={onRowsScroll}
            onMouseDown={(e) => {
              // A press on the scrollbars is the browser's, not a seek or a box selection.
              const el = e.currentTarget;
              const r = el.getBoundingClientRect();
              if (e.target === el && (e.clientX - r.left >= el.clientWidth || e.clientY - r.top >= el.clientHeight)) return;
              gestures.seek.onTracksMouseDown(e);
            }}
            onClick={(e) => gestures.seek.onTracksClick(e)}
            data-timeline-rows
            data-drag-over={dropOver || undefined}
          >
            <div
              ref={contentRef}
              className="relative"
              style={{ width, height: rowsHeight, zIndex: TIMELINE_LAYERS.trackContent}}
              data-timeline-content
            >
              {rows.map((track, i) => (
                <TrackRow
                  key={track.id}
                  track={track}
                  isMain={tracks?.main.id === track.id}
                  top={TIMELINE_CONTENT_TOP_PADDING_PX + getCumulativeHeightBefore(rows, i, extraOf)}
                  height={getTrackHeight(track.type) + (rowExtras[i] ?? 0)}
                  selectedIds={selectedIds}
                  expandedIds={expandedIds}
                  assets={assetsById}
                  visible={visible}
                  drag={rowDrags.get(track.id) ?? null}
                  dropOntoId={dropOntoId}
                  compactBelow={compactBelow}
                />
              ))}
              <TimelineOverlays
                rows={rows}
                extraOf={extraOf}
                seek={gestures.seek}
                dragLineIndex={
                  dragView.kind === 'dragging' && dragView.showNewTrackLine && dragView.dropTarget
                    ? dragView.dropTarget.trackIndex
                    : dropOver && dropTarget && !dropTarget.targetElement
                      ? dropTarget.trackIndex
                      : null
                }
              />
            </div>
            <div className="min-h-4" style={{ width }} data-timeline-gutter />
          </div>
          </TimelineContextMenu>
          {snapping && snapPoint ? <SnapIndicator scroll={scroll} x={timelineTimeToSnappedPixels(snapPoint.time, zoom)} height={bodyHeight - 8} /> : null}
          <div
            ref={playheadRef}
            role="slider"
            tabIndex={0}
            aria-label="时间轴播放头"
            aria-valuemin={0}
            aria-valuemax={duration}
            aria-valuenow={0}
            onKeyDown={onPlayheadKey}
            className="pointer-events-none absolute left-0 top-0 bg-red-500 outline-none"
            style={{ width: TIMELINE_INDICATOR_LINE_WIDTH_PX, height: playheadHeight, zIndex: TIMELINE_LAYERS.playhead }}
            data-timeline-playhead
          >
            <div
              className={`pointer-events-auto absolute top-0 cursor-ew-resize rounded-full bg-red-500 ${snapPoint?.type === 'playhead' ? '-left-[7px] size-4 ring-2 ring-white' : '-left-[5px] size-3'}`}
              title="拖动播放头"
              onMouseDown={(e) => gestures.playhead.onPlayheadMouseDown(e)}
              data-playhead-handle
            />
          </div>
        </div>
      </div>
    </div>
    </TooltipProvider>
    </ZoomPlacementContext.Provider>
    </TimelineGesturesContext.Provider>
  );
}

