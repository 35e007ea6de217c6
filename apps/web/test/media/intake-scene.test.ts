// Files pasted or dropped on one scene land in it, over the real editor and storage, though another
// scene is shown by the time they are read: the person's undo of a step made in the other scene
// shows that scene meanwhile, or the person went there and holds a drag. The scene they came in on
// is shown as they land (but for a drag held elsewhere, which keeps its scene shown); the other
// scene, on screen and in the store, holds none of them.
import { describe, expect, it, vi } from 'vitest';
import { InsertElementCommand } from '@/editor/commands/timeline/element-commands';
import type { EditorCore } from '@/editor/core/editor-core';
import { handleMediaPaste } from '@/editor/media/paste-media';
import { processMediaAssets, type MediaProcessingPlatform } from '@/editor/media/process-media';
import { intakeLimitMs } from '@/editor/media/intake-bounds';
import { buildTextElement } from '@/model/timeline/builders';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import type { SceneTracks } from '@/model/timeline/types';
import { DragDropController } from '@/ui/timeline/controllers/drag-drop';
import { gestureContextOver } from '../core/gesture-context';
import { buildStoredEditor } from '../core/stored-editor';
import { until } from '../wait';
import { slowPlatform } from './slow-platform';

const FILE = new File(['p0'], 'p0.png', { type: 'image/png' });

/** The names of the clips of a scene's tracks. */
const clipsOf = (tracks: SceneTracks) => getTracksInDisplayOrder(tracks).flatMap((t) => t.elements.map((e) => e.name));

/** The paste of the editor page, or a drop of the file onto the timeline's empty space, begun now. */
function takeIn(how: 'paste' | 'drop', editor: EditorCore, platform: MediaProcessingPlatform): void {
  if (how === 'paste') {
    const event = { isTrusted: false, clipboardData: { items: [{ kind: 'file', type: FILE.type, getAsFile: () => FILE }] }, preventDefault: () => {} } as unknown as ClipboardEvent;
    void handleMediaPaste(event, { editor, platform, notify: { error: vi.fn() }, toast: { promise: vi.fn() }, activeElement: () => null, waitForPaint: async () => {} });
    return;
  }
  const drop = new DragDropController(gestureContextOver(editor), async (files, place) => {
    await place(await processMediaAssets(files, { platform, notify: { error: vi.fn() }, limitOf: (file) => intakeLimitMs(file.size) }));
  });
  const dataTransfer = { types: ['Files'], files: [FILE], getData: () => '' } as unknown as DataTransfer;
  drop.onDrop({ dataTransfer, clientX: 100, clientY: 400, preventDefault: () => {}, stopPropagation: () => {} } as unknown as DragEvent);
}

/** A project with a title made in its other scene, the main scene shown again. */
async function twoScenes() {
  const setup = buildStoredEditor();
  const { editor, lifecycle } = setup;
  const id = await lifecycle.createNewProject({ name: 'A' });
  const main = editor.scenes.getActiveScene().id;
  const other = editor.scenes.createScene({ name: '场景二' });
  editor.scenes.switchToScene({ sceneId: other });
  editor.command.execute({ command: new InsertElementCommand({ element: buildTextElement({ raw: { name: '场景二的标题' }, startTime: 0 }), placement: { mode: 'auto' } }) });
  editor.scenes.switchToScene({ sceneId: main });
  return { ...setup, id, main, other };
}

/** Each scene's clips, as the editor holds them and as the store does. */
async function clipsByScene({ editor, storage }: Awaited<ReturnType<typeof twoScenes>>, id: string, scenes: string[]) {
  await editor.save.flush();
  const shown = new Map(editor.scenes.getScenes().map((s) => [s.id, clipsOf(s.tracks)]));
  const stored = await storage.loadProject({ id });
  const kept = new Map(stored!.scenes.map((s) => [s.id, clipsOf(s.tracks)]));
  return { shown: scenes.map((s) => shown.get(s)), stored: scenes.map((s) => kept.get(s)) };
}

describe('files taken in on the main scene while the other one is shown', () => {
  it.each(['paste', 'drop'] as const)('a %s read while an undo shows the other scene lands in the main one, shown again; its undo takes it back there', async (how) => {
    const setup = await twoScenes();
    const { editor, id, main, other } = setup;
    const { platform, loadImage, finish } = slowPlatform();

    takeIn(how, editor, platform);
    await until(() => loadImage.mock.calls.length > 0, 'the file being read');
    // Ctrl+Z while the file is read: the title goes, and its scene is shown.
    editor.command.undo();
    expect(editor.scenes.getActiveScene().id).toBe(other);
    finish();
    await until(() => editor.media.getAssets().length === 1 && !editor.interaction.inFlight().intake, 'the file landed and stored');

    expect(editor.scenes.getActiveScene().id).toBe(main);
    expect(await clipsByScene(setup, id, [main, other])).toEqual({ shown: [['p0.png'], []], stored: [['p0.png'], []] });
    editor.command.undo();
    expect([editor.scenes.getActiveScene().id, clipsOf(editor.scenes.getActiveScene().tracks)]).toEqual([main, []]);
  });

  it.each(['paste', 'drop'] as const)('a %s landing while the person holds a drag in the other scene lands in the main one, the drag left where it is', async (how) => {
    const setup = await twoScenes();
    const { editor, id, main, other } = setup;
    const { platform, loadImage, finish } = slowPlatform();

    takeIn(how, editor, platform);
    await until(() => loadImage.mock.calls.length > 0, 'the file being read');
    editor.scenes.switchToScene({ sceneId: other });
    const ended = vi.fn();
    const drag = editor.interaction.openSession({ onEnd: ended });
    finish();
    await until(() => editor.media.getAssets().length === 1, 'the file landed');

    expect([editor.scenes.getActiveScene().id, drag.isOpen(), ended.mock.calls]).toEqual([other, true, []]);
    drag.release();
    await until(() => !editor.interaction.inFlight().intake, 'the file stored');
    expect(await clipsByScene(setup, id, [main, other])).toEqual({ shown: [['p0.png'], ['场景二的标题']], stored: [['p0.png'], ['场景二的标题']] });
  });
});
