// @vitest-environment jsdom
// A keyframe drag's release retimes the dragged keys the press left selected, by the last pointer
// position, whatever changes the selection meanwhile (media the person takes in select their clip).
import { describe, expect, it } from 'vitest';
import { InsertElementCommand } from '@/editor/commands/timeline/element-commands';
import { getKeyframeById } from '@/model/animation/queries';
import type { TimelineElement } from '@/model/timeline/types';
import { S, setTracks, setupEditor, track, tracksOf, video } from '../../../../test/core/fixtures';
import { gestureContextOver, mouse } from '../../../../test/core/gesture-context';
import { KeyframeDragController } from './keyframe-drag';

const KEYS = [
  { id: 'k1', time: 1 * S, value: 0.5, segmentToNext: 'linear' },
  { id: 'k2', time: 3 * S, value: 1, segmentToNext: 'linear' },
];

/** Key k1's time in seconds, as the committed timeline holds it. */
const k1Time = (element: TimelineElement | undefined) => (getKeyframeById(element?.animations, 'opacity', 'k1')?.time ?? NaN) / S;

describe('a keyframe drag', () => {
  it.each([
    { name: 'a plain press and drag', ctrl: false, meanwhile: false, k1: 2 },
    { name: "the person's own media selecting their new clip during the drag", ctrl: false, meanwhile: true, k1: 2 },
    { name: 'a press with Ctrl on a diamond not selected (it selects nothing)', ctrl: true, meanwhile: false, k1: 1 },
  ])('$name: the release leaves k1 at $k1 s', ({ ctrl, meanwhile, k1 }) => {
    const editor = setupEditor();
    const clip = video('c', 0, 5, { animations: { opacity: { keys: KEYS } } });
    setTracks(editor, { overlay: [track('ov', 'video', [clip])] });
    const controller = new KeyframeDragController(gestureContextOver(editor));
    const keyframes = [{ trackId: 'ov', elementId: 'c', propertyPath: 'opacity', keyframeId: 'k1' }];
    controller.onKeyframeMouseDown(new MouseEvent('mousedown', { clientX: 50, button: 0, ctrlKey: ctrl }), { trackId: 'ov', element: clip, keyframes });
    // 50 px a second at zoom 1.
    mouse('mousemove', 100, 0);
    if (meanwhile) editor.command.execute({ command: new InsertElementCommand({ element: video('dropped', 10, 2), placement: { mode: 'auto', trackType: 'video' } }) });
    mouse('mouseup', 100, 0);
    const element = tracksOf(editor).overlay.flatMap((t) => t.elements as ReadonlyArray<TimelineElement>).find((e) => e.id === 'c');
    expect([k1Time(element), getKeyframeById(element?.animations, 'opacity', 'k2')?.time]).toEqual([k1, 3 * S]);
    controller.destroy();
  });
});
