import { beforeEach, describe, expect, it } from 'vitest';
import type { EditorCore } from '@/editor/core/editor-core';
import { applyCommand } from '@/editor/commands/command';
import { UpsertKeyframeCommand } from '@/editor/commands';
import {
  activateSelectionScope,
  applyBoxSelection,
  clearActiveScope,
  pruneSelection,
  releaseSelectionScope,
  replaceSelection,
  selectRange,
  toggleSelection,
  type SelectionScope,
} from '@/editor/selection/list-selection';
import { selectionAfterItemClick } from '@/editor/selection/use-selection';
import type { TimelineElement } from '@/model/timeline/types';
import { buildRichScene } from './scene-fixture';
import { S, layout, setTracks, setupEditor, text, track, tracksOf, video } from './fixtures';

const kf = (keyframeId: string, elementId = 'e', propertyPath = 'opacity') => ({ trackId: 'tt', elementId, propertyPath, keyframeId });
const keys = (editor: EditorCore, elementId: string) =>
  (tracksOf(editor).overlay.flatMap((t) => t.elements as ReadonlyArray<TimelineElement>).find((e) => e.id === elementId)!.animations!.opacity as unknown as {
    keys: Array<{ time: number; value: number }>;
  }).keys.map((k) => [k.time / S, k.value]);

describe('editor selection', () => {
  let editor: EditorCore;
  beforeEach(() => {
    editor = setupEditor();
  });

  it('the active kind is the most specific non-empty one and Escape clears only it', () => {
    const sel = editor.selection;
    expect(sel.getActiveSelectionKind()).toBeNull();
    expect(sel.clearMostSpecificSelection()).toBe(false);
    sel.setSelectedElements({ elements: [{ trackId: 'tt', elementId: 'e' }] });
    sel.setSelectedKeyframes({ keyframes: [kf('k')] });
    expect(sel.getActiveSelectionKind()).toBe('keyframes');
    sel.setSelectedMaskPoints({ selection: { trackId: 'tt', elementId: 'e', maskId: 'm', pointIds: ['p'] } });
    expect(sel.getActiveSelectionKind()).toBe('mask-points');
    expect(sel.getSelectedKeyframes()).toEqual([]);
    expect(sel.clearMostSpecificSelection()).toBe(true);
    expect(sel.getActiveSelectionKind()).toBe('elements');
    expect(sel.getSelectedElements()).toEqual([{ trackId: 'tt', elementId: 'e' }]);
  });

  it('keyframe anchor: given (even null) replaces, omitted keeps, an empty list clears', () => {
    const sel = editor.selection;
    sel.setSelectedKeyframes({ keyframes: [kf('a')], anchorKeyframe: kf('a') });
    sel.setSelectedKeyframes({ keyframes: [kf('a'), kf('b')] });
    expect(sel.getKeyframeSelectionAnchor()).toEqual(kf('a'));
    sel.setSelectedKeyframes({ keyframes: [kf('b')], anchorKeyframe: null });
    expect(sel.getKeyframeSelectionAnchor()).toBeNull();
    sel.setSelectedKeyframes({ keyframes: [kf('b')], anchorKeyframe: kf('b') });
    sel.setSelectedKeyframes({ keyframes: [] });
    expect(sel.getKeyframeSelectionAnchor()).toBeNull();
  });

  it('snapshots are copies, and patches replace only present fields', () => {
    const sel = editor.selection;
    sel.setSelectedElements({ elements: [{ trackId: 'a', elementId: 'b' }] });
    const snapshot = sel.getSnapshot();
    const after = sel.applySelectionPatch({ patch: { selectedKeyframes: [kf('x')] } });
    expect(after.selectedElements).toEqual([{ trackId: 'a', elementId: 'b' }]);
    sel.restoreSnapshot({ snapshot });
    expect(sel.getSnapshot()).toEqual(snapshot);
    expect(sel.getSnapshot().selectedElements).not.toBe(snapshot.selectedElements);
  });
});

describe('editor clipboard', () => {
  let editor: EditorCore;
  beforeEach(() => {
    editor = setupEditor();
  });

  function keyframedText() {
    setTracks(editor, { overlay: [track('tt', 'text', [text('e', 10, 5), text('f', 20, 5)])] });
    for (const [id, elementId, time, value] of [
      ['k2', 'e', 2, 0.2],
      ['k3', 'e', 3, 0.3],
      ['kf', 'f', 1, 0.9],
    ] as const) {
      applyCommand(editor, new UpsertKeyframeCommand({ trackId: 'tt', elementId, propertyPath: 'opacity', time: time * S, value, keyframeId: id }));
    }
  }

  it('copying keyframes of two elements makes no entry and keeps the previous one', () => {
    keyframedText();
    editor.selection.setSelectedElements({ elements: [{ trackId: 'tt', elementId: 'e' }] });
    expect(editor.clipboard.copy()).toBe(true);
    const previous = editor.clipboard.getEntry();
    editor.selection.setSelectedKeyframes({ keyframes: [kf('k2'), kf('kf', 'f')] });
    expect(editor.clipboard.copy()).toBe(false);
    expect(editor.clipboard.getEntry()).toBe(previous);
  });

  it('keyframes win over elements, and paste at the playhead keeps their spacing, clamped to the element', () => {
    keyframedText();
    editor.selection.setSelectedElements({ elements: [{ trackId: 'tt', elementId: 'e' }] });
    editor.selection.applySelectionPatch({ patch: { selectedKeyframes: [kf('k3'), kf('k2')] } });
    expect(editor.clipboard.copy()).toBe(true);
    expect(editor.clipboard.getEntry()).toMatchObject({ type: 'keyframes', items: [{ timeOffset: 0, value: 0.2 }, { timeOffset: S, value: 0.3 }] });

    editor.selection.setSelectedElements({ elements: [{ trackId: 'tt', elementId: 'f' }] });
    expect(editor.clipboard.paste({ time: 21 * S })).toBe(true);
    expect(keys(editor, 'f')).toEqual([
      [1, 0.2],
      [2, 0.3],
    ]);
    // A key that would fall past the element's end lands on its end.
    editor.clipboard.paste({ time: 24.5 * S });
    expect(keys(editor, 'f').slice(-2)).toEqual([
      [4.5, 0.2],
      [5, 0.3],
    ]);
    expect(editor.selection.getSelectedElements()).toEqual([{ trackId: 'tt', elementId: 'f' }]);
  });

  it('pasted elements keep their spacing on the track above the source', () => {
    setTracks(editor, { overlay: [track('free', 'text', []), track('src', 'text', [text('a', 5, 1), text('b', 7, 1)])] });
    editor.selection.setSelectedElements({
      elements: [
        { trackId: 'src', elementId: 'a' },
        { trackId: 'src', elementId: 'b' },
      ],
    });
    editor.clipboard.copy();
    editor.playback.seek({ time: S });
    editor.selection.setSelectedElements({ elements: [] });
    expect(editor.clipboard.paste()).toBe(true);
    const free = tracksOf(editor).overlay.find((t) => t.id === 'free')!;
    expect(free.elements.map((e) => e.startTime / S)).toEqual([1, 3]);
    expect(editor.selection.getSelectedElements().map((r) => r.trackId)).toEqual(['free', 'free']);
    editor.command.undo();
    expect(editor.selection.getSelectedElements()).toEqual([]);
  });

  it('pasting onto the main track keeps spacing and starts the earliest at 0', () => {
    const main = tracksOf(editor).main.id;
    setTracks(editor, { main: [video('m1', 0, 2), video('m2', 2, 2)] });
    editor.selection.setSelectedElements({ elements: [{ trackId: main, elementId: 'm1' }, { trackId: main, elementId: 'm2' }] });
    editor.clipboard.copy();
    editor.timeline.deleteElements({ elements: [{ trackId: main, elementId: 'm1' }, { trackId: main, elementId: 'm2' }] });
    editor.clipboard.paste({ time: 0 });
    expect(tracksOf(editor).main.elements.map((e) => e.startTime / S)).toEqual([0, 2]);
  });

  it('elements whose source track is gone go to the first track of their kind with room, else a new one', () => {
    setTracks(editor, { overlay: [track('other', 'text', [text('x', 0, 1)]), track('src', 'text', [text('a', 0, 1)])] });
    editor.selection.setSelectedElements({ elements: [{ trackId: 'src', elementId: 'a' }] });
    editor.clipboard.copy();
    editor.timeline.deleteElements({ elements: [{ trackId: 'src', elementId: 'a' }] });
    editor.clipboard.paste({ time: 5 * S });
    expect(layout(tracksOf(editor)).other.map(([, start]) => start)).toEqual([0, 5]);
    editor.clipboard.paste({ time: 0 });
    expect(tracksOf(editor).overlay).toHaveLength(2);
    expect(tracksOf(editor).overlay[0].elements[0].startTime).toBe(0);
  });

  it('opening another project clears the clipboard and the undo history', () => {
    setTracks(editor, { overlay: [track('src', 'text', [text('a', 0, 1)])] });
    editor.selection.setSelectedElements({ elements: [{ trackId: 'src', elementId: 'a' }] });
    editor.clipboard.copy();
    editor.timeline.toggleTrackVisibility({ trackId: 'src' });
    expect(editor.command.canUndo()).toBe(true);
    editor.project.createNewProject({ name: 'Other' });
    expect(editor.clipboard.hasEntry()).toBe(false);
    expect(editor.clipboard.paste()).toBe(false);
    expect(editor.command.canUndo()).toBe(false);
  });
});

describe('list selection', () => {
  const ids = ['A', 'B', 'C', 'D'];

  it('range from anchor C to A selects A, B, C and keeps C as anchor', () => {
    const state = replaceSelection({ ids: ['C'] });
    expect(selectRange({ state, orderedIds: ids, targetId: 'A', isAdditive: false })).toEqual({ selectedIds: ['A', 'B', 'C'], anchorId: 'C' });
    expect(selectRange({ state: replaceSelection({ ids: ['D'] }), orderedIds: ids, targetId: 'B', isAdditive: true }).selectedIds).toEqual(['D', 'B', 'C']);
  });

  it.each([
    ['a plain click selects the item alone as anchor', { shiftKey: false, ctrlKey: false, metaKey: false }, { selectedIds: ['D'], anchorId: 'D' }],
    ['Control toggles', { shiftKey: false, ctrlKey: true, metaKey: false }, { selectedIds: ['B', 'D'], anchorId: 'D' }],
    ['Shift selects the range from the anchor', { shiftKey: true, ctrlKey: false, metaKey: false }, { selectedIds: ['B', 'C', 'D'], anchorId: 'B' }],
    ['Shift with Command adds the range', { shiftKey: true, ctrlKey: false, metaKey: true }, { selectedIds: ['B', 'C', 'D'], anchorId: 'B' }],
  ])('item click: %s', (_name, modifiers, expected) => {
    const state = replaceSelection({ ids: ['B'] });
    expect(selectionAfterItemClick({ state, orderedIds: ids, id: 'D', modifiers })).toEqual(expected);
  });

  it('toggle removes the anchor and falls back to the last remaining id', () => {
    const state = replaceSelection({ ids: ['A', 'B', 'B'] });
    expect(state).toEqual({ selectedIds: ['A', 'B'], anchorId: 'B' });
    expect(toggleSelection({ state, id: 'B' })).toEqual({ selectedIds: ['A'], anchorId: 'A' });
    expect(toggleSelection({ state, id: 'C' })).toEqual({ selectedIds: ['A', 'B', 'C'], anchorId: 'C' });
  });

  it('box selection adds to the selection at the press when additive', () => {
    expect(applyBoxSelection({ intersectedIds: ['C', 'D'], initialSelectedIds: ['A', 'C'], initialAnchorId: 'A', isAdditive: true })).toEqual({
      selectedIds: ['A', 'C', 'D'],
      anchorId: 'A',
    });
    expect(applyBoxSelection({ intersectedIds: ['C', 'D'], initialSelectedIds: ['A'], initialAnchorId: 'A', isAdditive: false })).toEqual({
      selectedIds: ['C', 'D'],
      anchorId: 'D',
    });
  });

  it('pruning keeps the same state when nothing was removed', () => {
    const state = replaceSelection({ ids: ['A', 'C'], anchorId: 'C' });
    expect(pruneSelection({ state, orderedIds: ids })).toBe(state);
    expect(pruneSelection({ state, orderedIds: ['A', 'B'] })).toEqual({ selectedIds: ['A'], anchorId: 'A' });
  });

  it('one active scope: activating another clears the previous, clearing prefers the narrow form', () => {
    const make = (selected: boolean, narrow?: () => boolean): SelectionScope & { cleared: number } => {
      const scope = {
        cleared: 0,
        hasSelection: () => selected,
        clear: () => {
          scope.cleared += 1;
        },
        ...(narrow ? { clearNarrow: narrow } : {}),
      };
      return scope;
    };
    const first = make(true);
    const second = make(true, () => true);
    activateSelectionScope(first);
    activateSelectionScope(second);
    expect(first.cleared).toBe(1);
    expect(clearActiveScope()).toBe(true);
    expect(second.cleared).toBe(0);
    releaseSelectionScope(second);
    expect(clearActiveScope()).toBe(false);
  });
});

describe('mask point selection through commands', () => {
  it('inserting a point selects it; deleting points clears the point selection and undo restores it', () => {
    const editor = setupEditor();
    buildRichScene(editor);
    editor.selection.setSelectedElements({ elements: [{ trackId: 'vo', elementId: 'i1' }] });
    editor.timeline.insertFreeformPathMaskPoint({
      trackId: 'vo',
      elementId: 'i1',
      maskId: 'mk',
      segmentIndex: 3,
      canvasPoint: { x: 0, y: 0 },
      bounds: { cx: 0, cy: 0, width: 100, height: 100 },
    });
    const inserted = editor.selection.getSelectedMaskPointSelection()!;
    expect(inserted).toMatchObject({ trackId: 'vo', elementId: 'i1', maskId: 'mk' });
    expect(editor.selection.getSelectedElements()).toEqual([{ trackId: 'vo', elementId: 'i1' }]);
    editor.timeline.deleteFreeformPathMaskPoints({ trackId: 'vo', elementId: 'i1', maskId: 'mk', pointIds: inserted.pointIds });
    expect(editor.selection.getSelectedMaskPointSelection()).toBeNull();
    editor.command.undo();
    expect(editor.selection.getSelectedMaskPointSelection()).toEqual(inserted);
    // Deleting points that are not there writes nothing and leaves the selection alone.
    const before = tracksOf(editor);
    editor.timeline.deleteFreeformPathMaskPoints({ trackId: 'vo', elementId: 'i1', maskId: 'mk', pointIds: ['ghost'] });
    expect(tracksOf(editor)).toBe(before);
    expect(editor.selection.getSelectedMaskPointSelection()).toEqual(inserted);
  });
});
