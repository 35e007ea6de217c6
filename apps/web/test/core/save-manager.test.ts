import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { EditorCore } from '@/editor/core/editor-core';
import { MemoryProjectStorage } from '@/editor/core/services';
import { FLUSH_HELD_BACK_ERROR, FLUSH_WAIT_LIMIT_MS, SAVE_FAILED_TOAST } from '@/editor/managers/save-manager';
import type { TProject } from '@/model/project/types';
import { setupEditor, text, track, setTracks } from './fixtures';

class ControlledStorage extends MemoryProjectStorage {
  saves: Array<{ project: TProject; resolve: () => void; reject: (error: Error) => void }> = [];
  failWith: Error | null = null;

  override saveProject({ project }: { project: TProject }): Promise<void> {
    if (this.failWith) return Promise.reject(this.failWith);
    return new Promise((resolve, reject) => this.saves.push({ project, resolve, reject }));
  }
}

describe('save scheduling', () => {
  let editor: EditorCore;
  let storage: ControlledStorage;
  let toast: ReturnType<typeof vi.fn<(message: string, options?: { description?: string }) => void>>;

  beforeEach(() => {
    vi.useFakeTimers();
    storage = new ControlledStorage();
    toast = vi.fn<(message: string, options?: { description?: string }) => void>();
    editor = setupEditor({ storage, toast: { error: toast } });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.advanceTimersByTime(5000);
    storage.saves.forEach((s) => s.resolve());
    storage.saves = [];
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const change = (name: string) => editor.scenes.renameScene({ sceneId: editor.scenes.getActiveScene().id, name });

  it('ten changes 100 ms apart give one save, 800 ms after the last', async () => {
    for (let i = 0; i < 10; i++) {
      change(`n${i}`);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(storage.saves).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(699);
    expect(storage.saves).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(storage.saves).toHaveLength(1);
    expect(storage.saves[0].project.scenes[0].name).toBe('n9');
    expect(editor.save.getIsDirty()).toBe(true);
    storage.saves[0].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(editor.save.getIsDirty()).toBe(false);
  });

  it('a change during a save gives exactly one more save after it', async () => {
    change('a');
    await vi.advanceTimersByTimeAsync(800);
    expect(storage.saves).toHaveLength(1);
    change('b');
    change('c');
    await vi.advanceTimersByTimeAsync(5000);
    expect(storage.saves).toHaveLength(1);
    storage.saves[0].resolve();
    await vi.advanceTimersByTimeAsync(800);
    expect(storage.saves).toHaveLength(2);
    expect(storage.saves[1].project.scenes[0].name).toBe('c');
    storage.saves[1].resolve();
    await vi.advanceTimersByTimeAsync(5000);
    expect(storage.saves).toHaveLength(2);
  });

  it('a failed save keeps the project dirty, retries, toasts once, and flush reports it', async () => {
    storage.failWith = new Error('device gone');
    change('a');
    await vi.advanceTimersByTimeAsync(800);
    expect(editor.save.getIsDirty()).toBe(true);
    expect(toast).toHaveBeenCalledTimes(1);
    expect(toast).toHaveBeenCalledWith(SAVE_FAILED_TOAST, { description: 'device gone' });
    await expect(editor.save.flush()).rejects.toThrow('device gone');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(toast).toHaveBeenCalledTimes(1);
    expect(editor.save.getIsDirty()).toBe(true);

    storage.failWith = null;
    await vi.advanceTimersByTimeAsync(30_000);
    expect(storage.saves.length).toBeGreaterThan(0);
    storage.saves.forEach((s) => s.resolve());
    await vi.advanceTimersByTimeAsync(0);
    expect(editor.save.getIsDirty()).toBe(false);
    expect(storage.saves.at(-1)!.project.scenes[0].name).toBe('a');
  });

  it('flush saves at once and resolves when stored', async () => {
    change('now');
    const flushed = editor.save.flush();
    await vi.advanceTimersByTimeAsync(0);
    expect(storage.saves).toHaveLength(1);
    storage.saves[0].resolve();
    await expect(flushed).resolves.toBeUndefined();
    await vi.advanceTimersByTimeAsync(5000);
    expect(storage.saves).toHaveLength(1);
  });

  it('changes while paused are saved after resume; forced marks save even while paused', async () => {
    editor.save.pause();
    change('paused');
    await vi.advanceTimersByTimeAsync(5000);
    expect(storage.saves).toHaveLength(0);
    editor.save.markDirty({ force: true });
    editor.save.resume();
    await vi.advanceTimersByTimeAsync(800);
    expect(storage.saves).toHaveLength(1);
  });

  it('nothing is saved while the project loads, and pending saves are dropped without a project', async () => {
    editor.project.setIsLoading(true);
    setTracks(editor, { overlay: [track('t', 'text', [text('x', 0, 1)])] });
    await vi.advanceTimersByTimeAsync(3000);
    expect(storage.saves).toHaveLength(0);
    editor.project.setIsLoading(false);
    await vi.advanceTimersByTimeAsync(800);
    expect(storage.saves).toHaveLength(1);
    storage.saves[0].resolve();
    change('x');
    editor.project.closeProject();
    await vi.advanceTimersByTimeAsync(3000);
    expect(storage.saves).toHaveLength(1);
    expect(editor.save.getIsDirty()).toBe(false);
  });
});

describe('flush while saving is held back', () => {
  afterEach(() => vi.restoreAllMocks());

  it('waits for the load to end and then writes, instead of answering with nothing stored', async () => {
    const storage = new MemoryProjectStorage();
    const editor = setupEditor({ storage });
    const id = editor.project.getActive().metadata.id;
    await editor.save.flush();
    editor.save.pause();
    editor.project.setIsLoading(true);
    editor.scenes.renameScene({ sceneId: editor.scenes.getActiveScene().id, name: '加载中改名' });
    let settled = false;
    const flushed = editor.save.flush().then(() => (settled = true));
    await new Promise((r) => setTimeout(r, 20));
    expect(settled).toBe(false);
    editor.project.setIsLoading(false);
    await new Promise((r) => setTimeout(r, 20));
    expect(settled).toBe(false);
    editor.save.resume();
    await flushed;
    expect((await storage.loadProject({ id }))?.scenes[0].name).toBe('加载中改名');
  });

  it('reports a save still held back after the wait limit instead of hanging, and writes nothing', async () => {
    vi.useFakeTimers();
    try {
      const storage = new MemoryProjectStorage();
      const editor = setupEditor({ storage });
      const id = editor.project.getActive().metadata.id;
      await editor.save.flush();
      const stored = storage.projects.get(id);
      editor.save.pause();
      editor.scenes.renameScene({ sceneId: editor.scenes.getActiveScene().id, name: '未写入' });
      const flushed = editor.save.flush();
      const outcome = expect(flushed).rejects.toThrow(FLUSH_HELD_BACK_ERROR);
      await vi.advanceTimersByTimeAsync(FLUSH_WAIT_LIMIT_MS);
      await outcome;
      expect(storage.projects.get(id)).toBe(stored);
    } finally {
      vi.useRealTimers();
    }
  });
});
