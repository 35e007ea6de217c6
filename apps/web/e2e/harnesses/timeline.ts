// Loaded by the timeline journeys: the timeline panel over a small three-track project, or over
// 1,000 elements on 10 tracks for the frame-time benchmark.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { TimelinePanel } from '@/components/timeline';
import { EditorCore } from '@/core/editor-core';
import { MemoryProjectStorage } from '@/core/services';
import { EditorContext } from '@/core/use-editor';
import { buildEmptyTrack, buildTextElement } from '@/timeline/builders';
import type { AudioTrack, OverlayTrack, SceneTracks, TextElement, TextTrack, TimelineElement } from '@/timeline/types';
import { loadVistrelModule } from '@/wasm/vistrel-module';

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

function thousand(base: SceneTracks): SceneTracks {
  const overlay: OverlayTrack[] = Array.from({ length: 10 }, (_, t) => ({
    ...(buildEmptyTrack({ id: `t${t}`, type: 'text', name: `T${t}` }) as TextTrack),
    elements: Array.from({ length: 100 }, (_, i) => text(`e${t}-${i}`, i * 3 + (t % 3), 2)) as TimelineElement[] as TextElement[],
  }));
  return { overlay, main: base.main, audio: [] };
}

const api = {
  async mount(kind: 'three' | 'thousand', width = 1000, height = 360): Promise<void> {
    const wasm = await (await fetch('/__e2e__/vistrel.wasm')).arrayBuffer();
    await loadVistrelModule({ wasmBinary: new Uint8Array(wasm) } as never);
    await useEditorStyles();
    editor = new EditorCore({ services: { storage: new MemoryProjectStorage() } });
    editor.project.createNewProject({ name: '时间线测试' });
    editor.media.setAssets({ assets: [{ id: 'clip', name: 'clip.mp4', type: 'video', duration: 4 }, { id: 'song', name: 'song.wav', type: 'audio', duration: 6 }] });
    const base = editor.scenes.getActiveScene().tracks;
    editor.scenes.updateSceneTracks({ tracks: kind === 'three' ? threeTracks(base) : thousand(base) });
    const host = Object.assign(document.body.appendChild(document.createElement('div')), { id: 'timeline-host' });
    host.style.cssText = `width:${width}px;height:${height}px`;
    createRoot(host).render(createElement(EditorContext.Provider, { value: editor }, createElement(TimelinePanel)));
  },
  seek: (seconds: number) => editor?.playback.seek({ time: Math.round(seconds * TICKS) }),
  selected: () => editor?.selection.getSelectedElements().map((r) => r.elementId) ?? [],

  /** Frame intervals while `step` runs once per animation frame for `frames` frames. */
  async frameTimes(frames: number, mode: 'scroll' | 'zoom'): Promise<number[]> {
    const rows = document.querySelector<HTMLElement>('[data-timeline-rows]')!;
    const panel = document.querySelector<HTMLElement>('[data-timeline-panel]')!;
    const times: number[] = [];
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
    return times;
  },
};

Object.assign(window, { __timelineE2E: api });
