// A person's import is bounded in proportion to the file's size: a probe or a store that does not
// finish in time ends with a notice, the file joins the project whole or not at all, and the intake
// ends, so an agent's write waiting behind it goes on.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { INTAKE_BASE_MS, INTAKE_MS_PER_100_MB, intakeLimitMs, intakeTimedOutText } from '@/editor/media/intake-bounds';
import { handleMediaPaste } from '@/editor/media/paste-media';
import { processMediaAssets, type MediaProcessingPlatform } from '@/editor/media/process-media';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import { setupEditor } from '../core/fixtures';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const MB = 1024 * 1024;

const platform = (over: Partial<MediaProcessingPlatform> = {}): MediaProcessingPlatform => ({
  canStoreFile: async () => ({ canStore: true, reason: 'enough-space', availableBytes: null }),
  createObjectUrl: () => 'blob:x',
  revokeObjectUrl: vi.fn(),
  loadImage: async () => ({ width: 100, height: 50, image: {} as CanvasImageSource }),
  renderThumbnail: () => 'data:image/jpeg;t',
  readVideoFile: async () => Promise.reject(new Error('unused')),
  readMediaDuration: async () => 3,
  yieldToEventLoop: async () => {},
  ...over,
});

const paste = (files: File[]) =>
  ({ isTrusted: false, clipboardData: { items: files.map((f) => ({ kind: 'file', type: f.type, getAsFile: () => f })) }, preventDefault: () => {} }) as unknown as ClipboardEvent;

const clipsOf = (editor: ReturnType<typeof setupEditor>) => getTracksInDisplayOrder(editor.scenes.getActiveScene().tracks).flatMap((t): readonly unknown[] => t.elements);

describe("a person's import", () => {
  it.each([
    [0, INTAKE_BASE_MS],
    [1, INTAKE_BASE_MS + INTAKE_MS_PER_100_MB],
    [100 * MB, INTAKE_BASE_MS + INTAKE_MS_PER_100_MB],
    [100 * MB + 1, INTAKE_BASE_MS + 2 * INTAKE_MS_PER_100_MB],
    [2048 * MB, INTAKE_BASE_MS + 21 * INTAKE_MS_PER_100_MB],
  ])('of %s bytes may take %s ms for each stage', (bytes, limit) => {
    expect(intakeLimitMs(bytes)).toBe(limit);
  });

  it('leaves out a file whose probe passes its bound, says so, and goes on with the next', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const notify = { error: vi.fn() };
    const revoke = vi.fn();
    let n = 0;
    const stalled = platform({ revokeObjectUrl: revoke, readMediaDuration: () => (++n === 1 ? new Promise<number>(() => {}) : Promise.resolve(3)) });
    const files = [new File(['a'], 'stuck.mp3', { type: 'audio/mpeg' }), new File(['b'], 'fine.mp3', { type: 'audio/mpeg' })];
    const processing = processMediaAssets(files, { platform: stalled, notify, limitOf: (file) => intakeLimitMs(file.size) });
    await vi.advanceTimersByTimeAsync(intakeLimitMs(1));
    expect((await processing).map((a) => a.name)).toEqual(['fine.mp3']);
    expect(notify.error.mock.calls).toEqual([[intakeTimedOutText('stuck.mp3')]]);
    expect(revoke).toHaveBeenCalledTimes(1);
  });

  it("whose store passes its bound leaves the project without the medium or its clip, ends, and lets the agent's write waiting on it go on", async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const editor = setupEditor();
    const error = vi.fn();
    editor.services.toast.error = error;
    let landLate!: () => void;
    const save = vi.spyOn(editor.services.storage, 'saveMediaAsset').mockReturnValue(new Promise<void>((resolve) => (landLate = resolve)));
    const remove = vi.spyOn(editor.services.storage, 'deleteMediaAsset');
    const file = new File(['a'], 'a.png', { type: 'image/png' });
    const pasting = handleMediaPaste(paste([file]), { editor, platform: platform(), notify: { error: vi.fn() }, toast: { promise: vi.fn() }, activeElement: () => null, waitForPaint: async () => {} });
    await vi.waitFor(() => expect(save).toHaveBeenCalled());
    const agent = editor.interaction.agentTurn({ limitMs: 60 * 60 * 1000 }, () => 'written');
    expect([editor.media.getAssets().length, clipsOf(editor).length, editor.interaction.inFlight().intake]).toEqual([1, 1, true]);
    await vi.advanceTimersByTimeAsync(intakeLimitMs(file.size));
    await pasting;
    await expect(agent).resolves.toBe('written');
    expect([editor.media.getAssets(), clipsOf(editor), editor.interaction.inFlight().intake]).toEqual([[], [], false]);
    expect(error).toHaveBeenCalledWith(intakeTimedOutText('a.png'));
    // Bytes that land after all are let go: nothing of the file stays stored.
    const assetId = save.mock.calls[0][0].asset.id;
    landLate();
    await vi.waitFor(() => expect(remove).toHaveBeenCalledWith({ projectId: editor.project.getActive().metadata.id, id: assetId }));
  });
});
