import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { EditorCore } from '@/editor/core/editor-core';
import { resetSelectionScopes } from '@/editor/selection/list-selection';
import { useTimelineStore } from '@/editor/stores/timeline-store';
import { layout, S, setTracks, setupEditor, text, track, tracksOf, video } from '../../../test/core/fixtures';
import { bindEditorActions, frameTicks } from './handlers';
import { bindAction, invokeAction, unbindAction } from './registry';

let editor: EditorCore;
let unbind: () => void;

beforeEach(() => {
  editor = setupEditor();
  unbind = bindEditorActions(editor);
  setTracks(editor, {
    overlay: [track('tx', 'text', [text('t1', 0, 4)])],
    main: [video('a', 0, 4), video('b', 4, 4)],
  });
});
afterEach(() => {
  unbind();
  editor.dispose();
  resetSelectionScopes();
  useTimelineStore.setState({ rippleEditingEnabled: false, snappingEnabled: true });
});

const main = () => tracksOf(editor).main;
const mainId = () => main().id;
const time = () => editor.playback.getCurrentTime() / S;

describe('registry', () => {
  it('calls handlers in binding order with argument and trigger; unbinding the last removes the action', () => {
    unbind();
    const seen: string[] = [];
    const first = (arg: unknown, trigger: unknown) => seen.push(`1:${JSON.stringify(arg)}:${trigger}`);
    const second = () => seen.push('2');
    bindAction('seek-forward', first);
    bindAction('seek-forward', second);
    invokeAction('seek-forward', { seconds: 2 }, 'mouseclick');
    expect(seen).toEqual(['1:{"seconds":2}:mouseclick', '2']);
    unbindAction('seek-forward', first);
    unbindAction('seek-forward', second);
    expect(() => invokeAction('seek-forward', { seconds: 2 })).not.toThrow();
    expect(seen).toHaveLength(2);
    unbind = () => {};
  });
});

describe('playback and navigation', () => {
  it.each([
    ['seek-forward default 1 s', () => invokeAction('seek-forward'), 3, 4],
    ['seek-forward with seconds', () => invokeAction('seek-forward', { seconds: 2.5 }), 3, 5.5],
    ['seek-forward stops at the end', () => invokeAction('seek-forward', { seconds: 10 }), 3, 8],
    ['seek-backward stops at 0', () => invokeAction('seek-backward'), 0.5, 0],
    ['jump-forward default 5 s', () => invokeAction('jump-forward'), 1, 6],
    ['jump-backward default 5 s', () => invokeAction('jump-backward'), 7, 2],
    ['goto-end', () => invokeAction('goto-end'), 1, 8],
    ['goto-start', () => invokeAction('goto-start'), 5, 0],
  ])('%s', (_name, run, from, to) => {
    editor.playback.seek({ time: from * S });
    run();
    expect(time()).toBe(to);
  });

  it('frame steps by one frame of the project rate', () => {
    expect(frameTicks({ numerator: 30000, denominator: 1001 })).toBe(4004);
    const fps = editor.project.getActive().settings.fps;
    editor.playback.seek({ time: S });
    invokeAction('frame-step-forward');
    expect(editor.playback.getCurrentTime()).toBe(S + frameTicks(fps));
    invokeAction('frame-step-backward');
    invokeAction('frame-step-backward');
    expect(editor.playback.getCurrentTime()).toBe(S - frameTicks(fps));
  });

  it('stop-playback pauses and returns to 0', () => {
    editor.playback.seek({ time: 2 * S });
    invokeAction('toggle-play');
    expect(editor.playback.getIsPlaying()).toBe(true);
    invokeAction('stop-playback');
    expect(editor.playback.getIsPlaying()).toBe(false);
    expect(time()).toBe(0);
  });
});

describe('editing', () => {
  it('split without a selection cuts every element under the playhead; undo restores', () => {
    editor.playback.seek({ time: 2 * S });
    invokeAction('split');
    expect(layout(tracksOf(editor))).toEqual({ tx: [['t1', 0], [expect.any(String), 2]], [mainId()]: [['a', 0], [expect.any(String), 2], ['b', 4]] });
    invokeAction('undo');
    expect(main().elements.map((e) => e.id)).toEqual(['a', 'b']);
    invokeAction('redo');
    expect(main().elements).toHaveLength(3);
  });

  it('split with a selection cuts only the selection; split-right keeps the left part', () => {
    editor.playback.seek({ time: 2 * S });
    editor.selection.setSelectedElements({ elements: [{ trackId: mainId(), elementId: 'a' }] });
    invokeAction('split-right');
    expect(main().elements.map((e) => [e.id, e.startTime / S, e.duration / S])).toEqual([['a', 0, 2], ['b', 4, 4]]);
    expect(tracksOf(editor).overlay[0].elements).toHaveLength(1);
  });

  it('split-left with ripple on seeks to the start of the kept right part', () => {
    useTimelineStore.setState({ rippleEditingEnabled: true });
    editor.isRippleEnabled = true;
    editor.playback.seek({ time: 6 * S });
    editor.selection.setSelectedElements({ elements: [{ trackId: mainId(), elementId: 'b' }] });
    invokeAction('split-left');
    const right = main().elements.find((e) => e.id !== 'a');
    expect(right?.duration).toBe(2 * S);
    expect(editor.playback.getCurrentTime()).toBe(right?.startTime);
  });

  it('delete-selected removes the selected elements and undo brings them back', () => {
    editor.selection.setSelectedElements({ elements: [{ trackId: mainId(), elementId: 'b' }] });
    invokeAction('delete-selected');
    expect(main().elements.map((e) => e.id)).toEqual(['a']);
    expect(editor.selection.getSelectedElements()).toEqual([]);
    invokeAction('undo');
    expect(main().elements.map((e) => e.id)).toEqual(['a', 'b']);
  });

  it.each([
    ['a previewed change (a trim)', () => {
      const session = editor.interaction.openSession();
      session.preview({ elements: [{ trackId: 'tx', elementId: 't1', patch: { startTime: S } }] });
      return () => session.cancel();
    }],
    ['a drag holding a canceller', () => editor.interaction.registerCanceller({ fn: () => {} })],
    ['a scrub of the playhead', () => {
      editor.playback.setScrubbing({ isScrubbing: true });
      return () => editor.playback.setScrubbing({ isScrubbing: false });
    }],
  ])('undo and redo wait while %s is under way', (_gesture, start) => {
    editor.selection.setSelectedElements({ elements: [{ trackId: mainId(), elementId: 'b' }] });
    invokeAction('delete-selected');
    invokeAction('select-all');
    invokeAction('delete-selected');
    invokeAction('undo');
    const end = start();
    invokeAction('undo');
    expect(main().elements.map((e) => e.id)).toEqual(['a']);
    invokeAction('redo');
    expect(main().elements.map((e) => e.id)).toEqual(['a']);
    end();
    invokeAction('undo');
    expect(main().elements.map((e) => e.id)).toEqual(['a', 'b']);
  });

  it('a split with nothing of the selection under the playhead leaves no undo step', () => {
    editor.selection.setSelectedElements({ elements: [{ trackId: mainId(), elementId: 'b' }] });
    invokeAction('delete-selected');
    editor.selection.setSelectedElements({ elements: [{ trackId: mainId(), elementId: 'a' }] });
    editor.playback.seek({ time: 6 * S });
    invokeAction('split');
    expect(main().elements.map((e) => e.id)).toEqual(['a']);
    invokeAction('undo');
    expect(main().elements.map((e) => e.id)).toEqual(['a', 'b']);
  });

  it('copy then paste at the playhead adds a copy', () => {
    editor.selection.setSelectedElements({ elements: [{ trackId: 'tx', elementId: 't1' }] });
    invokeAction('copy-selected');
    editor.playback.seek({ time: 5 * S });
    invokeAction('paste-copied');
    const starts = [...tracksOf(editor).overlay.flatMap((t) => t.elements.map((e) => e.startTime / S))].sort();
    expect(starts).toEqual([0, 5]);
  });

  it('toggle-snapping flips the setting', () => {
    invokeAction('toggle-snapping');
    expect(useTimelineStore.getState().snappingEnabled).toBe(false);
  });
});

describe('selection', () => {
  it('select-all takes overlay, main, then audio order', () => {
    invokeAction('select-all');
    expect(editor.selection.getSelectedElements().map((r) => r.elementId)).toEqual(['t1', 'a', 'b']);
  });

  it('cancel-interaction runs the cancellers, and only without any deselects', () => {
    invokeAction('select-all');
    const cancel = vi.fn();
    editor.interaction.registerCanceller({ fn: cancel });
    invokeAction('cancel-interaction');
    expect(cancel).toHaveBeenCalledOnce();
    expect(editor.selection.getSelectedElements()).toHaveLength(3);
    invokeAction('cancel-interaction');
    expect(editor.selection.getSelectedElements()).toHaveLength(0);
  });

  it('deselect-all clears the most specific selection first', () => {
    editor.selection.applySelectionPatch({
      patch: {
        selectedElements: [{ trackId: 'tx', elementId: 't1' }],
        selectedKeyframes: [{ trackId: 'tx', elementId: 't1', propertyPath: 'opacity', keyframeId: 'k' }],
      },
    });
    invokeAction('deselect-all');
    expect(editor.selection.getSelectedKeyframes()).toEqual([]);
    expect(editor.selection.getSelectedElements()).toHaveLength(1);
  });

  it('duplicate-selected adds a copy and toggle-bookmark marks the playhead', () => {
    editor.selection.setSelectedElements({ elements: [{ trackId: mainId(), elementId: 'b' }] });
    invokeAction('duplicate-selected');
    expect([...tracksOf(editor).overlay, main()].flatMap((t) => t.elements.map((e) => e.id))).toHaveLength(4);
    editor.playback.seek({ time: 2 * S });
    invokeAction('toggle-bookmark');
    expect(editor.scenes.isBookmarked({ time: 2 * S })).toBe(true);
  });
});
