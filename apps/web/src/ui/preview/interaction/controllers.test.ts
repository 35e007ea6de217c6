import { beforeAll, describe, expect, it } from 'vitest';
import { image, setTracks, setupEditor, track, tracksOf, video } from '../../../../test/core/fixtures';
import { registerDefaultMasks } from '@/model/masks/registry';
import { textModuleMaskLayout } from '@/model/masks/text-module-layout';
import type { FreeformPathPoint } from '@/model/masks/types';
import type { TimelineElement } from '@/model/timeline/types';
import { TransformHandleController } from './handle-controller';
import { sceneElements, type PreviewInteractionHost } from './host';
import { MaskEditController, resolveMaskEditTarget } from './mask-controller';
import { PreviewInteractionController } from './selection-controller';
import type { SnapLine } from '../../../model/preview-geometry/snapping';

beforeAll(() => registerDefaultMasks({ textLayout: textModuleMaskLayout }));

/** A host whose screen is the canvas itself: client coordinates are canvas pixels. */
function setup() {
  const editor = setupEditor();
  const canvas = editor.project.getActive().settings.canvasSize;
  const state = { shift: false, lines: [] as ReadonlyArray<SnapLine> };
  const host: PreviewInteractionHost = {
    editor,
    toCanvas: ({ clientX, clientY }) => ({ x: clientX, y: clientY }),
    isShiftHeld: () => state.shift,
    snapThreshold: () => ({ x: 8, y: 8 }),
    displayScale: () => 1,
    setSnapLines: (lines) => (state.lines = lines),
  };
  return { editor, host, state, canvas };
}
const at = (x: number, y: number, pointerId = 1) => ({ pointerId, clientX: x, clientY: y, button: 0 });
const param = (e: TimelineElement, key: string) => e.params[key];

function find(editor: ReturnType<typeof setup>['editor'], id: string): TimelineElement {
  const tracks = tracksOf(editor);
  return [...tracks.overlay, tracks.main].flatMap((t) => t.elements as ReadonlyArray<TimelineElement>).find((e) => e.id === id)!;
}

/** At 0.4 of the canvas: 768 px wide on a 1920 px canvas, so its left edge starts 576 px in. */
const half = (e: TimelineElement) => ({ ...e, params: { ...e.params, 'transform.scaleX': 0.4, 'transform.scaleY': 0.4 } }) as TimelineElement;

describe('selecting and moving on the preview', () => {
  function scene() {
    const s = setup();
    setTracks(s.editor, { overlay: [track('top', 'video', [half(video('upper', 0, 5))])], main: [half(video('lower', 0, 5))] });
    const selection = new PreviewInteractionController(s.host, { isMaskMode: () => false, isTextEditing: () => false, startTextEdit: () => {} });
    return { ...s, selection };
  }

  it('a click selects the topmost element; a move of 0.4 px is still a click; a click on nothing clears', () => {
    const { editor, selection, canvas } = scene();
    const cx = canvas.width / 2;
    const cy = canvas.height / 2;
    selection.pointerDown(at(cx, cy));
    selection.pointerMove(at(cx + 0.4, cy - 0.4));
    selection.pointerUp(at(cx + 0.4, cy - 0.4));
    expect(editor.selection.getSelectedElements()).toEqual([{ trackId: 'top', elementId: 'upper' }]);
    expect(editor.command.canUndo()).toBe(false);
    selection.pointerDown(at(5, 5));
    selection.pointerUp(at(5, 5));
    expect(editor.selection.getSelectedElements()).toEqual([]);
  });

  it('dragging moves the already selected lower element as one undoable step, snapping its left edge flush', () => {
    const { editor, selection, canvas, state } = scene();
    editor.selection.setSelectedElements({ elements: [{ trackId: tracksOf(editor).main.id, elementId: 'lower' }] });
    const cx = canvas.width / 2;
    const cy = canvas.height / 2;
    // Drag the left edge to 5 px from the canvas edge.
    const left = (canvas.width * 0.6) / 2;
    selection.pointerDown(at(cx, cy));
    selection.pointerMove(at(cx - left + 5, cy + 30));
    expect(state.lines).toEqual([{ type: 'vertical', position: -canvas.width / 2 }]);
    selection.pointerUp(at(cx - left + 5, cy + 30));
    expect(param(find(editor, 'lower'), 'transform.positionX')).toBeCloseTo(-left);
    expect(param(find(editor, 'lower'), 'transform.positionY')).toBe(30);
    expect(param(find(editor, 'upper'), 'transform.positionX') ?? 0).toBe(0);
    editor.command.undo();
    expect(param(find(editor, 'lower'), 'transform.positionX') ?? 0).toBe(0);
    expect(editor.command.canUndo()).toBe(false);
  });

  it('with Shift held nothing snaps; cancelling a drag leaves the element where it was', () => {
    const { editor, selection, canvas, state } = scene();
    const cx = canvas.width / 2;
    state.shift = true;
    selection.pointerDown(at(cx, 500));
    selection.pointerMove(at(cx + 3, 500));
    expect(state.lines).toEqual([]);
    expect(editor.timeline.getPreviewTracks()?.overlay[0].elements[0].params['transform.positionX']).toBe(3);
    expect(editor.interaction.cancel()).toBe(true);
    expect(editor.timeline.isPreviewActive()).toBe(false);
    selection.pointerUp(at(cx + 3, 500));
    expect(find(editor, 'upper').params['transform.positionX'] ?? 0).toBe(0);
    expect(editor.command.canUndo()).toBe(false);
  });
});

describe('transform handles', () => {
  it('rotating commits one step that undo takes back; a corner drag drops the scale keyframes', () => {
    const { editor, host, canvas } = setup();
    const keyed = {
      ...half(video('v', 0, 5)),
      animations: { 'transform.scaleX': { valueKind: 'scalar', keys: [] }, 'transform.scaleY': { valueKind: 'scalar', keys: [] }, opacity: { valueKind: 'scalar', keys: [] } },
    } as unknown as TimelineElement;
    setTracks(editor, { main: [keyed] });
    const handles = new TransformHandleController(host);
    const subject = () => sceneElements(editor)[0];
    const cx = canvas.width / 2;
    const cy = canvas.height / 2;
    handles.pointerDown({ kind: 'rotation' }, at(cx, cy - 300), subject());
    handles.pointerMove(at(cx + 300, cy - 10)); // a quarter turn less ~2°: snaps to 90
    handles.pointerUp(at(cx + 300, cy - 10));
    expect(param(find(editor, 'v'), 'transform.rotate')).toBe(90);
    editor.command.undo();
    expect(param(find(editor, 'v'), 'transform.rotate') ?? 0).toBe(0);

    const corner = subject().bounds;
    handles.pointerDown({ kind: 'corner', corner: 'bottom-right' }, at(cx + corner.width / 2, cy + corner.height / 2), subject());
    handles.pointerMove(at(cx + corner.width, cy + corner.height));
    handles.pointerUp(at(cx + corner.width, cy + corner.height));
    const after = find(editor, 'v');
    expect(param(after, 'transform.scaleX')).toBeCloseTo(0.8);
    expect(Object.keys(after.animations ?? {})).toEqual(['opacity']);
  });
});

describe('mask editing on the preview', () => {
  function maskScene(mask: Record<string, unknown>) {
    const s = setup();
    const element = { ...image('img', 0, 5), masks: [{ id: 'mk', type: 'freeform', params: mask }] } as unknown as TimelineElement;
    setTracks(s.editor, { main: [element] });
    s.editor.selection.setSelectedElements({ elements: [{ trackId: tracksOf(s.editor).main.id, elementId: 'img' }] });
    const masks = new MaskEditController(s.host, () => resolveMaskEditTarget(s.editor, sceneElements(s.editor)));
    const path = () => ((find(s.editor, 'img') as unknown as { masks: Array<{ params: { path: FreeformPathPoint[]; closed: boolean } }> }).masks[0].params);
    return { ...s, masks, path };
  }
  const empty = { path: [], closed: false, centerX: 0, centerY: 0, rotation: 0, scale: 1, feather: 0, inverted: false };

  it('the pen tool adds a point per press; the first anchor closes a path of three, not of two', () => {
    const { editor, masks, path } = maskScene(empty);
    masks.pressPicture(at(100, 100));
    masks.pressPicture(at(300, 100));
    const first = path().path[0].id;
    masks.pressHandle(`point:${first}:anchor`, at(100, 100));
    expect(path().closed).toBe(false);
    masks.pressPicture(at(200, 300));
    masks.pressHandle(`point:${first}:anchor`, at(100, 100));
    expect(path().closed).toBe(true);
    expect(path().path).toHaveLength(3);
    // Each press was its own step.
    editor.command.undo();
    expect(path().closed).toBe(false);
  });

  it('a click on a closed path segment inserts a point; dragging it 4 px or more moves the mask instead', () => {
    const { editor, masks, path, canvas } = maskScene(empty);
    for (const [x, y] of [[100, 100], [500, 100], [300, 400]]) masks.pressPicture(at(x, y));
    const first = path().path[0].id;
    masks.pressHandle(`point:${first}:anchor`, at(100, 100));
    masks.pressHandle('segment:0', at(300, 101));
    masks.pointerUp(at(300, 101));
    expect(path().path).toHaveLength(4);
    const centre = (find(editor, 'img') as unknown as { masks: Array<{ params: { centerX: number } }> }).masks[0].params.centerX;
    masks.pressHandle('segment:0', at(200, 100));
    masks.pointerMove(at(203, 100));
    expect(editor.timeline.isPreviewActive()).toBe(false);
    masks.pointerMove(at(240, 100));
    masks.pointerUp(at(240, 100));
    expect(path().path).toHaveLength(4);
    const moved = (find(editor, 'img') as unknown as { masks: Array<{ params: { centerX: number } }> }).masks[0].params.centerX;
    expect(moved - centre).toBeCloseTo(40 / canvas.width);
  });

  it('on a rotated element the handles sit on the turned mask and a drag along its axis resizes it', () => {
    const { editor, masks, canvas } = maskScene(empty);
    const rect = { centerX: 0.1, centerY: 0, width: 0.3, height: 0.3, rotation: 0, scale: 1, feather: 0 };
    const turned = { ...image('img', 0, 5), params: { ...image('img', 0, 5).params, 'transform.rotate': 90 }, masks: [{ id: 'r', type: 'rectangle', params: rect }] };
    setTracks(editor, { main: [turned as unknown as TimelineElement] });
    const target = resolveMaskEditTarget(editor, sceneElements(editor))!;
    const right = target.definition.interaction.getInteraction({ params: target.mask.params, bounds: target.bounds, displayScale: 1 }).handles.find((h) => h.id === 'right')!;
    // The element fills the canvas's width before it turns: its x axis now runs down from the centre.
    const w = target.bounds.width;
    expect([right.x, right.y]).toEqual([expect.closeTo(canvas.width / 2, 6), expect.closeTo(canvas.height / 2 + 0.25 * w, 6)]);
    masks.pressHandle('right', at(right.x, right.y));
    masks.pointerMove(at(right.x, right.y + 0.1 * w));
    masks.pointerUp(at(right.x, right.y + 0.1 * w));
    expect((find(editor, 'img') as unknown as { masks: Array<{ params: typeof rect }> }).masks[0].params.width).toBeCloseTo(0.5);
    editor.command.undo();
    expect((find(editor, 'img') as unknown as { masks: Array<{ params: typeof rect }> }).masks[0].params.width).toBe(0.3);
  });

  it('cancelling a handle drag leaves the stored mask unchanged', () => {
    const { editor, masks } = maskScene(empty);
    const rect = { centerX: 0, centerY: 0, width: 0.3, height: 0.3, rotation: 0, scale: 1, feather: 0 };
    setTracks(editor, { main: [{ ...image('img', 0, 5), masks: [{ id: 'r', type: 'rectangle', params: rect }] } as unknown as TimelineElement] });
    masks.pressHandle('right', at(1000, 540));
    masks.pointerMove(at(1100, 540));
    expect(editor.timeline.isPreviewActive()).toBe(true);
    editor.interaction.cancel();
    masks.pointerUp(at(1100, 540));
    expect((find(editor, 'img') as unknown as { masks: Array<{ params: typeof rect }> }).masks[0].params.width).toBe(0.3);
    expect(editor.timeline.isPreviewActive()).toBe(false);
  });
});
