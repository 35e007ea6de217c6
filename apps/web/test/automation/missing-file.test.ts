// A path naming no file, on each of the shell's roads for reading it: the item fails as
// file_not_found with the path in its words, nothing of it is added or stored, and the refusal a
// call makes of such an import carries the code.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { importRefusal } from '@/editor/ai-editing/automation/import-failure';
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
  ])('%s fails as file_not_found naming the path; the other items import', async (_road, road) => {
    // Each road is the only one open: the command is refused for the others with other words.
    const win = installWindow({ invoke: () => Promise.reject('the command road must not be taken') });
    road((win.__ZENTU_SHELL__ as { core: Core }).core);
    const editor = setupBridgeEditor();
    const bridge = createZentuAiBridge({ editor, processMedia: fixtureProcessor });
    const result = await bridge.importMedia({
      media: [
        { id: 'gone', name: 'gone.mp4', tauriPath: GONE },
        { id: 'ok', name: 'ok.mp4', base64: mediaBase64({ duration: 2 }) },
      ],
    });
    expect(result.failed).toEqual([
      {
        tempId: 'gone',
        name: 'gone.mp4',
        code: 'file_not_found',
        reason: `media file not found: ${GONE} sourceType=tauriPath stage=tauri_read source=${GONE}`,
      },
    ]);
    expect(Object.keys(result.idMap)).toEqual(['ok']);
    expect(editor.media.getAssets().map((a) => a.name)).toEqual(['ok.mp4']);
    expect(importRefusal('refused', result.failed)).toMatchObject({ message: 'refused', code: 'file_not_found' });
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
