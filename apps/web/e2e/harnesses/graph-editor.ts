// Loaded by the bookmark and graph editor journeys: the timeline panel over one text element whose
// opacity runs linearly from 0 at 0 s to 1 at 2 s, with its first keyframe selected, and a readout
// of the opacity at 1 s as the timeline shows it (preview included) and as stored.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { resolveOpacityAtTime } from '@/model/animation/evaluate';
import { TimelinePanel } from '@/ui/timeline';
import { bindEditorActions } from '@/ui/keybindings/handlers';
import { EditorCore } from '@/editor/core/editor-core';
import { MemoryProjectStorage } from '@/editor/core/services';
import { EditorContext, useEditor } from '@/editor/core/use-editor';
import { buildEmptyTrack, buildTextElement } from '@/model/timeline/builders';
import type { SceneTracks, TextElement, TextTrack } from '@/model/timeline/types';
import { loadVistrelModule } from '@/base/wasm/vistrel-module';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';

const TICKS = 120000;

async function useEditorStyles(): Promise<void> {
  const html = await (await fetch('/editor/')).text();
  for (const href of html.match(/\/_next\/static\/[^"]+\.css/g) ?? []) {
    const link = Object.assign(document.createElement('link'), { rel: 'stylesheet', href });
    document.head.appendChild(link);
    await new Promise((resolve) => link.addEventListener('load', resolve, { once: true }));
  }
  document.body.className = 'dark bg-neutral-950 text-neutral-100';
}

const midOpacity = (tracks: SceneTracks | null) => resolveOpacityAtTime(tracks?.overlay[0]?.elements[0]?.animations, TICKS, 0).toFixed(3);

function Readout() {
  const shown = useEditor((e) => midOpacity(e.timeline.getPreviewTracks()));
  const stored = useEditor((e) => midOpacity(e.scenes.getActiveSceneOrNull()?.tracks ?? null));
  return createElement('div', { id: 'readout', 'data-shown': shown, 'data-stored': stored, style: { padding: 8 } }, `opacity at 1 s: ${shown} (stored ${stored})`);
}

let editor: EditorCore | null = null;
const api = {
  async mount(): Promise<void> {
    const wasm = await (await fetch('/__e2e__/vistrel.wasm')).arrayBuffer();
    await loadVistrelModule({ wasmBinary: new Uint8Array(wasm) } as never);
    await useEditorStyles();
    editor = new EditorCore({ services: { registerDefaults: registerEditorFeatureKinds, storage: new MemoryProjectStorage() } });
    editor.project.createNewProject({ name: '曲线测试' });
    const base = editor.scenes.getActiveScene().tracks;
    const element = {
      ...(buildTextElement({ startTime: 0 }) as object),
      id: 'title',
      name: 'title',
      duration: 4 * TICKS,
      animations: { opacity: { keys: [{ id: 'k1', time: 0, value: 0, segmentToNext: 'linear' }, { id: 'k2', time: 2 * TICKS, value: 1, segmentToNext: 'linear' }] } },
    } as unknown as TextElement;
    const track = { ...(buildEmptyTrack({ id: 'captions', type: 'text', name: 'Captions' }) as TextTrack), elements: [element] };
    editor.scenes.updateSceneTracks({ tracks: { ...base, overlay: [track] } as SceneTracks });
    editor.selection.setSelectedKeyframes({ keyframes: [{ trackId: 'captions', elementId: 'title', propertyPath: 'opacity', keyframeId: 'k1' }] });
    const host = Object.assign(document.body.appendChild(document.createElement('div')), { id: 'timeline-host' });
    host.style.cssText = 'width:1000px;height:300px;margin-top:260px';
    // as the editor page does: toolbar buttons invoke the editor's actions
    bindEditorActions(editor);
    createRoot(host).render(
      createElement(EditorContext.Provider, { value: editor }, createElement(Readout), createElement(TimelinePanel)),
    );
  },
  undo: () => editor?.command.undo(),
};

Object.assign(window, { __graphEditorE2E: api });
