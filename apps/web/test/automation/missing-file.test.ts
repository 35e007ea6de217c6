// A path naming no file, on each of the shell's roads for reading it: the call is refused as
// file_not_found with the path in its words and nothing of it is added or stored; where a call
// leaves such an item out (media a project recorded, brought in as it opens), the item fails with
// that code.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { importRefusal } from '@/editor/ai-editing/automation/import-failure';
import { importMedia } from '@/editor/ai-editing/automation/import-media';
import { buildStoredEditor } from '../core/stored-editor';
import { fixtureProcessor, installWindow, mediaBase64, setupBridgeEditor } from './helpers';

afterEach(() => vi.unstubAllGlobals());

// The shell's one text for a path that names nothing, whichever road met it.
const NO_SUCH_PATH = 'Path does not exist.';
const GONE = '/m/素材/gone.mp4';

type Core = Record<string, unknown>;

describe('a missing file', () => {
  it.each([
    ['read by command', (core: Core) => (core.invoke = () => Promise.reject(NO_SUCH_PATH))],
    [
      'streamed from the local-media address',
      (core: Core) => {
        core.localMediaUrl = (path: string) => `zentu://localhost/local-media?path=${encodeURIComponent(path)}`;
        vi.stubGlobal('fetch', async () => new Response(NO_SUCH_PATH, { status: 404 }));
      },
    ],
    ['handed over by the shell', (core: Core) => (core.localMediaFile = () => Promise.reject(NO_SUCH_PATH))],
  ])('%s refuses the import as file_not_found naming the path; nothing of it is added or stored', async (_road, road) => {
    // Each road is the only one open: the command is refused for the others with other words, so
    // the look before the read tells nothing there and the road itself meets the missing file.
    const win = installWindow({ invoke: () => Promise.reject('the command road must not be taken') });
    road((win.__ZENTU_SHELL__ as { core: Core }).core);
    const { editor, storage } = buildStoredEditor();
    editor.project.createNewProject({ name: 'Test' });
    const bridge = createZentuAiBridge({ editor, processMedia: fixtureProcessor });
    await expect(
      bridge.importMedia({
        media: [
          { id: 'ok', name: 'ok.mp4', base64: mediaBase64({ duration: 2 }) },
          { id: 'gone', name: 'gone.mp4', tauriPath: GONE },
        ],
      }),
    ).rejects.toMatchObject({ message: `media file not found: ${GONE}`, code: 'file_not_found' });
    expect(editor.media.getAssets()).toEqual([]);
    expect(editor.command.canUndo()).toBe(false);
    const projectId = editor.project.getActive().metadata.id;
    expect(await storage.mediaFiles(projectId).list()).toEqual([]);
    expect((await storage.loadProjectMediaAssets({ projectId })).assets).toEqual([]);
  });

  it('the media a project recorded by path come in without a file gone since, which stays for a later open', async () => {
    installWindow({ invoke: () => Promise.reject(NO_SUCH_PATH) });
    const editor = setupBridgeEditor();
    const result = await importMedia(
      editor,
      { media: [{ id: 'gone', name: 'gone.mp4', tauriPath: GONE }, { id: 'ok', name: 'ok.mp4', base64: mediaBase64({ duration: 2 }) }] },
      { processMedia: fixtureProcessor, keepIds: true, undoable: false, leaveOutMissingFiles: true },
    );
    expect(result.failed).toEqual([
      {
        tempId: 'gone',
        name: 'gone.mp4',
        code: 'file_not_found',
        reason: `media file not found: ${GONE} sourceType=tauriPath stage=tauri_read source=${GONE}`,
      },
    ]);
    expect(editor.media.getAssets().map((a) => a.id)).toEqual(['ok']);
    expect(importRefusal('refused', result.failed)).toMatchObject({ message: 'refused', code: 'file_not_found' });
  });

  it('media in a project call at a missing path refuse it naming the path, and nothing is added', async () => {
    installWindow({ invoke: () => Promise.reject(NO_SUCH_PATH) });
    const editor = setupBridgeEditor();
    const bridge = createZentuAiBridge({ editor, processMedia: fixtureProcessor });
    await expect(
      bridge.applyProject({ media: [{ id: 'v', name: 'v.mp4', tauriPath: GONE }], timeline: { main: [{ mediaId: 'v', duration: 1 }] } }),
    ).rejects.toMatchObject({ message: `media file not found: ${GONE}`, code: 'file_not_found' });
    expect(editor.media.getAssets()).toEqual([]);
    expect(editor.scenes.getActiveScene().tracks.main.elements).toEqual([]);
  });

  it('music at a missing path is refused naming the path, and nothing is added', async () => {
    installWindow({ invoke: () => Promise.reject(NO_SUCH_PATH) });
    const editor = setupBridgeEditor();
    const bridge = createZentuAiBridge({ editor, processMedia: fixtureProcessor });
    await expect(bridge.applyBgm({ tauriPath: '/m/gone.mp3' })).rejects.toThrow('media file not found: /m/gone.mp3');
    expect(editor.media.getAssets()).toEqual([]);
    expect(editor.command.canUndo()).toBe(false);
  });

  it('any other refusal keeps the shell words and no such code', async () => {
    installWindow({ invoke: () => Promise.reject('Path is not a file.') });
    const bridge = createZentuAiBridge({ editor: setupBridgeEditor(), processMedia: fixtureProcessor });
    const { failed } = await bridge.importMedia({ media: [{ name: 'dir', tauriPath: '/m/dir' }] });
    expect(failed[0]).toMatchObject({ code: 'import_failed', reason: expect.stringMatching(/^Path is not a file\. /) });
    expect(importRefusal('refused', failed)).not.toHaveProperty('code');
  });
});
