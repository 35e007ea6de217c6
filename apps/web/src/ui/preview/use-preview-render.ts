/** The preview's render tree controller and its render loop bound to the playhead. */
'use client';

import { useCallback, useEffect, useState, useSyncExternalStore, type RefObject } from 'react';
import type { EditorCore } from '@/editor/core/editor-core';
import type { FrameTick } from '@/editor/managers/frame-loop';
import { CanvasRenderer, ensureGpuReady, getWasmCompositor } from '@/render/rendering/canvas-renderer';
import { buildEditorScene } from '@/editor/render/page-frame-renderer';
import type { RootNode } from '@/render/rendering/scene';
import { prepareUpcomingVideo } from '@/render/rendering/resolve';
import { videoCache } from '@/render/rendering/video-cache';
import { getGpuGeneration, isGpuAvailable } from '@/base/wasm/gpu-renderer';
import { TICKS_PER_SECOND } from '@/base/wasm/media-time';
import { createLoadingGate, createRenderLatency, isPictureStale, shouldStartRender, type PreviewFrameState } from './frame-choice';
import { playingDrawSize, previewFrameIndex } from './viewport-math';

/** What a new tree depends on; the model is immutable, so identity tells a change. */
function treeInputs(editor: EditorCore): unknown[] {
  const project = editor.project.getActiveOrNull();
  return [
    editor.timeline.getPreviewTracks?.() ?? editor.scenes.getActiveSceneOrNull()?.tracks ?? null,
    editor.media.getAssets(),
    project?.settings.background ?? null,
    project?.settings.canvasSize ?? null,
  ];
}

/** Rebuilds the preview tree whenever the tracks, media, background or canvas size change. */
export function useRenderTreeController(editor: EditorCore): void {
  useEffect(() => {
    let last: unknown[] | null = null;
    const update = () => {
      const inputs = treeInputs(editor);
      if (last && inputs.every((v, i) => v === last![i])) return;
      last = inputs;
      const tracks = inputs[0] as Parameters<typeof buildEditorScene>[1]['tracks'];
      editor.renderer.setRenderTree({ renderTree: buildEditorScene(editor, { isPreview: true, tracks }) });
    };
    update();
    const unsubscribe = [editor.timeline.subscribe(update), editor.scenes.subscribe(update), editor.media.subscribe(update), editor.project.subscribe(update)];
    return () => unsubscribe.forEach((u) => u());
  }, [editor]);
}

/**
 * The playhead for displays that follow it while playing: the playback manager tells its ordinary
 * ticks to update listeners only, so this also listens there, not just to change notifications.
 */
export function usePlayheadTime(editor: EditorCore): number {
  const subscribe = useCallback(
    (listener: () => void) => {
      const off = [editor.playback.subscribe(listener), editor.playback.onUpdate(listener), editor.playback.onSeek(listener)];
      return () => off.forEach((unsubscribe) => unsubscribe());
    },
    [editor],
  );
  const read = () => editor.playback.getCurrentTime();
  return useSyncExternalStore(subscribe, read, read);
}

/** What the preview panel shows: whether any picture has been drawn, and whether the one there is not yet the current frame. */
export interface PreviewPictureStatus {
  hasPicture: boolean;
  loading: boolean;
}

/** How far ahead of a playing playhead the next clip's media is opened and its first picture decoded (ticks). */
const PREPARE_AHEAD = 2 * TICKS_PER_SECOND;

/** Frames a playing picture may trail the playhead before the panel calls it loading. */
const PLAYING_TOLERANCE_FRAMES = 2;

/**
 * Renders the tree at the playhead on the editor's frames whenever the picture on the compositor
 * canvas is not the preview's own picture of that frame (a new frame, a new tree, or another
 * renderer drew in between), never two at once; frames the renderer cannot keep up with are
 * dropped. The compositor's canvas is mounted into `sceneRef`, whose `data-frame-time` names the
 * time of the picture on it.
 */
export function usePreviewRenderLoop(editor: EditorCore, sceneRef: RefObject<HTMLDivElement | null>): PreviewPictureStatus {
  const [hasPicture, setHasPicture] = useState(false);
  const [loading, setLoading] = useState(false);
  useEffect(() => {
    let cancelled = false;
    let first = true;
    const state: PreviewFrameState = { shown: null, attempt: null, inFlight: false };
    let gpuGeneration = getGpuGeneration();
    let renderer: CanvasRenderer | null = null;
    let rendererKey = '';
    let ready = false;
    let loadingShown = false;
    let drawn = false;
    let drawKey = '';
    const gate = createLoadingGate();
    const latency = createRenderLatency();

    ensureGpuReady()
      .then(() => {
        ready = true;
        editor.renderer.setDegraded(!isGpuAvailable());
      })
      .catch((error: unknown) => {
        console.error('Preview renderer unavailable:', error);
        editor.renderer.setDegraded(true);
      });

    const rendererFor = (): CanvasRenderer | null => {
      const settings = editor.project.getActiveOrNull()?.settings;
      if (!settings) return null;
      const key = `${settings.canvasSize.width}x${settings.canvasSize.height}@${settings.fps.numerator}/${settings.fps.denominator}`;
      if (!renderer || key !== rendererKey) {
        renderer = new CanvasRenderer(settings.canvasSize.width, settings.canvasSize.height, settings.fps);
        rendererKey = key;
        drawKey = '';
        state.shown = null;
        state.attempt = null;
      }
      return renderer;
    };

    const mount = async (r: CanvasRenderer) => {
      const canvas = await r.getOutputCanvas();
      const host = sceneRef.current;
      if (host && canvas.parentElement !== host) host.replaceChildren(canvas);
    };

    const showLoading = (value: boolean) => {
      if (value === loadingShown || cancelled) return;
      loadingShown = value;
      setLoading(value);
    };

    const tick = ({ fromDisplay }: FrameTick) => {
      if (!fromDisplay) return;
      if (first) {
        first = false;
        return;
      }
      if (!ready || !isGpuAvailable()) return;
      const tree = editor.renderer.getRenderTree() as RootNode | null;
      const settings = editor.project.getActiveOrNull()?.settings;
      const r = rendererFor();
      if (!tree || !settings || !r) return;
      const playing = editor.playback.getIsPlaying();
      // While playing, the frame the playhead reaches once this render is on screen.
      const lead = playing ? Math.round((latency.get() / 1000) * TICKS_PER_SECOND) : 0;
      const frameAt = (playhead: number) => previewFrameIndex({ playhead, lastFrameTime: editor.timeline.getLastFrameTime(), fps: settings.fps });
      const playhead = editor.playback.getCurrentTime();
      if (playing) prepareUpcomingVideo({ node: tree, t: playhead + lead, ahead: PREPARE_AHEAD, cache: videoCache });
      else videoCache.releasePrepared();
      const { time, index } = frameAt(playhead + lead);
      const compositor = getWasmCompositor();
      const now = performance.now();
      const host = sceneRef.current;
      const generation = getGpuGeneration();
      if (host && !state.inFlight && ((state.shown && !host.querySelector('canvas')) || generation !== gpuGeneration)) {
        // A new scene element, or a GPU restored after a loss on a new canvas: draw again and mount the canvas.
        gpuGeneration = generation;
        state.shown = null;
        state.attempt = null;
      }
      if (!state.inFlight) {
        // Playing pictures are drawn at the size they are shown; paused ones at the project's size.
        const size = playing && host ? playingDrawSize({ canvasWidth: r.width, canvasHeight: r.height, shownWidth: host.clientWidth, shownHeight: host.clientHeight, pixelRatio: window.devicePixelRatio }) : null;
        const key = size ? `${size.width}x${size.height}` : '';
        if (key !== drawKey) {
          drawKey = key;
          r.setDrawSize(size);
        }
      }
      const wanted = { index, tree, size: drawKey };
      // The last playing picture stays up undimmed after a pause, within the playing tolerance, until
      // the paused frame drawn at full size replaces it.
      const tolerance = playing || (state.shown?.size ?? '') !== '' ? PLAYING_TOLERANCE_FRAMES : 0;
      // Whether the picture is behind is a question of the playhead itself, not of the frame rendered ahead.
      const current = lead === 0 ? wanted : { index: frameAt(playhead).index, tree };
      const stale = isPictureStale(state, current, compositor.lastFrame, tolerance);
      // Until its first picture the panel has nothing else to show: it says it is loading at once.
      showLoading(gate(stale, now) || (stale && !drawn));
      if (!shouldStartRender(state, wanted, compositor.lastFrame, r, now)) return;
      state.attempt = { ...wanted, serial: compositor.lastFrame.serial };
      state.inFlight = true;
      const started = performance.now();
      void (async () => {
        try {
          await r.render({ node: tree, time });
          // Mounted with its picture, in the same task: the scene never shows the canvas empty.
          await mount(r);
          if (playing && editor.playback.getIsPlaying()) latency.record(performance.now() - started);
          state.shown = { ...wanted, serial: compositor.lastFrame.serial };
          drawn = true;
          // The loading state goes with the picture that ends it, not a display frame later.
          const playheadNow = frameAt(editor.playback.getCurrentTime()).index;
          if (!isPictureStale(state, { index: playheadNow, tree: editor.renderer.getRenderTree() ?? tree }, compositor.lastFrame, tolerance)) showLoading(false);
          if (sceneRef.current) sceneRef.current.dataset.frameTime = String(time);
          if (!cancelled) setHasPicture(true);
        } catch (error) {
          console.warn('Preview frame failed:', error);
        } finally {
          state.inFlight = false;
        }
      })();
    };
    // The editor's frame loop runs the playback clock before this, so each frame renders the playhead of that frame.
    const stopFrames = editor.frames.on('frame', tick);
    return () => {
      cancelled = true;
      stopFrames();
    };
  }, [editor, sceneRef]);
  return { hasPicture, loading };
}
