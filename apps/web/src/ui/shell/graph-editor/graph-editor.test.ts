import { describe, expect, it } from 'vitest';
import { resolveOpacityAtTime } from '@/model/animation/evaluate';
import { BUILTIN_PRESETS } from '@/model/animation/presets';
import type { ElementAnimations, NormalizedCubicBezier, ScalarAnimationKey, SelectedKeyframeRef } from '@/model/animation/types';
import { EditorCore } from '@/editor/core/editor-core';
import { MemoryProjectStorage } from '@/editor/core/services';
import { buildEmptyTrack, buildTextElement } from '@/model/timeline/builders';
import type { SceneTracks, TextElement, TextTrack } from '@/model/timeline/types';
import { findActivePreset, graphPointToHandle, handleDrawPoint, thumbnailPath, unitToGraph } from './graph-math';
import { applyCurveToSegments, buildCurveCommitUpdates, buildGraphEditorCurvePatches, getReferenceSpanValue, resolveGraphEditorSelectionState } from './selection';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';

const S = 120000;
const key = (id: string, time: number, value: number, extra: Partial<ScalarAnimationKey> = {}): ScalarAnimationKey => ({ id, time, value, segmentToNext: 'linear', ...extra });
const colour = (values: [number, number]) =>
  Object.fromEntries(['r', 'g', 'b', 'a'].map((c) => [c, { keys: [key('c1', 0, values[0]), key('c2', S, values[1])] }]));

const ANIMATIONS: ElementAnimations = {
  opacity: { keys: [key('o1', 0, 0), key('o2', S, 1), key('o3', 2 * S, 1), key('o4', 3 * S, 0.5, { segmentToNext: 'step' }), key('o5', 4 * S, 0)] },
  'transform.positionX': { keys: [key('x1', 0, 5), key('x2', S, 5), key('x3', 2 * S, 5)] },
  color: colour([0, 1]),
};

function setup(animations: ElementAnimations = ANIMATIONS) {
  const editor = new EditorCore({ services: { registerDefaults: registerEditorFeatureKinds, storage: new MemoryProjectStorage() } });
  editor.project.createNewProject({ name: 'g' });
  const base = editor.scenes.getActiveScene().tracks;
  const element = { ...(buildTextElement({ startTime: 0 }) as object), id: 't', name: 't', duration: 5 * S, animations } as unknown as TextElement;
  const track = { ...(buildEmptyTrack({ id: 'tt', type: 'text', name: 'T' }) as TextTrack), elements: [element] };
  editor.scenes.updateSceneTracks({ tracks: { ...base, overlay: [track] } as SceneTracks });
  return editor;
}
const ref = (propertyPath: string, keyframeId: string, elementId = 't', trackId = 'tt'): SelectedKeyframeRef => ({ trackId, elementId, propertyPath, keyframeId });
const tracksOf = (editor: EditorCore) => editor.scenes.getActiveScene().tracks;

describe('resolving the keyframe selection', () => {
  const tracks = tracksOf(setup());
  it.each<[string, SelectedKeyframeRef[], string]>([
    ['nothing selected', [], 'Select a keyframe to edit its curve.'],
    ['three keys on one property', [ref('opacity', 'o1'), ref('opacity', 'o2'), ref('opacity', 'o3')], 'Select at most two adjacent keyframes per property.'],
    ['an element that is gone', [ref('opacity', 'o1', 'gone')], 'The selected keyframe could not be resolved.'],
    ['the last key of a channel', [ref('opacity', 'o5')], 'Select a keyframe that has an outgoing segment.'],
    ['two keys that are not neighbours', [ref('opacity', 'o1'), ref('opacity', 'o3')], 'Selected keyframes must be adjacent on each property.'],
    ['a hold segment', [ref('opacity', 'o4')], 'Hold segments have a fixed value - easing has no effect here.'],
    ['a key id missing on the channel', [ref('opacity', 'nope')], 'The selected keyframe is not editable as a graph segment.'],
    ['a path without a scalar channel', [ref('volume', 'v1')], 'The selected keyframe has no editable graph channel.'],
  ])('%s → unavailable', (_, selected, message) => {
    const state = resolveGraphEditorSelectionState(tracks, selected, null);
    expect([state.status, state.message]).toEqual(['unavailable', message]);
  });

  it('one key on a linear segment is ready with the linear curve; two neighbours in either order are the same segment', () => {
    for (const selected of [[ref('opacity', 'o1')], [ref('opacity', 'o2'), ref('opacity', 'o1')]]) {
      const state = resolveGraphEditorSelectionState(tracks, selected, null);
      expect(state.status === 'ready' && [state.cubicBezier, state.segments[0].keyframeId, state.message]).toEqual([[0, 0, 1, 1], 'o1', 'Edit graph']);
    }
  });

  it('opacity and colour share the one option "value"; colour alone offers "Curve"', () => {
    const both = resolveGraphEditorSelectionState(tracks, [ref('opacity', 'o1'), ref('color', 'c1')], 'r');
    expect(both.status === 'ready' && [both.componentOptions, both.activeComponentKey, both.message]).toEqual([
      [{ key: 'value', label: 'Value' }],
      'value',
      'Edit graph for 2 properties',
    ]);
    const colourOnly = resolveGraphEditorSelectionState(tracks, [ref('color', 'c1')], null);
    expect(colourOnly.componentOptions).toEqual([{ key: 'value', label: 'Curve' }]);
    expect(colourOnly.status === 'ready' && colourOnly.segments[0].allContexts.map((c) => c.componentKey)).toEqual(['r', 'g', 'b', 'a']);
  });

  it('keys on two elements are refused', () => {
    const editor = setup();
    const scene = tracksOf(editor);
    const other = { ...scene.overlay[0].elements[0], id: 'u', startTime: 6 * S };
    const twoTracks = { ...scene, overlay: [{ ...scene.overlay[0], elements: [...scene.overlay[0].elements, other] }] } as SceneTracks;
    const state = resolveGraphEditorSelectionState(twoTracks, [ref('opacity', 'o1'), ref('opacity', 'o1', 'u')], null);
    expect(state.message).toBe('Selected keyframes must be on the same element.');
  });

  it.each<[string, number[], number, number]>([
    ['nearest on the left', [0, 4, 4, 9], 1, 4],
    ['nothing left: the right side', [3, 3, 7], 0, 4],
    ['all flat: 1', [5, 5, 5], 0, 1],
  ])('reference span: %s', (_, values, leftIndex, span) => {
    expect(getReferenceSpanValue(values.map((v, i) => key(`k${i}`, i * S, v)), leftIndex)).toBe(span);
  });

  it('a flat segment draws with the neighbouring value change as its scale', () => {
    const state = resolveGraphEditorSelectionState(tracks, [ref('transform.positionX', 'x1')], null);
    expect(state.status === 'ready' && state.segments[0].referenceSpanValue).toBe(1);
    const patches = state.status === 'ready' ? buildGraphEditorCurvePatches(state.segments[0].context, [0.5, 1, 0.5, 1], 1) : null;
    expect(patches?.[0].patch.rightHandle).toEqual({ dt: S / 2, dv: 1 });
  });
});

describe('writing a curve', () => {
  it('"Ease out" on a linear opacity segment makes a bezier above the line at the middle, in one undo step', () => {
    const editor = setup();
    editor.selection.setSelectedKeyframes({ keyframes: [ref('opacity', 'o1')] });
    const state = resolveGraphEditorSelectionState(tracksOf(editor), editor.selection.getSelectedKeyframes(), null);
    if (state.status !== 'ready') throw new Error(state.message);
    const easeOut = BUILTIN_PRESETS.find((p) => p.label === 'Ease out')!.value;
    editor.timeline.updateKeyframeCurves({ keyframes: buildCurveCommitUpdates(state, easeOut) });
    const animations = tracksOf(editor).overlay[0].elements[0].animations;
    expect(resolveOpacityAtTime(animations, S / 2, 0)).toBeGreaterThan(0.5);
    editor.command.undo();
    expect(resolveOpacityAtTime(tracksOf(editor).overlay[0].elements[0].animations, S / 2, 0)).toBeCloseTo(0.5);
  });

  it('opacity and colour together get the same curve in one undo step, and the corners make them linear again', () => {
    const editor = setup({ opacity: { keys: [key('o1', 0, 0), key('o2', S, 1)] }, color: colour([0.2, 0.6]) });
    const state = resolveGraphEditorSelectionState(tracksOf(editor), [ref('opacity', 'o1'), ref('color', 'c1')], null);
    if (state.status !== 'ready') throw new Error(state.message);
    const curve: NormalizedCubicBezier = [0.8, 0, 1, 1];
    const updates = buildCurveCommitUpdates(state, curve);
    expect(updates.map((u) => `${u.propertyPath}.${u.componentKey}`)).toEqual([
      'opacity.value', 'opacity.value', 'color.r', 'color.r', 'color.g', 'color.g', 'color.b', 'color.b', 'color.a', 'color.a',
    ]);
    editor.timeline.updateKeyframeCurves({ keyframes: updates });
    const after = resolveGraphEditorSelectionState(tracksOf(editor), [ref('opacity', 'o1'), ref('color', 'c1')], null);
    if (after.status !== 'ready') throw new Error(after.message);
    for (const segment of after.segments) expect(segment.cubicBezier.map((v) => +v.toFixed(3))).toEqual(curve);
    expect(tracksOf(editor).overlay[0].elements[0].animations?.color).toBeDefined();

    editor.timeline.updateKeyframeCurves({ keyframes: buildCurveCommitUpdates(after, [0, 0, 1, 1]) });
    const opacityKeys = (tracksOf(editor).overlay[0].elements[0].animations!.opacity as { keys: ScalarAnimationKey[] }).keys;
    expect([opacityKeys[0].segmentToNext, opacityKeys[0].rightHandle, opacityKeys[1].leftHandle]).toEqual(['linear', undefined, undefined]);
    editor.command.undo();
    editor.command.undo();
    expect(tracksOf(editor).overlay[0].elements[0].animations).toEqual({ opacity: { keys: [key('o1', 0, 0), key('o2', S, 1)] }, color: colour([0.2, 0.6]) });
  });

  it('the preview applies the curve without touching the stored animations', () => {
    const editor = setup();
    const state = resolveGraphEditorSelectionState(tracksOf(editor), [ref('opacity', 'o1')], null);
    if (state.status !== 'ready') throw new Error(state.message);
    const previewed = applyCurveToSegments(state.element.animations, state.segments, [0, 0, 0.2, 1]);
    expect(resolveOpacityAtTime(previewed, S / 2, 0)).toBeGreaterThan(0.5);
    expect(resolveOpacityAtTime(state.element.animations, S / 2, 0)).toBeCloseTo(0.5);
  });
});

describe('graph geometry', () => {
  it.each<[string, number, number, boolean, [number, number]]>([
    ['the centre', 82, 59, false, [0.5, 0.5]],
    ['left of the area: time 0', 0, 59, false, [0, 0.5]],
    ['near the top line: snapped to 1', 82, 12 + 0.05 * 94, false, [0.5, 1]],
    ['near the top line with Shift: kept', 82, 12 + 0.05 * 94, true, [0.5, 0.95]],
    ['near the bottom line: snapped to 0', 82, 12 + 0.96 * 94, false, [0.5, 0]],
    ['far above: capped at 1.5', 82, -500, false, [0.5, 1.5]],
    ['far below: capped at −0.5', 82, 900, false, [0.5, -0.5]],
  ])('pointer at %s', (_, x, y, shift, handle) => {
    const [u, v] = graphPointToHandle(x, y, shift);
    expect([+u.toFixed(4), +v.toFixed(4)]).toEqual(handle);
  });

  it('maps units to the view box and keeps an overshooting handle inside it', () => {
    expect(unitToGraph(0, 0)).toEqual({ x: 12, y: 106 });
    expect(unitToGraph(1, 1)).toEqual({ x: 152, y: 12 });
    expect(handleDrawPoint(0.3, 1.4).y).toBe(3.5);
    expect(handleDrawPoint(0.3, -0.5).y).toBe(114.5);
    expect(thumbnailPath([0, 0, 1, 1]).split(' L').length).toBe(25);
  });

  it('marks the first preset within 0.02 on each number, built-in before saved', () => {
    const saved = [{ id: 's', label: 'Custom 1', value: [0.4, 0, 0.2, 1] as NormalizedCubicBezier, isCustom: true }];
    expect(findActivePreset([0.41, 0.01, 0.2, 0.99], saved)?.id).toBe('ease-in-out');
    expect(findActivePreset([0.3, 0.3, 0.3, 0.3], saved)).toBeNull();
    expect(findActivePreset(null, saved)).toBeNull();
  });
});
