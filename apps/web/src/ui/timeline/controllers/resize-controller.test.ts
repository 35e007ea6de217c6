// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import type { SceneTracks } from '@/model/timeline/types';
import { applyTimeline } from '@/editor/ai-editing/automation/apply-timeline';
import { S, setTracks, setupEditor, tracksOf, video, VIDEO_ASSET } from '../../../../test/core/fixtures';
import { setupBridgeEditor } from '../../../../test/automation/helpers';
import { gestureContextOver } from '../../../../test/core/gesture-context';
import { ResizeController } from './resize-controller';

const editors: Array<{ dispose(): void }> = [];
afterEach(() => editors.splice(0).forEach((e) => e.dispose()));

// Zoom 1: 50 px a second.
const mouse = (type: string, seconds: number) => document.dispatchEvent(new MouseEvent(type, { clientX: seconds * 50, clientY: 10, button: 0 }));
/** Start and end of each main-track clip, in seconds. */
const spans = (tracks: SceneTracks | null) => Object.fromEntries(tracks!.main.elements.map((e) => [e.id, [e.startTime / S, (e.startTime + e.duration) / S]]));

describe("pulling a clip's end out by its handle", () => {
  // A 0–4 s with 16 s of its source trimmed off its end; B 4.5–6.5 s; C 8–9 s.
  const clip = (id: string, start: number, length: number) => video(id, start, length, { sourceDuration: 20 * S, trimEnd: (20 - length) * S });

  /** The editor's main track holding the clips, a trim controller over it, and A's right handle pressed at 4 s. */
  function pressEndOfA(editor: ReturnType<typeof setupEditor>, ripple: boolean, clips: ReturnType<typeof clip>[]) {
    editors.push(editor);
    editor.isRippleEnabled = ripple;
    const before = setTracks(editor, { main: clips });
    editor.command.clear();
    const controller = new ResizeController(gestureContextOver(editor));
    controller.attach();
    controller.onResizeStart(new MouseEvent('mousedown', { clientX: 4 * 50, clientY: 10, button: 0 }), { trackId: before.main.id, elementId: 'A' }, 'right');
    return { before, controller };
  }

  it.each([
    // Ripple on: the end follows the pointer and what follows moves by as much, keeping its gaps,
    // in the preview as on release.
    [true, { A: [0, 7], B: [7.5, 9.5], C: [11, 12] }],
    // Ripple off: the end stops at B, which stays where it is.
    [false, { A: [0, 4.5], B: [4.5, 6.5], C: [8, 9] }],
  ])('with ripple %s, shows and commits %j in one undo step', (ripple, out) => {
    const editor = setupEditor();
    const { before, controller } = pressEndOfA(editor, ripple, [clip('A', 0, 4), clip('B', 4.5, 2), clip('C', 8, 1)]);
    mouse('mousemove', 7);
    expect(spans(editor.timeline.getPreviewTracks())).toEqual(out);
    // Back where it began: what was pushed goes back where it was.
    mouse('mousemove', 4);
    expect(spans(editor.timeline.getPreviewTracks())).toEqual(spans(before));
    mouse('mousemove', 7);
    expect(tracksOf(editor)).toBe(before);
    mouse('mouseup', 7);

    expect(editor.timeline.isPreviewActive()).toBe(false);
    expect(spans(tracksOf(editor))).toEqual(out);
    const a = tracksOf(editor).main.elements.find((e) => e.id === 'A')!;
    expect(a.trimEnd).toBe((20 - out.A[1]) * S);
    editor.command.undo();
    expect(tracksOf(editor)).toEqual(before);
    expect(editor.command.canUndo()).toBe(false);
    controller.destroy();
  });

  it('Escape puts back what the drag pushed, and leaves no step', () => {
    const editor = setupEditor();
    const { before, controller } = pressEndOfA(editor, true, [clip('A', 0, 4), clip('B', 4.5, 2)]);
    mouse('mousemove', 6);
    expect(spans(editor.timeline.getPreviewTracks()).B).toEqual([6.5, 8.5]);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    mouse('mouseup', 6);
    expect(editor.timeline.isPreviewActive()).toBe(false);
    expect(tracksOf(editor)).toBe(before);
    expect(editor.command.canUndo()).toBe(false);
    controller.destroy();
  });

  it("an agent's clip placed during the drag lands where it asked; the release then pushes it with the rest", () => {
    const editor = setupBridgeEditor();
    editor.media.setAssets({ assets: [VIDEO_ASSET] });
    const { controller } = pressEndOfA(editor, true, [clip('A', 0, 4), clip('B', 4.5, 2), clip('C', 8, 1)]);
    mouse('mousemove', 7);

    applyTimeline(editor, { timeline: { main: [{ mediaId: VIDEO_ASSET.id, timelineStart: 20, duration: 1 }] } });
    const agents = tracksOf(editor);
    const placed = agents.main.elements.find((e) => !['A', 'B', 'C'].includes(e.id))!.id;
    expect(spans(agents)).toEqual({ A: [0, 4], B: [4.5, 6.5], C: [8, 9], [placed]: [20, 21] });
    expect(controller.isResizing()).toBe(true);

    mouse('mousemove', 7.5);
    const pushed = { A: [0, 7.5], B: [8, 10], C: [11.5, 12.5], [placed]: [23.5, 24.5] };
    expect(spans(editor.timeline.getPreviewTracks())).toEqual(pushed);
    mouse('mouseup', 7.5);
    expect(spans(tracksOf(editor))).toEqual(pushed);
    editor.command.undo();
    expect(tracksOf(editor)).toEqual(agents);
    controller.destroy();
  });
});
