// @vitest-environment jsdom
// The open drafts' rules on their own, and what a project switch does with a gesture under way (a
// timeline drag, a trim, a drag on the preview): let go, it lands in the project it began in and the
// switch follows; not let go within the wait, it is cancelled (nothing moves) and the person told.
import { describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { DraftRegistry } from '@/editor/core/drafts';
import type { EditorCore } from '@/editor/core/editor-core';
import type { TProject } from '@/model/project/types';
import type { SceneTracks } from '@/model/timeline/types';
import { getRowRects } from '@/model/timeline/view/drop-target';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import type { PreviewInteractionHost } from '@/ui/preview/interaction/host';
import { PreviewInteractionController } from '@/ui/preview/interaction/selection-controller';
import { ElementInteractionController } from '@/ui/timeline/controllers/element-interaction';
import { ResizeController } from '@/ui/timeline/controllers/resize-controller';
import { image, S, setTracks, track } from './fixtures';
import { mouse, gestureContextOver } from './gesture-context';
import { buildStoredEditor } from './stored-editor';
import { until } from '../wait';

describe('the open drafts', () => {
  it('closing commits each draft before closing its field, in the order they began, and a failed one stops none', async () => {
    const registry = new DraftRegistry({ activeProjectId: () => 'p1', hasElement: () => true });
    const seen: string[] = [];
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const a = registry.begin({ commit: () => void seen.push('commit a'), close: () => void seen.push('close a') });
    registry.begin({
      commit: () => {
        throw new Error('no');
      },
      close: () => void seen.push('close b'),
    });
    registry.begin({ commit: async () => void seen.push(`commit c, current: ${a.isCurrent()}`), close: () => void seen.push('close c') });

    const closed = registry.closeAll();
    // What each commit writes in this turn is written before any later field closes.
    expect(seen).toEqual(['commit a', 'close a', 'close b', 'commit c, current: false', 'close c']);
    await closed;
    expect(error).toHaveBeenCalledTimes(1);
    expect([registry.count(), a.isCurrent()]).toEqual([0, false]);
    error.mockRestore();
  });
});

/** Where the person's first picture i1 stands in a project: its track, start, length (s) and X position. */
const i1Of = (project: TProject | null | undefined) => {
  const tracks = project?.scenes[0].tracks.overlay ?? [];
  for (const t of tracks) {
    const e = t.elements.find((el) => el.id === 'i1');
    if (e) return [t.id, e.startTime / S, e.duration / S, e.params['transform.positionX'] ?? 0];
  }
  return null;
};
const AS_MADE = ['ov1', 0, 2, 0];

interface Gesture {
  /** Moves the pointer on (the gesture's move that comes before the release) and lets go. */
  release(): void;
  /** Whether the gesture has ended (without a release: cancelled). */
  ended(): boolean;
  destroy(): void;
}

/** The gestures a person may have under way, each started on i1 and moved part of the way; where i1 stands once let go. */
const GESTURES: Array<{ name: string; start(editor: EditorCore, tracks: SceneTracks): Gesture; released: unknown[] }> = [
  {
    name: 'a clip dragged onto another track',
    start(editor, tracks) {
      const rows = getRowRects(getTracksInDisplayOrder(tracks));
      const [y0, y1] = [rows[0]!.top + 5, rows[1]!.top + 5];
      const controller = new ElementInteractionController(gestureContextOver(editor));
      controller.attach();
      controller.onElementMouseDown(new MouseEvent('mousedown', { clientX: 10, clientY: y0, button: 0 }), { trackId: 'ov1', elementId: 'i1' }, 0, 0);
      mouse('mousemove', 10, y1);
      return { release: () => mouse('mouseup', 10, y1), ended: () => controller.view.kind === 'idle', destroy: () => controller.destroy() };
    },
    released: ['ov2', 0, 2, 0],
  },
  {
    name: 'a clip trimmed at its end',
    start(editor) {
      const controller = new ResizeController(gestureContextOver(editor));
      controller.attach();
      controller.onResizeStart(new MouseEvent('mousedown', { clientX: 100, clientY: 5, button: 0 }), { trackId: 'ov1', elementId: 'i1' }, 'right');
      mouse('mousemove', 125, 5);
      return {
        release: () => (mouse('mousemove', 150, 5), mouse('mouseup', 150, 5)),
        ended: () => !controller.isResizing(),
        destroy: () => controller.destroy(),
      };
    },
    // 50 px a second at zoom 1.
    released: ['ov1', 0, 3, 0],
  },
  {
    name: 'a picture moved on the preview',
    start(editor) {
      const host: PreviewInteractionHost = {
        editor,
        toCanvas: ({ clientX, clientY }) => ({ x: clientX, y: clientY }),
        isShiftHeld: () => true,
        snapThreshold: () => ({ x: 8, y: 8 }),
        displayScale: () => 1,
        setSnapLines: () => {},
      };
      const controller = new PreviewInteractionController(host, { isMaskMode: () => false, isTextEditing: () => false, startTextEdit: () => {} });
      const { width, height } = editor.project.getActive().settings.canvasSize;
      const at = (dx: number) => ({ pointerId: 1, clientX: width / 2 + dx, clientY: height / 2, button: 0 });
      controller.pointerDown(at(0));
      controller.pointerMove(at(50));
      return { release: () => (controller.pointerMove(at(100)), controller.pointerUp(at(100))), ended: () => !controller.isActive(), destroy: () => controller.dispose() };
    },
    released: ['ov1', 0, 2, 100],
  },
];

/** The person's project with two pictures on two tracks, a copy of it (same ids) an agent opens, and `gesture` under way on i1. */
async function gestureUnderWay(gesture: (typeof GESTURES)[number]) {
  const info = vi.fn();
  const setup = buildStoredEditor({ services: { toast: { error: vi.fn(), info } } });
  const { editor, lifecycle } = setup;
  const id = await lifecycle.createNewProject({ name: '我的项目' });
  const tracks = setTracks(editor, { overlay: [track('ov1', 'video', [image('i1', 0, 2)]), track('ov2', 'video', [image('i2', 5, 2)])] });
  await editor.save.flush();
  const [copy] = await lifecycle.duplicateProjects({ ids: [id] });
  const under = gesture.start(editor, tracks);
  expect([under.ended(), editor.interaction.hasGesture()]).toEqual([false, true]);
  return { ...setup, id, copy, info, gesture: under, bridge: createZentuAiBridge({ editor }) };
}

describe('a gesture under way when an agent opens another project', () => {
  it.each(GESTURES)('$name lands where it is let go, in the project it began in; then the other project opens', async (kind) => {
    const { editor, storage, id, copy, info, gesture, bridge } = await gestureUnderWay(kind);
    const waits = vi.spyOn(editor.interaction, 'whenIdle');
    const opening = bridge.openProject({ id: copy });
    await until(() => waits.mock.calls.length > 0, 'the switch waiting for the gesture');
    expect(editor.project.getActive().metadata.id).toBe(id);

    gesture.release();
    await opening;
    expect(editor.project.getActive().metadata.id).toBe(copy);
    expect(i1Of(await storage.loadProject({ id }))).toEqual(kind.released);
    expect(i1Of(editor.project.getActive())).toEqual(AS_MADE);
    expect(i1Of(await storage.loadProject({ id: copy }))).toEqual(AS_MADE);
    expect(info.mock.calls.flat().join()).not.toContain('拖动已取消');
    expect(editor.command.canUndo()).toBe(false);
    gesture.destroy();
  });

  it.each(GESTURES)('$name not let go within the wait is cancelled where it was, the person told in the notice of the open; its late release writes nothing', async (kind) => {
    const { editor, lifecycle, storage, id, copy, info, gesture, bridge } = await gestureUnderWay(kind);
    lifecycle.gestureWaitMs = 20;
    const opened = await bridge.openProject({ id: copy });
    expect(info.mock.calls).toEqual([[`AI 代理已打开项目「${opened.name}」，未完成的拖动已取消`]]);
    expect(gesture.ended()).toBe(true);
    expect(i1Of(await storage.loadProject({ id }))).toEqual(AS_MADE);

    gesture.release();
    await editor.save.flush();
    expect(i1Of(editor.project.getActive())).toEqual(AS_MADE);
    expect(i1Of(await storage.loadProject({ id: copy }))).toEqual(AS_MADE);
    expect(editor.command.canUndo()).toBe(false);
    gesture.destroy();
  });

  it('an open panel (the graph editor) holds no switch: it is closed, without the notice of a drag', async () => {
    const { editor, lifecycle, copy, info, gesture, bridge } = await gestureUnderWay(GESTURES[0]);
    gesture.release();
    // Were the switch to wait for the panel, the test would run out of time.
    lifecycle.gestureWaitMs = 600_000;
    const closePanel = vi.fn();
    editor.interaction.registerCanceller({ fn: closePanel, gesture: false });
    await bridge.openProject({ id: copy });
    expect(closePanel).toHaveBeenCalledTimes(1);
    expect(info.mock.calls.flat().join()).not.toContain('拖动已取消');
    gesture.destroy();
  });
});
