// The timeline panel: toolbar, track labels, ruler, the scrolling rows with their elements and the playhead.
'use client';

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useEditor } from '@/core/use-editor';
import { getProjectLifecycle } from '@/services/project';
import { getTracksInDisplayOrder } from '@/timeline/queries';
import type { MediaAsset, TimelineTrack } from '@/timeline/types';
import {
  getCenteredLineLeft,
  getCumulativeHeightBefore,
  followPlayheadScroll,
  getTimelineDrawnWidth,
  getTimelineZoomMin,
  getTotalTracksHeight,
  getTrackHeight,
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
} from '@/timeline/view/geometry';
import { ZoomController } from '@/timeline/view/zoom-controller';
import { TooltipProvider } from '@/components/ui/tooltip';
import { TimelineRuler } from './timeline-ruler';
import { TimelineToolbar } from './timeline-toolbar';
import { TrackLabel, TrackRow } from './timeline-track';

const DEFAULT_FPS = { numerator: 30, denominator: 1 };
const HEADER_HEIGHT_PX = TIMELINE_RULER_HEIGHT_PX + TIMELINE_BOOKMARK_ROW_HEIGHT_PX;
const SCROLL_SAVE_DEBOUNCE_MS = 300;

export function TimelinePanel() {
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
  const [viewport, setViewport] = useState<{ width: number; height: number } | null>(null);
  const [scrollLeft, setScrollLeft] = useState(0);

  const lifecycle = useMemo(() => {
    try {
      return getProjectLifecycle(editor);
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

  const rows: TimelineTrack[] = useMemo(() => (tracks ? getTracksInDisplayOrder(tracks) : []), [tracks]);
  const width = getTimelineDrawnWidth(duration, zoom, controller.getMinZoom(), containerWidth);
  const totalHeight = getTotalTracksHeight(rows);
  const rowsHeight = Math.min(totalHeight, TIMELINE_TRACKS_HEIGHT_CAP_PX) + TIMELINE_CONTENT_TOP_PADDING_PX;
  const hasScrollbar = width > containerWidth;
  // Elements are drawn for the viewport and one viewport either side, in whole-viewport steps so
  // scrolling re-renders the rows only when it crosses a step.
  const page = Math.max(1, containerWidth);
  const pageIndex = Math.floor(scrollLeft / page);
  const visibleFrom = (pageIndex - 1) * page;
  const visibleTo = (pageIndex + 2) * page;
  const visible = useMemo(() => [visibleFrom, visibleTo] as const, [visibleFrom, visibleTo]);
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
    controller.flushLayout();
    controller.restoreInitialScrollIfNeeded();
    const el = rowsRef.current;
    if (el && headerRef.current) headerRef.current.scrollLeft = el.scrollLeft;
    if (el) setScrollLeft(el.scrollLeft);
    placePlayhead();
  }, [controller, zoom, width, placePlayhead]);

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
    setScrollLeft(el.scrollLeft);
    placePlayhead();
    if (saveTimer.current) clearTimeout(saveTimer.current);
    saveTimer.current = setTimeout(() => controller.saveScrollPosition(), SCROLL_SAVE_DEBOUNCE_MS);
  }, [controller, placePlayhead]);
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

  const onSelect = useCallback(
    (trackId: string, elementId: string, additive: boolean) => {
      const ref = { trackId, elementId };
      const current = editor.selection.getSelectedElements();
      if (!additive) return editor.selection.setSelectedElements({ elements: [ref] });
      const has = current.some((r) => r.elementId === elementId);
      editor.selection.setSelectedElements({ elements: has ? current.filter((r) => r.elementId !== elementId) : [...current, ref] });
    },
    [editor],
  );

  const onPlayheadKey = (e: React.KeyboardEvent) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    e.preventDefault();
    const frame = Math.round((120000 * fps.denominator) / fps.numerator);
    const now = editor.playback.getCurrentTime();
    const next = e.key === 'ArrowLeft' ? Math.max(0, now - frame) : Math.min(duration, now + frame);
    editor.playback.seek({ time: next });
  };

  const bodyHeight = viewport ? viewport.height + HEADER_HEIGHT_PX : 400;
  const playheadHeight = bodyHeight - (hasScrollbar ? 7 : 0);

  return (
    <TooltipProvider delayDuration={200}>
    <div ref={rootRef} className="flex h-full min-h-0 flex-col bg-neutral-950 text-neutral-200" data-timeline-panel data-zoom={zoom}>
      <TimelineToolbar
        slider={zoomToSlider(zoom, controller.getMinZoom())}
        onSlider={(s) => controller.setZoomLevel(sliderToZoom(s, controller.getMinZoom()))}
        onZoomIn={() => controller.zoomIn()}
        onZoomOut={() => controller.zoomOut()}
      />
      <div className="flex min-h-0 flex-1">
        <div ref={labelsRef} className="shrink-0 overflow-hidden border-r border-neutral-800" style={{ width: TIMELINE_TRACK_LABELS_COLUMN_WIDTH_PX }} data-timeline-labels>
          <div style={{ height: HEADER_HEIGHT_PX + TIMELINE_CONTENT_TOP_PADDING_PX }} />
          {rows.map((track, i) => (
            <div key={track.id} style={{ height: getTrackHeight(track.type), marginBottom: i < rows.length - 1 ? 6 : 0 }}>
              <TrackLabel track={track} />
            </div>
          ))}
          {hasScrollbar ? <div style={{ height: TIMELINE_SCROLLBAR_SIZE_PX }} /> : null}
        </div>
        <div className="relative flex min-w-0 flex-1 flex-col">
          <div ref={headerRef} className="shrink-0 overflow-hidden" data-timeline-header>
            <div style={{ width }}>
              <TimelineRuler zoom={zoom} fps={fps} width={width} durationTicks={duration} scrollLeft={scrollLeft} viewportWidth={containerWidth} />
              <div style={{ height: TIMELINE_BOOKMARK_ROW_HEIGHT_PX }} data-bookmark-row />
            </div>
          </div>
          <div ref={rowsRef} className="min-h-0 flex-1 overflow-auto" onScroll={onRowsScroll} data-timeline-rows>
            <div className="relative" style={{ width, height: rowsHeight, zIndex: TIMELINE_LAYERS.trackContent }}>
              {rows.map((track, i) => (
                <TrackRow
                  key={track.id}
                  track={track}
                  isMain={tracks?.main.id === track.id}
                  top={TIMELINE_CONTENT_TOP_PADDING_PX + getCumulativeHeightBefore(rows, i)}
                  zoom={zoom}
                  selectedIds={selectedIds}
                  assets={assetsById}
                  visible={visible}
                  onSelect={onSelect}
                />
              ))}
            </div>
            <div
              className="min-h-4"
              style={{ width }}
              onMouseDown={() => editor.selection.clearSelection()}
              data-timeline-gutter
            />
          </div>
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
            <div className="pointer-events-auto absolute -left-[5px] top-0 size-3 rounded-full bg-red-500" title="拖动播放头" />
          </div>
        </div>
      </div>
    </div>
    </TooltipProvider>
  );
}
