// Loaded by the timeline journeys: the timeline panel over a small three-track project, a four-track
// project for gestures (with a draggable media item like the assets panel's), or over 1,000 elements
// on 10 tracks for the frame-time benchmark.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { TimelinePanel } from '@/ui/timeline';
import { bindEditorActions } from '@/ui/keybindings/handlers';
import { EditorCore } from '@/editor/core/editor-core';
import { MemoryProjectStorage } from '@/editor/core/services';
import { EditorContext } from '@/editor/core/use-editor';
import { buildEmptyTrack, buildTextElement } from '@/model/timeline/builders';
import type { AudioTrack, OverlayTrack, SceneTracks, TextElement, TextTrack, TimelineElement } from '@/model/timeline/types';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';
import { mediaDragData } from '@/ui/panels/assets/MediaView';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';

const TICKS = 120000;
let editor: EditorCore | null = null;

async function useEditorStyles(): Promise<void> {
  const html = await (await fetch('/editor/')).text();
  for (const href of html.match(/\/_next\/static\/[^"]+\.css/g) ?? []) {
    const link = Object.assign(document.createElement('link'), { rel: 'stylesheet', href });
    document.head.appendChild(link);
    await new Promise((resolve) => link.addEventListener('load', resolve, { once: true }));
  }
  document.body.className = 'bg-neutral-950 text-neutral-100';
}

const text = (id: string, start: number, duration: number): TextElement =>
  ({ ...(buildTextElement({ startTime: start * TICKS }) as Omit<TextElement, 'id'>), id, name: id, duration: duration * TICKS }) as TextElement;

function threeTracks(base: SceneTracks): SceneTracks {
  const overlay = { ...(buildEmptyTrack({ id: 'captions', type: 'text', name: 'Captions' }) as TextTrack), elements: [text('title', 2, 3), text('note', 8, 2)] };
  const audio = {
    ...(buildEmptyTrack({ id: 'music', type: 'audio', name: 'Music' }) as AudioTrack),
    elements: [{ id: 'song', name: 'song', type: 'audio', sourceType: 'upload', mediaId: 'song', startTime: 1 * TICKS, duration: 6 * TICKS, trimStart: 0, trimEnd: 0, params: {} }],
  } as AudioTrack;
  const main = { ...base.main, elements: [{ id: 'clip', name: 'clip', type: 'video', mediaId: 'clip', startTime: 0, duration: 4 * TICKS, trimStart: 0, trimEnd: 0, params: {} }] };
  return { overlay: [overlay], main, audio: [audio] } as unknown as SceneTracks;
}

/** Two text rows (the upper one with an animated title), the main track and an audio row. */
function gestures(base: SceneTracks): SceneTracks {
  const three = threeTracks(base);
  const animated = {
    ...text('title', 2, 3),
    animations: { opacity: { keys: [{ id: 'k1', time: 0, value: 1 }, { id: 'k2', time: TICKS, value: 0.5 }] } },
  } as unknown as TextElement;
  const upper = { ...(buildEmptyTrack({ id: 'titles', type: 'text', name: 'Titles' }) as TextTrack), elements: [animated] };
  const lower = { ...three.overlay[0], elements: [text('note', 8, 2), text('caption', 12, 2)] } as TextTrack;
  return { ...three, overlay: [upper, lower] };
}

function thousand(base: SceneTracks): SceneTracks {
  const overlay: OverlayTrack[] = Array.from({ length: 10 }, (_, t) => ({
    ...(buildEmptyTrack({ id: `t${t}`, type: 'text', name: `T${t}` }) as TextTrack),
    elements: Array.from({ length: 100 }, (_, i) => text(`e${t}-${i}`, i * 3 + (t % 3), 2)) as TimelineElement[] as TextElement[],
  }));
  return { overlay, main: base.main, audio: [] };
}

const api = {
  async mount(kind: 'three' | 'gestures' | 'thousand', width = 1000, height = 360): Promise<void> {
    const wasm = await (await fetch('/__e2e__/vistrel.wasm')).arrayBuffer();
    await loadVistrelModule({ wasmBinary: new Uint8Array(wasm) } as never);
    await useEditorStyles();
    editor = new EditorCore({ services: { registerDefaults: registerEditorFeatureKinds, storage: new MemoryProjectStorage() } });
    editor.project.createNewProject({ name: '时间线测试' });
    editor.media.setAssets({ assets: [{ id: 'clip', name: 'clip.mp4', type: 'video', duration: 4 }, { id: 'song', name: 'song.wav', type: 'audio', duration: 6 }] });
    const base = editor.scenes.getActiveScene().tracks;
    editor.scenes.updateSceneTracks({ tracks: kind === 'three' ? threeTracks(base) : kind === 'gestures' ? gestures(base) : thousand(base) });
    const source = Object.assign(document.body.appendChild(document.createElement('div')), { id: 'media-source', draggable: true, textContent: 'song.wav' });
    source.style.cssText = 'width:120px;height:24px;background:#333;color:#fff';
    source.addEventListener('dragstart', (e) => editor!.timeline.dragSource.begin({ dataTransfer: e.dataTransfer!, dragData: mediaDragData(editor!.media.getAssets()[1]!) }));
    source.addEventListener('dragend', () => editor!.timeline.dragSource.end());
    const host = Object.assign(document.body.appendChild(document.createElement('div')), { id: 'timeline-host' });
    host.style.cssText = `width:${width}px;height:${height}px`;
    // as the editor page does: toolbar buttons invoke the editor's actions
    bindEditorActions(editor);
    createRoot(host).render(createElement(EditorContext.Provider, { value: editor }, createElement(TimelinePanel)));
  },
  seek: (seconds: number) => editor?.playback.seek({ time: Math.round(seconds * TICKS) }),
  selected: () => editor?.selection.getSelectedElements().map((r) => r.elementId) ?? [],
  /** Each element as "track:id@seconds", rows top to bottom. */
  layout: () =>
    getTracksInDisplayOrder(editor!.timeline.getPreviewTracks()!).map((t) => t.elements.map((e) => `${e.id}@${+(e.startTime / TICKS).toFixed(3)}+${+(e.duration / TICKS).toFixed(3)}`)),
  undo: () => editor?.command.undo(),
  playhead: () => (editor?.playback.getCurrentTime() ?? 0) / TICKS,
  param: (id: string, key: string) =>
    getTracksInDisplayOrder(editor!.timeline.getPreviewTracks()!)
      .flatMap((t) => t.elements as ReadonlyArray<TimelineElement>)
      .find((e) => e.id === id)?.params[key],
  keyTimes: (id: string) => {
    const tracks = editor!.timeline.getPreviewTracks()!;
    const el = getTracksInDisplayOrder(tracks)
      .flatMap((t) => t.elements as ReadonlyArray<TimelineElement>)
      .find((e) => e.id === id);
    const channel = (el?.animations as Record<string, { keys: Array<{ time: number }> }> | undefined)?.opacity;
    return channel?.keys.map((k) => k.time / TICKS) ?? [];
  },

  /** Frame intervals while `step` runs once per animation frame for `frames` frames. */
  async frameTimes(frames: number, mode: 'scroll' | 'zoom'): Promise<{ times: number[]; longFrames: Array<{ duration: number; script: number; layout: number; paint: number }> }> {
    const rows = document.querySelector<HTMLElement>('[data-timeline-rows]')!;
    const panel = document.querySelector<HTMLElement>('[data-timeline-panel]')!;
    const times: number[] = [];
    // Long animation frames (over 50 ms) split into script, style and layout, and the rest of rendering.
    type Loaf = PerformanceEntry & { renderStart: number; styleAndLayoutStart: number };
    const longFrames: Array<{ duration: number; script: number; layout: number; paint: number }> = [];
    const observer = new PerformanceObserver((list) => {
      for (const e of list.getEntries() as Loaf[]) {
        const end = e.startTime + e.duration;
        const render = e.renderStart || end;
        const layoutStart = e.styleAndLayoutStart || end;
        longFrames.push({ duration: e.duration, script: render - e.startTime, layout: end - layoutStart, paint: layoutStart - render });
      }
    });
    try {
      observer.observe({ type: 'long-animation-frame' });
    } catch {
      // not offered by this browser
    }
    let last = performance.now();
    await new Promise<void>((resolve) => {
      let n = 0;
      const tick = (now: number) => {
        if (n > 0) times.push(now - last);
        last = now;
        if (mode === 'scroll') rows.scrollLeft = (n * 37) % Math.max(1, rows.scrollWidth - rows.clientWidth);
        else panel.dispatchEvent(new WheelEvent('wheel', { deltaY: n % 40 < 20 ? -30 : 30, ctrlKey: true, bubbles: true, cancelable: true, clientX: 400, clientY: 100 }));
        if (++n > frames) return resolve();
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    await new Promise((r) => setTimeout(r, 100));
    observer.disconnect();
    return { times, longFrames };
  },
};

Object.assign(window, { __timelineE2E: api });
