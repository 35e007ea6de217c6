// Loaded into a page of the served editor origin by the sounds journeys: the sounds view mounted
// with an editor of its own, and what that editor's timeline holds.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { EditorCore } from '@/editor/core/editor-core';
import { MemoryProjectStorage } from '@/editor/core/services';
import { EditorContext } from '@/editor/core/use-editor';
import { SoundsView } from '@/ui/panels/sounds/SoundsView';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';

let editor: EditorCore | null = null;

const api = {
  mount() {
    editor = new EditorCore({ services: { registerDefaults: registerEditorFeatureKinds, storage: new MemoryProjectStorage() } });
    editor.project.createNewProject({ name: '音效测试' });
    const host = document.createElement('div');
    host.style.cssText = 'width:360px;height:600px;display:flex;flex-direction:column';
    document.body.appendChild(host);
    createRoot(host).render(createElement(EditorContext.Provider, { value: editor }, createElement(SoundsView)));
  },
  audioElements() {
    const tracks = editor?.scenes.getActiveSceneOrNull()?.tracks;
    return (tracks?.audio ?? []).flatMap((track) =>
      (track.elements as ReadonlyArray<{ type: string; name: string; startTime: number; sourceUrl?: string }>).map((e) => ({
        type: e.type,
        name: e.name,
        startTime: e.startTime,
        sourceUrl: e.sourceUrl ?? null,
      })),
    );
  },
};

(window as unknown as { __soundsE2E: typeof api }).__soundsE2E = api;
