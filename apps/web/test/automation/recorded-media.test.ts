// The media the engine's fallback bridge recorded in a project reach the editor's media store when
// the editor opens the project.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { adoptRecordedMedia } from '@/editor/ai-editing/automation/recorded-media';
import { buildStoredEditor } from '../core/stored-editor';
import { engineInternals } from '../engine/load-engine';
import { fixtureProcessor, installWindow } from './helpers';

afterEach(() => vi.unstubAllGlobals());

describe('media the fallback recorded', () => {
  it('are imported under their recorded ids outside the undo history; what could not be read stays listed for the next open', async () => {
    installWindow();
    const { editor, storage, lifecycle } = buildStoredEditor();
    const fallback = engineInternals().createIndexedDbFallbackBridge({ indexedDB: globalThis.indexedDB, crypto: globalThis.crypto }, async () => null);
    const made = await fallback.createProject({ name: '代理的项目' });
    const { idMap } = await fallback.importMedia({
      media: [
        { id: 'a', url: 'https://media.test/a.mp4' },
        { id: 'gone', url: 'https://media.test/gone.mp4' },
        { id: 'pasted', name: 'p.mp4', base64: 'AAAA' },
      ],
    });
    await fallback.applyTimeline({ timeline: { main: [{ mediaId: idMap.a, duration: 2 }] } });
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      if (url.endsWith('gone.mp4')) return new Response('', { status: 404 });
      return new Response(JSON.stringify({ duration: 5, width: 16, height: 9, hasAudio: true }), { headers: { 'content-type': 'video/mp4' } });
    });

    await lifecycle.loadProject({ id: made.id });
    await adoptRecordedMedia(editor, storage, made.id, { processMedia: fixtureProcessor });
    const asset = editor.media.getAssets().find((a) => a.id === idMap.a);
    expect(asset).toMatchObject({ duration: 5, width: 16, source: { type: 'url', url: 'https://media.test/a.mp4' } });
    expect(editor.media.getAssets()).toHaveLength(1);
    expect(editor.command.canUndo()).toBe(false);
    const record = (await storage.loadProjectRecord({ id: made.id })) as unknown as { media: Array<{ id: string }> };
    expect(record.media.map((m) => m.id).sort()).toEqual([idMap.gone, idMap.pasted].sort());

    // The next open (the lifecycle's own wiring) finds the media stored; the entry that failed is
    // tried again, the base64 one cannot be.
    fetched.length = 0;
    await lifecycle.loadProject({ id: made.id });
    expect(editor.media.getAssets().map((a) => a.id)).toEqual([idMap.a]);
    expect(fetched).toEqual(['https://media.test/gone.mp4']);
  });
});
