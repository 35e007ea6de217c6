// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { getRowRects } from '@/model/timeline/view/drop-target';
import { getTracksInDisplayOrder } from '@/model/timeline/queries';
import { image, setTracks, setupEditor, track, tracksOf } from '../../../../test/core/fixtures';
import { ElementInteractionController } from './element-interaction';
import { gestureContextOver, mouse } from '../../../../test/core/gesture-context';

const editors: Array<{ dispose(): void }> = [];
afterEach(() => editors.splice(0).forEach((e) => e.dispose()));

describe('dragging an element', () => {
  it.each([false, true])('writes the tracks once on release and undoes in one step (ripple %s)', (ripple) => {
    const editor = setupEditor();
    editors.push(editor);
    editor.isRippleEnabled = ripple;
    // The dragged image leaves its track empty, so the release also prunes it.
    const before = setTracks(editor, { overlay: [track('ov1', 'video', [image('i1', 0, 2)]), track('ov2', 'video', [image('i2', 5, 2)])] });
    const rows = getRowRects(getTracksInDisplayOrder(before));
    const controller = new ElementInteractionController(gestureContextOver(editor));
    controller.attach();
    const writes = vi.spyOn(editor.scenes, 'updateSceneTracks');

    const y0 = rows[0]!.top + 5;
    const y1 = rows[1]!.top + 5;
    controller.onElementMouseDown(new MouseEvent('mousedown', { clientX: 10, clientY: y0, button: 0 }), { trackId: 'ov1', elementId: 'i1' }, 0, 0);
    mouse('mousemove', 10, y1);
    mouse('mouseup', 10, y1);

    expect(writes).toHaveBeenCalledTimes(1);
    const after = tracksOf(editor);
    expect(after.overlay.map((t) => [t.id, t.elements.map((e) => e.id)])).toEqual([['ov2', ['i2', 'i1']]]);

    editor.command.undo();
    expect(writes).toHaveBeenCalledTimes(2);
    expect(tracksOf(editor)).toBe(before);
    controller.destroy();
  });
});
