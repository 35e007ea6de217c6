// @vitest-environment jsdom
// The editor's own messages that reach a person (toasts, the export popover's failure, the sounds
// tab's notice, the paste refusals) are Chinese, each produced here by the code path that shows it.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { RendererActions } from '@/editor/lifecycle/renderer-actions';
import { handleMediaPaste } from '@/editor/media/paste-media';
import { desktopClipboardReader } from '@/editor/media/system-clipboard';
import { buildNewProject } from '@/model/project/scenes';
import { encodeAudioBuffer, type AudioEncoderLike } from '@/render/export/audio-encoding';
import { SavedSoundsStorage } from '@/editor/sounds/saved-sounds-storage';
import { createSoundSearchController } from '@/editor/sounds/search-controller';
import { createSoundsStore } from '@/editor/sounds/sounds-store';
import { S, setTracks, setupEditor, text, track } from '../core/fixtures';
import { setupLifecycle } from '../storage/lifecycle-fixture';

const silence = { length: 4096, sampleRate: 44100, numberOfChannels: 2, copyFromChannel: () => {} } as unknown as AudioBuffer;

/** An encoder that accepts everything and never hands out a packet. */
function mutedEncoder(): AudioEncoderLike {
  let state = 'configured';
  return { configure() {}, encode() {}, flush: async () => {}, close: () => void (state = 'closed'), encodeQueueSize: 0, get state() { return state; } };
}

async function rejection(run: () => Promise<unknown>): Promise<string> {
  try {
    await run();
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
  throw new Error('expected a failure');
}

async function mediaLoadToast(): Promise<string> {
  const { storage, media, lifecycle, toast } = setupLifecycle();
  const project = buildNewProject({ name: '旧项目' });
  await storage.saveProject({ project });
  vi.spyOn(media, 'loadProjectMedia').mockRejectedValue(new Error('disk read failed'));
  await lifecycle.loadProject({ id: project.metadata.id });
  return toast.error.mock.calls[0]![0] as string;
}

async function exportWithoutRenderer(): Promise<string> {
  const editor = setupEditor();
  // A title needs no media, so the export is not refused for lost media first.
  setTracks(editor, { overlay: [track('titles', 'text', [text('t', 0, 2)])] });
  expect(editor.timeline.getTotalDuration()).toBe(2 * S);
  const result = await new RendererActions(editor, null).exportProject({ options: { format: 'mp4', quality: 'high' } });
  return result.error ?? '';
}

async function soundsWithoutCloud(): Promise<string> {
  (window as unknown as { __ZENTU_SHELL__?: unknown }).__ZENTU_SHELL__ = { core: { invoke: async () => null } };
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const store = createSoundsStore(new SavedSoundsStorage());
  await createSoundSearchController(store).loadTopSounds();
  return store.getState().error ?? '';
}

afterEach(() => {
  delete (window as unknown as { __ZENTU_SHELL__?: unknown }).__ZENTU_SHELL__;
  vi.restoreAllMocks();
});

describe('the editor speaks Chinese in its own messages', () => {
  it.each<[string, () => Promise<string>]>([
    ['the toast when a project opens with unreadable media', mediaLoadToast],
    ['the export failure without a frame renderer', exportWithoutRenderer],
    ['the export failure in a window without an audio encoder', () => rejection(() => encodeAudioBuffer({ audio: silence, codec: 'aac', bitrate: 128000 }))],
    ['the export failure when the audio encoder gives nothing', () => rejection(() => encodeAudioBuffer({ audio: silence, codec: 'aac', bitrate: 128000, createEncoder: mutedEncoder, createAudioData: () => ({ close() {} }) as unknown as AudioData }))],
    ['the sounds tab when no cloud is set up', soundsWithoutCloud],
  ])('%s', async (_name, shown) => {
    const text = await shown();
    expect(text).toMatch(/\p{Script=Han}/u);
    // No English sentence and no request address next to the Chinese.
    expect(text).not.toMatch(/[A-Za-z]{2,}[ ,.]+[A-Za-z]{2,}/);
    expect(text).not.toContain('/api/');
  });

  it('a paste names each copied file the desktop shell could not hand over, and why', async () => {
    // The shell's answer to the clipboard command, as its page script passes it on.
    const refused = [{ name: 'gone.png', reason: 'missing' }, { name: '私密.mp3', reason: 'unreadable' }];
    (window as unknown as { __ZENTU_SHELL__?: unknown }).__ZENTU_SHELL__ = { core: { invoke: async () => null, clipboardMediaFiles: async () => ({ files: [], refused }) } };
    const editor = setupEditor();
    const notify = { error: vi.fn() };
    const paste = { isTrusted: true, clipboardData: { items: [] }, preventDefault: () => {} } as unknown as ClipboardEvent;
    await handleMediaPaste(paste, { editor, platform: {} as never, notify, toast: { promise: vi.fn() }, activeElement: () => null, readSystemClipboard: desktopClipboardReader() });
    expect(notify.error.mock.calls).toEqual([
      ['无法粘贴 gone.png', { description: '文件已不存在。' }],
      ['无法粘贴 私密.mp3', { description: '无法读取该文件。' }],
    ]);
    expect(editor.media.getAssets()).toEqual([]);
  });

  it('an export that throws is logged under "Export failed:" with its error', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const editor = setupEditor();
    setTracks(editor, { overlay: [track('titles', 'text', [text('t', 0, 2)])] });
    // A format no exporter writes is refused before the renderer is asked for anything.
    const result = await new RendererActions(editor, {} as never).exportProject({ options: { format: 'avi' as never, quality: 'high' } });
    expect(result.success).toBe(false);
    expect(logged).toHaveBeenCalledWith('Export failed:', expect.objectContaining({ message: result.error }));
  });
});
