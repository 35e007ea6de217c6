/** The preview's render tree controller and its render loop bound to the playhead. */
'use client';

import { useEffect, useState, type RefObject } from 'react';
import type { EditorCore } from '@/core/editor-core';
import { CanvasRenderer, ensureGpuReady } from '@/rendering/canvas-renderer';
import { buildEditorScene } from '@/rendering/page-frame-renderer';
import type { RootNode } from '@/rendering/scene';
import { getGpuGeneration, isGpuAvailable } from '@/wasm/gpu-renderer';
import { previewFrameIndex } from './viewport-math';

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
 * Renders the tree at the playhead on display refreshes, only when the frame index or the tree
 * changed and never two at once; the compositor's canvas is mounted into `sceneRef`.
 * Returns whether a picture has been drawn.
 */
export function usePreviewRenderLoop(editor: EditorCore, sceneRef: RefObject<HTMLDivElement | null>): boolean {
  const [hasPicture, setHasPicture] = useState(false);
  useEffect(() => {
    let cancelled = false;
    let raf = 0;
    let first = true;
    let inFlight = false;
    let lastIndex = -1;
    let lastTree: RootNode | null = null;
    let lastGeneration = getGpuGeneration();
    let renderer: CanvasRenderer | null = null;
    let rendererKey = '';
    let mounted: HTMLCanvasElement | null = null;
    let ready = false;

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
        lastIndex = -1;
      }
      return renderer;
    };

    const mount = async (r: CanvasRenderer) => {
      const canvas = await r.getOutputCanvas();
      const host = sceneRef.current;
      if (host && canvas.parentElement !== host) {
        host.replaceChildren(canvas);
        mounted = canvas;
      }
    };

    const tick = () => {
      raf = requestAnimationFrame(tick);
      if (first) {
        first = false;
        return;
      }
      if (!ready || inFlight || !isGpuAvailable()) return;
      const tree = editor.renderer.getRenderTree() as RootNode | null;
      const settings = editor.project.getActiveOrNull()?.settings;
      const r = rendererFor();
      if (!tree || !settings || !r) return;
      const { time, index } = previewFrameIndex({ playhead: editor.playback.getCurrentTime(), lastFrameTime: editor.timeline.getLastFrameTime(), fps: settings.fps });
      // A GPU restored after a loss draws on a new canvas: the frame is drawn and mounted again.
      const generation = getGpuGeneration();
      if (index === lastIndex && tree === lastTree && generation === lastGeneration && mounted?.parentElement === sceneRef.current) return;
      lastIndex = index;
      lastTree = tree;
      lastGeneration = generation;
      inFlight = true;
      void (async () => {
        try {
          await mount(r);
          await r.render({ node: tree, time });
          if (!cancelled) setHasPicture(true);
        } catch (error) {
          console.warn('Preview frame failed:', error);
        } finally {
          inFlight = false;
        }
      })();
    };
    raf = requestAnimationFrame(tick);
    return () => {
      cancelled = true;
      cancelAnimationFrame(raf);
    };
  }, [editor, sceneRef]);
  return hasPicture;
}
