// @vitest-environment jsdom
// A person's timeline gesture held while an agent writes into the open project, over the real
// controllers, bridge and storage: the agent's write waits at the gate for the release, and a write
// that had passed the gate before the gesture began (and so lands under it) never turns the release
// into nothing. Either way the person's step and the agent's both stand, in the order they happened.
// A write that waited out its bound ends the gesture at its first change, and one refused ends nothing.
import { describe, expect, it, vi } from 'vitest';
import { applyTimeline } from '@/editor/ai-editing/automation/apply-timeline';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import type { EditorCore } from '@/editor/core/editor-core';
import { AGENT_WAIT_MS, AGENT_WRITE_CANCELLED_TEXT, PROJECT_MISMATCH_CODE } from '@/editor/core/interaction';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import { getRowRects } from '@/model/timeline/view/drop-target';
import { ElementInteractionController } from '@/ui/timeline/controllers/element-interaction';
import { ResizeController } from '@/ui/timeline/controllers/resize-controller';
import { gestureContextOver, mouse } from './gesture-context';
import { AGENTS_CLIP, clipsIn, clipsOf, clipsOfProject, personsProject } from './persons-project';
import { mediaBase64 } from '../automation/helpers';

interface HeldGesture {
  /** Lets go where the pointer last was. */
  release(): void;
  destroy(): void;
}

/** The person's gestures on the clip a (0 to 2 s of a 30 s video, on a track of its own), each moved part of the way and held; zoom 1 is 50 px a second. */
const GESTURES: Array<{ name: string; hold(editor: EditorCore): HeldGesture; released: unknown[] }> = [
  {
    name: 'a trim of its end',
    hold(editor) {
      const controller = new ResizeController(gestureContextOver(editor));
      controller.attach();
      controller.onResizeStart(new MouseEvent('mousedown', { clientX: 100, clientY: 5, button: 0 }), { trackId: 'ov', elementId: 'a' }, 'right');
      mouse('mousemove', 150, 5);
      return { release: () => mouse('mouseup', 150, 5), destroy: () => controller.destroy() };
    },
    released: ['a', 0, 3],
  },
  {
    name: 'a drag along its track',
    hold(editor) {
      const tracks = editor.scenes.getActiveScene().tracks;
      const y = getRowRects(getTracksInDisplayOrder(tracks))[0]!.top + 5;
      const controller = new ElementInteractionController(gestureContextOver(editor));
      controller.attach();
      controller.onElementMouseDown(new MouseEvent('mousedown', { clientX: 10, clientY: y, button: 0 }), { trackId: 'ov', elementId: 'a' }, 0, 0);
      mouse('mousemove', 60, y);
      return { release: () => mouse('mouseup', 60, y), destroy: () => controller.destroy() };
    },
    released: ['a', 1, 2],
  },
];

describe('a gesture held while an agent writes', () => {
  it.each(GESTURES)("$name: the agent's write waits for the release; the person's step lands first, then the agent's", async (kind) => {
    const { editor, storage, id, bridge } = await personsProject();
    const held = kind.hold(editor);
    const writing = bridge.applyTimeline(AGENTS_CLIP);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(clipsOf(editor)).toEqual([['a', 0, 2]]);

    held.release();
    await writing;
    expect(clipsOf(editor)).toEqual([kind.released, ['video', 10, 1]]);
    await editor.save.flush();
    expect(clipsOfProject(await storage.loadProject({ id }))).toEqual(clipsOf(editor));
    editor.command.undo();
    expect(clipsOf(editor)).toEqual([kind.released]);
    editor.command.undo();
    expect([clipsOf(editor), editor.command.canUndo()]).toEqual([[['a', 0, 2]], false]);
    held.destroy();
  });

  it.each(GESTURES)("$name: a write landing under it (it had passed the gate before) is kept, and the release still lands as the person's step", async (kind) => {
    const { editor } = await personsProject();
    const held = kind.hold(editor);
    // As an agent's method does once its import is done: it writes in one synchronous section.
    applyTimeline(editor, AGENTS_CLIP);
    // The agent's clip shows under whatever the gesture shows.
    expect(clipsIn(editor.timeline.getPreviewTracks()!)).toContainEqual(['video', 10, 1]);

    // Released where the pointer was, without moving again.
    held.release();
    expect(clipsOf(editor)).toEqual([kind.released, ['video', 10, 1]]);
    editor.command.undo();
    expect(clipsOf(editor)).toEqual([['a', 0, 2], ['video', 10, 1]]);
    held.destroy();
  });
});

describe("an agent's write waiting at the gate", () => {
  it('waits from the press on a clip, before it has moved: a press let go without moving is a click, and the write lands after it', async () => {
    const { editor, bridge } = await personsProject();
    const controller = new ElementInteractionController(gestureContextOver(editor));
    controller.attach();
    controller.onElementMouseDown(new MouseEvent('mousedown', { clientX: 10, clientY: 5, button: 0 }), { trackId: 'ov', elementId: 'a' }, 0, 0);
    const writing = bridge.applyTimeline(AGENTS_CLIP);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(clipsOf(editor)).toEqual([['a', 0, 2]]);
    mouse('mouseup', 10, 5);
    await writing;
    expect(clipsOf(editor)).toEqual([['a', 0, 2], ['video', 10, 1]]);
    controller.destroy();
  });

  it('is refused with project_mismatch, changing nothing, when another project opened while it waited', async () => {
    const { editor, lifecycle, storage, id } = await personsProject();
    const other = await lifecycle.createNewProject({ name: '另一个' });
    await lifecycle.loadProject({ id });
    const bridge = createZentuAiBridge({ editor });
    // Media the person pasted are still coming into the project: an agent's write waits for them.
    const intake = editor.interaction.beginIntake();
    const writing = bridge.applyTimeline(AGENTS_CLIP);
    // The person opens the other project meanwhile, not waiting for their own paste.
    lifecycle.gestureWaitMs = 0;
    await lifecycle.loadProject({ id: other });
    intake.end();
    await expect(writing).rejects.toMatchObject({ code: PROJECT_MISMATCH_CODE });
    await editor.save.flush();
    expect(clipsOf(editor)).toEqual([]);
    expect(clipsOfProject(await storage.loadProject({ id: other }))).toEqual([]);
    expect(clipsOfProject(await storage.loadProject({ id }))).toEqual([['a', 0, 2]]);
  });

  type Bridge = ReturnType<typeof createZentuAiBridge>;
  const media = (name: string) => [{ id: 't', name, base64: mediaBase64({}) }];
  /** What a write past its bound is answered, whether it changes the project, and the clips and media count once the person lets go of their trim. */
  const PAST_THE_BOUND: Array<{ name: string; call(bridge: Bridge): Promise<unknown>; answer: string; changes: boolean; clips: unknown[]; media: number }> = [
    { name: 'applyTimeline', call: (b) => b.applyTimeline(AGENTS_CLIP), answer: 'answered', changes: true, clips: [['a', 0, 2], ['video', 10, 1]], media: 1 },
    { name: 'importMedia, once its read is done', call: (b) => b.importMedia({ media: media('clip.mp4') }), answer: 'answered', changes: true, clips: [['a', 0, 2]], media: 2 },
    {
      name: 'applyTimeline refused (a gain the page refuses)',
      call: (b) => b.applyTimeline({ timeline: { main: [{ ...AGENTS_CLIP.timeline.main[0], volumeDb: 999 }] } }),
      answer: 'refused',
      changes: false,
      clips: [['a', 0, 3]],
      media: 1,
    },
    {
      name: 'applyProject refused once its media are read (a clip past the medium)',
      call: (b) => b.applyProject({ media: media('clip.mp4'), timeline: { main: [{ mediaId: 't', timelineStart: 0, duration: 1, sourceStart: 9 }] } }),
      answer: 'refused',
      changes: false,
      clips: [['a', 0, 3]],
      media: 1,
    },
    { name: 'importMedia of nothing it can read', call: (b) => b.importMedia({ media: media('notes.txt') }), answer: 'answered', changes: false, clips: [['a', 0, 3]], media: 1 },
  ];

  it.each(PAST_THE_BOUND)('past its bound, $name ends the held trim only when it changes the project', async ({ call, answer, changes, clips, media: mediaCount }) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const info = vi.fn();
      const { editor, bridge } = await personsProject({ toast: { error: vi.fn(), info } });
      const held = GESTURES[0].hold(editor);
      const answered = call(bridge).then(
        () => 'answered',
        () => 'refused',
      );
      await vi.advanceTimersByTimeAsync(AGENT_WAIT_MS);
      expect(await answered).toBe(answer);
      expect([editor.interaction.hasGesture(), info.mock.calls]).toEqual(changes ? [false, [[AGENT_WRITE_CANCELLED_TEXT]]] : [true, []]);
      held.release();
      expect([clipsOf(editor), editor.media.getAssets().length]).toEqual([clips, mediaCount]);
      held.destroy();
    } finally {
      vi.useRealTimers();
    }
  });
});
