import { resolveObjectURL } from 'node:buffer';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { EditorCore } from '@/editor/core/editor-core';
import { applyCommand, BatchCommand, type Command } from '@/editor/commands/command';
import {
  AddClipEffectCommand,
  AddMediaAssetCommand,
  AddTrackCommand,
  CreateSceneCommand,
  DeleteElementsCommand,
  DeleteFreeformPathMaskPointsCommand,
  DeleteSceneCommand,
  DuplicateElementsCommand,
  InsertElementCommand,
  InsertFreeformPathMaskPointCommand,
  MoveBookmarkCommand,
  MoveElementCommand,
  RemoveBookmarkCommand,
  RemoveClipEffectCommand,
  RemoveEffectParamKeyframeCommand,
  RemoveKeyframeCommand,
  RemoveMaskCommand,
  RemoveMediaAssetCommand,
  RemoveTrackCommand,
  RenameSceneCommand,
  ReorderClipEffectsCommand,
  RetimeKeyframeCommand,
  SplitElementsCommand,
  ToggleBookmarkCommand,
  ToggleClipEffectCommand,
  ToggleMaskInvertedCommand,
  ToggleSourceAudioSeparationCommand,
  ToggleTrackMuteCommand,
  ToggleTrackVisibilityCommand,
  TracksSnapshotCommand,
  UpdateBookmarkCommand,
  UpdateClipEffectParamsCommand,
  UpdateElementsCommand,
  UpdateProjectSettingsCommand,
  UpdateScalarKeyframeCurveCommand,
  UpsertEffectParamKeyframeCommand,
  UpsertKeyframeCommand,
} from '@/editor/commands';
import { PasteCommand, PasteKeyframesCommand } from '@/editor/clipboard/paste-commands';
import { registerEditorFeatureKinds } from '@/editor/services/feature-kinds';
import { buildDefaultScene, buildGraphicElement, buildTextElement } from '@/model/timeline/builders';
import { findElementInSceneTracks, getTracksInDisplayOrder } from '@/model/timeline/queries';
import type { MediaAsset, TimelineElement } from '@/model/timeline/types';
import { IMAGE_ASSET, S, VIDEO_ASSET, buildEditor, image, setTracks, setupEditor, track, tracksOf, video } from './fixtures';
import { buildRichScene } from './scene-fixture';

function state(editor: EditorCore) {
  const project = editor.project.getActive();
  return {
    scenes: editor.scenes.getScenes().map((s) => ({ id: s.id, name: s.name, isMain: s.isMain, tracks: s.tracks, bookmarks: s.bookmarks })),
    active: editor.scenes.getActiveSceneOrNull()?.id,
    settings: project.settings,
    assets: editor.media.getAssets().map(({ id, type }) => ({ id, type })),
  };
}

// Loosely typed so that checks can reach kind-specific fields.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const el = (editor: EditorCore, trackId: string, elementId: string): any => findElementInSceneTracks({ tracks: tracksOf(editor), trackId, elementId });
const mainId = (editor: EditorCore) => tracksOf(editor).main.id;

interface Case {
  name: string;
  make(editor: EditorCore): Command;
  check(editor: EditorCore, result: Command): void;
  /** Settings the command changes outside history, which its undo keeps. */
  keepsSettings?: boolean;
}

const cases: Case[] = [
  {
    name: 'AddMediaAssetCommand raises the frame rate',
    make: (e) => new AddMediaAssetCommand({ projectId: e.project.getActive().metadata.id, asset: { type: 'video', name: 'b', fps: 120 } }),
    check: (e, c) => {
      expect(e.media.getAssets().some((a) => a.id === (c as AddMediaAssetCommand).getAssetId())).toBe(true);
      expect(e.project.getActive().settings.fps).toEqual({ numerator: 120, denominator: 1 });
    },
    keepsSettings: true,
  },
  {
    name: 'RemoveMediaAssetCommand removes the asset and its elements',
    make: (e) => new RemoveMediaAssetCommand({ projectId: e.project.getActive().metadata.id, assetId: 'm-video' }),
    check: (e) => {
      expect(e.media.getAssets().map((a) => a.id)).toEqual(['m-image']);
      expect(tracksOf(e).main.elements).toHaveLength(0);
    },
  },
  {
    name: 'UpdateProjectSettingsCommand',
    make: () => new UpdateProjectSettingsCommand({ canvasSize: { width: 720, height: 1280 } }),
    check: (e) => expect(e.project.getActive().settings.canvasSize).toEqual({ width: 720, height: 1280 }),
  },
  {
    name: 'CreateSceneCommand',
    make: () => new CreateSceneCommand({ name: 'Second' }),
    check: (e, c) => expect(e.scenes.getScenes().find((s) => s.id === (c as CreateSceneCommand).getSceneId())?.name).toBe('Second'),
  },
  {
    name: 'DeleteSceneCommand activates the fallback scene',
    make: (e) => {
      const extra = buildDefaultScene({ name: 'Extra', isMain: false });
      e.scenes.setScenes({ scenes: [...e.scenes.getScenes(), extra], activeSceneId: extra.id });
      return new DeleteSceneCommand(extra.id);
    },
    check: (e) => {
      expect(e.scenes.getScenes()).toHaveLength(1);
      expect(e.scenes.getActiveScene().isMain).toBe(true);
    },
  },
  {
    name: 'RenameSceneCommand',
    make: (e) => new RenameSceneCommand({ sceneId: e.scenes.getActiveScene().id, newName: '新名字' }),
    check: (e) => expect(e.scenes.getActiveScene().name).toBe('新名字'),
  },
  {
    name: 'ToggleBookmarkCommand stores the frame time',
    make: () => new ToggleBookmarkCommand(Math.round(1.01 * S)),
    check: (e) => expect(e.scenes.getActiveScene().bookmarks).toEqual([{ time: S }]),
  },
  {
    name: 'RemoveBookmarkCommand',
    make: (e) => {
      applyCommand(e, new ToggleBookmarkCommand(2 * S));
      return new RemoveBookmarkCommand(2 * S);
    },
    check: (e) => expect(e.scenes.getActiveScene().bookmarks).toEqual([]),
  },
  {
    name: 'UpdateBookmarkCommand',
    make: (e) => {
      applyCommand(e, new ToggleBookmarkCommand(2 * S));
      return new UpdateBookmarkCommand({ time: 2 * S, updates: { note: '高潮' } });
    },
    check: (e) => expect(e.scenes.getActiveScene().bookmarks).toEqual([{ time: 2 * S, note: '高潮' }]),
  },
  {
    name: 'MoveBookmarkCommand keeps the list sorted',
    make: (e) => {
      applyCommand(e, new ToggleBookmarkCommand(2 * S));
      applyCommand(e, new ToggleBookmarkCommand(3 * S));
      return new MoveBookmarkCommand({ fromTime: 3 * S, toTime: S });
    },
    check: (e) => expect(e.scenes.getActiveScene().bookmarks.map((b) => b.time)).toEqual([S, 2 * S]),
  },
  {
    name: 'AddTrackCommand batched with an element on it',
    make: () => {
      const add = new AddTrackCommand('text', 0);
      const insert = new InsertElementCommand({
        element: buildTextElement({ raw: { name: 'x' }, startTime: 0 }) as never,
        placement: { mode: 'explicit', trackId: add.getTrackId() },
      });
      return new BatchCommand([add, insert]);
    },
    check: (e) => {
      expect(tracksOf(e).overlay).toHaveLength(3);
      expect(tracksOf(e).overlay[0].elements[0].name).toBe('x');
    },
  },
  {
    name: 'RemoveTrackCommand',
    make: () => new RemoveTrackCommand('tt'),
    check: (e) => expect(tracksOf(e).overlay.map((t) => t.id)).toEqual(['vo']),
  },
  {
    name: 'ToggleTrackMuteCommand',
    make: () => new ToggleTrackMuteCommand('at'),
    check: (e) => expect(tracksOf(e).audio[0].muted).toBe(true),
  },
  {
    name: 'ToggleTrackVisibilityCommand',
    make: () => new ToggleTrackVisibilityCommand('tt'),
    check: (e) => expect((tracksOf(e).overlay[0] as { hidden: boolean }).hidden).toBe(true),
  },
  {
    name: 'InsertElementCommand',
    make: () =>
      new InsertElementCommand({ element: buildTextElement({ raw: { name: 'new' }, startTime: 6 * S }) as never, placement: { mode: 'auto' } }),
    check: (e, c) => expect(el(e, 'tt', (c as InsertElementCommand).getElementId())?.startTime).toBe(6 * S),
  },
  {
    name: 'DeleteElementsCommand',
    make: () => new DeleteElementsCommand([{ trackId: 'tt', elementId: 't1' }]),
    check: (e) => expect(tracksOf(e).overlay.map((t) => t.id)).toEqual(['vo']),
  },
  {
    name: 'DuplicateElementsCommand',
    make: () => new DuplicateElementsCommand([{ trackId: 'tt', elementId: 't1' }]),
    check: (e) => expect(tracksOf(e).overlay[0].elements[0].name).toBe('t1 (copy)'),
  },
  {
    name: 'SplitElementsCommand',
    make: (e) => new SplitElementsCommand({ elements: [{ trackId: mainId(e), elementId: 'v1' }], splitTime: 4 * S }),
    check: (e) => expect(tracksOf(e).main.elements.map((x) => x.duration)).toEqual([4 * S, 6 * S, 4 * S]),
  },
  {
    name: 'UpdateElementsCommand',
    make: () => new UpdateElementsCommand([{ trackId: 'tt', elementId: 't1', patch: { name: 'renamed', params: { content: '你好' } } }]),
    check: (e) => {
      const t1 = el(e, 'tt', 't1')!;
      expect(t1.name).toBe('renamed');
      expect(t1.params.content).toBe('你好');
      expect(t1.params.fontSize).toBe(15);
    },
  },
  {
    name: 'MoveElementCommand',
    make: () =>
      new MoveElementCommand(
        [{ sourceTrackId: 'tt', targetTrackId: 'new-text', elementId: 't1', newStartTime: 7 * S }],
        [{ id: 'new-text', type: 'text', index: 0 }],
      ),
    check: (e) => expect(el(e, 'new-text', 't1')?.startTime).toBe(7 * S),
  },
  {
    name: 'ToggleSourceAudioSeparationCommand',
    make: (e) => new ToggleSourceAudioSeparationCommand(mainId(e), 'v1'),
    check: (e) => {
      expect((el(e, mainId(e), 'v1') as { isSourceAudioEnabled?: boolean }).isSourceAudioEnabled).toBe(false);
      expect(tracksOf(e).audio).toHaveLength(2);
    },
  },
  {
    name: 'AddClipEffectCommand',
    make: () => new AddClipEffectCommand({ trackId: 'vo', elementId: 'i1', effectType: 'blur' }),
    check: (e, c) => {
      const effects = (el(e, 'vo', 'i1') as { effects: Array<{ id: string; params: unknown }> }).effects;
      expect(effects[2]).toMatchObject({ id: (c as AddClipEffectCommand).getEffectId(), params: { intensity: 15 }, enabled: true });
    },
  },
  {
    name: 'RemoveClipEffectCommand',
    make: () => new RemoveClipEffectCommand({ trackId: 'vo', elementId: 'i1', effectId: 'fx1' }),
    check: (e) => expect((el(e, 'vo', 'i1') as { effects: Array<{ id: string }> }).effects.map((x) => x.id)).toEqual(['fx2']),
  },
  {
    name: 'ToggleClipEffectCommand',
    make: () => new ToggleClipEffectCommand({ trackId: 'vo', elementId: 'i1', effectId: 'fx1' }),
    check: (e) => expect((el(e, 'vo', 'i1') as { effects: Array<{ enabled: boolean }> }).effects[0].enabled).toBe(false),
  },
  {
    name: 'UpdateClipEffectParamsCommand',
    make: () => new UpdateClipEffectParamsCommand({ trackId: 'vo', elementId: 'i1', effectId: 'fx1', params: { intensity: 40, other: undefined } }),
    check: (e) => expect((el(e, 'vo', 'i1') as { effects: Array<{ params: unknown }> }).effects[0].params).toEqual({ intensity: 40 }),
  },
  {
    name: 'ReorderClipEffectsCommand',
    make: () => new ReorderClipEffectsCommand({ trackId: 'vo', elementId: 'i1', fromIndex: 0, toIndex: 1 }),
    check: (e) => expect((el(e, 'vo', 'i1') as { effects: Array<{ id: string }> }).effects.map((x) => x.id)).toEqual(['fx2', 'fx1']),
  },
  {
    name: 'UpsertKeyframeCommand clamps the time to the element',
    make: () => new UpsertKeyframeCommand({ trackId: 'tt', elementId: 't1', propertyPath: 'opacity', time: 99 * S, value: 0.3 }),
    check: (e) => {
      const keys = (el(e, 'tt', 't1')!.animations!.opacity as { keys: Array<{ time: number; value: number }> }).keys;
      expect(keys.map((k) => [k.time, k.value])).toEqual([[5 * S, 0.3]]);
    },
  },
  {
    name: 'RemoveKeyframeCommand',
    make: () => new RemoveKeyframeCommand({ trackId: 'vo', elementId: 'i1', propertyPath: 'opacity', keyframeId: 'k1', valueAtPlayhead: null }),
    check: (e) => expect((el(e, 'vo', 'i1')!.animations!.opacity as { keys: Array<{ id: string }> }).keys.map((k) => k.id)).toEqual(['k2']),
  },
  {
    name: 'RetimeKeyframeCommand',
    make: () => new RetimeKeyframeCommand({ trackId: 'vo', elementId: 'i1', propertyPath: 'opacity', keyframeId: 'k2', nextTime: S / 2 }),
    check: (e) => expect((el(e, 'vo', 'i1')!.animations!.opacity as { keys: Array<{ time: number }> }).keys[1].time).toBe(S / 2),
  },
  {
    name: 'UpdateScalarKeyframeCurveCommand',
    make: () =>
      new UpdateScalarKeyframeCurveCommand({
        trackId: 'vo',
        elementId: 'i1',
        propertyPath: 'opacity',
        componentKey: 'value',
        keyframeId: 'k1',
        patch: { segmentToNext: 'bezier', rightHandle: { dt: 1000, dv: 0 } },
      }),
    check: (e) =>
      expect((el(e, 'vo', 'i1')!.animations!.opacity as { keys: Array<{ segmentToNext: string }> }).keys[0].segmentToNext).toBe('bezier'),
  },
  {
    name: 'UpsertEffectParamKeyframeCommand',
    make: () =>
      new UpsertEffectParamKeyframeCommand({ trackId: 'vo', elementId: 'i1', effectId: 'fx1', paramKey: 'intensity', time: 0, value: 3, keyframeId: 'ek' }),
    check: (e) => expect(Object.keys(el(e, 'vo', 'i1')!.animations!)).toContain('effects.fx1.params.intensity'),
  },
  {
    name: 'RemoveEffectParamKeyframeCommand',
    make: (e) => {
      applyCommand(e, new UpsertEffectParamKeyframeCommand({ trackId: 'vo', elementId: 'i1', effectId: 'fx1', paramKey: 'intensity', time: 0, value: 3, keyframeId: 'ek' }));
      return new RemoveEffectParamKeyframeCommand({ trackId: 'vo', elementId: 'i1', effectId: 'fx1', paramKey: 'intensity', keyframeId: 'ek' });
    },
    check: (e) => expect(Object.keys(el(e, 'vo', 'i1')!.animations!)).toEqual(['opacity']),
  },
  {
    name: 'RemoveMaskCommand',
    make: () => new RemoveMaskCommand({ trackId: 'vo', elementId: 'i1', maskId: 'mk' }),
    check: (e) => expect((el(e, 'vo', 'i1') as { masks: unknown[] }).masks).toEqual([]),
  },
  {
    name: 'ToggleMaskInvertedCommand',
    make: () => new ToggleMaskInvertedCommand({ trackId: 'vo', elementId: 'i1', maskId: 'mk' }),
    check: (e) => expect((el(e, 'vo', 'i1') as { masks: Array<{ params: { inverted: boolean } }> }).masks[0].params.inverted).toBe(true),
  },
  {
    name: 'DeleteFreeformPathMaskPointsCommand opens a path left with two points',
    make: () => new DeleteFreeformPathMaskPointsCommand({ trackId: 'vo', elementId: 'i1', maskId: 'mk', pointIds: ['p1', 'p2'] }),
    check: (e) => {
      const params = (el(e, 'vo', 'i1') as { masks: Array<{ params: { path: Array<{ id: string }>; closed: boolean } }> }).masks[0].params;
      expect(params.path.map((p) => p.id)).toEqual(['p3', 'p4']);
      expect(params.closed).toBe(false);
    },
  },
  {
    name: 'InsertFreeformPathMaskPointCommand',
    make: () =>
      new InsertFreeformPathMaskPointCommand({
        trackId: 'vo',
        elementId: 'i1',
        maskId: 'mk',
        segmentIndex: 0,
        canvasPoint: { x: 500, y: 375 },
        bounds: { cx: 500, cy: 500, width: 1000, height: 1000 },
      }),
    check: (e, c) => {
      const path = (el(e, 'vo', 'i1') as { masks: Array<{ params: { path: Array<{ id: string; x: number; y: number }> } }> }).masks[0].params.path;
      // The new point lies on the top edge nearest the press, not at the press itself.
      expect(path[1].id).toBe((c as InsertFreeformPathMaskPointCommand).getPointId());
      expect(path[1].x).toBeCloseTo(0);
      expect(path[1].y).toBeCloseTo(-0.25);
    },
  },
  {
    name: 'TracksSnapshotCommand',
    make: (e) => {
      const before = tracksOf(e);
      return new TracksSnapshotCommand({ before, after: { ...before, overlay: [] } });
    },
    check: (e) => expect(tracksOf(e).overlay).toEqual([]),
  },
  {
    name: 'PasteCommand',
    make: (e) => {
      const t1 = el(e, 'tt', 't1')!;
      const { id: _id, ...rest } = t1;
      return new PasteCommand({ time: 6 * S, clipboardItems: [{ trackId: 'tt', trackType: 'text', element: rest as never }] });
    },
    check: (e) => expect(tracksOf(e).overlay[0].elements.map((x) => x.startTime)).toEqual([0, 6 * S]),
  },
  {
    name: 'PasteKeyframesCommand',
    make: () =>
      new PasteKeyframesCommand({
        trackId: 'tt',
        elementId: 't1',
        time: S,
        clipboardItems: [{ propertyPath: 'opacity', timeOffset: 0, value: 0.2, interpolation: 'linear', curvePatches: [] }],
      }),
    check: (e) => expect((el(e, 'tt', 't1')!.animations!.opacity as { keys: Array<{ time: number }> }).keys[0].time).toBe(S),
  },
];

describe('every command round-trips through execute, undo and redo', () => {
  let editor: EditorCore;
  beforeEach(() => {
    editor = setupEditor();
    buildRichScene(editor);
  });

  it.each(cases)('$name', (c) => {
    const command = c.make(editor);
    const before = state(editor);
    editor.command.execute({ command });
    const after = state(editor);
    expect(after).not.toEqual(before);
    c.check(editor, command);

    editor.command.undo();
    const undone = state(editor);
    if (c.keepsSettings) expect({ ...undone, settings: null }).toEqual({ ...before, settings: null });
    else expect(undone).toEqual(before);
    // The captured records come back, not look-alikes.
    expect(undone.scenes.map((s) => s.tracks)).toEqual(before.scenes.map((s) => s.tracks));
    if (before.scenes.length === undone.scenes.length) {
      undone.scenes.forEach((s, i) => expect(s.tracks).toBe(before.scenes[i].tracks));
    }

    editor.command.redo();
    const redone = state(editor);
    // Commands that make new ids (split, paste, a new track, …) bring back the same ones, which the
    // redos of later steps name.
    expect(redone).toEqual(after);
  });
});

describe('commands that find nothing to do', () => {
  beforeEach(() => {
    setupEditor();
  });

  it('reordering with an index outside the list leaves the effects unchanged', () => {
    const editor = setupEditor();
    buildRichScene(editor);
    const before = tracksOf(editor);
    for (const [fromIndex, toIndex] of [
      [0, 5],
      [-1, 0],
      [2, 0],
      [0.5, 1],
    ]) {
      editor.command.execute({ command: new ReorderClipEffectsCommand({ trackId: 'vo', elementId: 'i1', fromIndex, toIndex }) });
    }
    expect(tracksOf(editor)).toBe(before);
  });

  it('inserting invalid elements changes nothing and logs the reason', () => {
    const editor = setupEditor();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const before = tracksOf(editor);
    const bad: Array<[Record<string, unknown>, string]> = [
      [{ ...buildTextElement({ startTime: 0, raw: { params: { content: '' } } }) }, 'Text element must have content'],
      [{ ...video('x', 0, 1), mediaId: '' }, 'Element requires mediaId'],
      [{ type: 'sticker', name: 's', startTime: 0, duration: S, trimStart: 0, trimEnd: 0, params: {} }, 'Sticker element must have stickerId'],
      [{ type: 'graphic', definitionId: 'nope', name: 'g', startTime: 0, params: {} }, 'Graphic element must have a valid definitionId'],
      [{ type: 'audio', sourceType: 'library', name: 'a', startTime: 0, params: {} }, 'Library audio element must have sourceUrl'],
      [{ type: 'effect', name: 'e', startTime: 0, params: {} }, 'Effect element must have effectType'],
    ];
    for (const [element, message] of bad) {
      editor.command.execute({ command: new InsertElementCommand({ element: element as never, placement: { mode: 'auto' } }) });
      expect(errors).toHaveBeenLastCalledWith(message);
    }
    expect(tracksOf(editor)).toBe(before);
    expect(editor.command.canUndo()).toBe(false);
    errors.mockRestore();
  });

  it('the move command throws on a missing source or an incompatible target and records nothing', () => {
    const editor = setupEditor();
    buildRichScene(editor);
    expect(() =>
      editor.command.execute({
        command: new MoveElementCommand([{ sourceTrackId: 'tt', targetTrackId: 'tt', elementId: 'ghost', newStartTime: 0 }]),
      }),
    ).toThrow('Source track or element not found');
    expect(() =>
      editor.command.execute({
        command: new MoveElementCommand([{ sourceTrackId: 'vo', targetTrackId: 'tt', elementId: 'i1', newStartTime: 0 }]),
      }),
    ).toThrow('image elements cannot be placed on text tracks');
    expect(() =>
      editor.command.execute({
        command: new MoveElementCommand([{ sourceTrackId: 'vo', targetTrackId: 'gone', elementId: 'i1', newStartTime: 0 }]),
      }),
    ).toThrow('Target track not found');
    expect(editor.command.canUndo()).toBe(false);
  });

  it('tracks commands fail without an active scene', () => {
    const editor = setupEditor();
    editor.scenes.clearScenes();
    expect(() => editor.command.execute({ command: new DeleteElementsCommand([]) })).toThrow('No active scene.');
  });
});

describe('element commands', () => {
  let editor: EditorCore;
  beforeEach(() => {
    editor = setupEditor();
  });

  it('splitting at an element edge leaves it whole and selects nothing', () => {
    buildRichScene(editor);
    editor.selection.setSelectedElements({ elements: [{ trackId: 'tt', elementId: 't1' }] });
    const refs = editor.timeline.splitElements({ elements: [{ trackId: 'tt', elementId: 't1' }], splitTime: 5 * S });
    expect(refs).toEqual([]);
    expect(tracksOf(editor).overlay[0].elements).toHaveLength(1);
    expect(editor.selection.getSelectedElements()).toEqual([{ trackId: 'tt', elementId: 't1' }]);
  });

  it('keeping the right side of a split gives a new element with a later trim', () => {
    buildRichScene(editor);
    const main = mainId(editor);
    const [right] = editor.timeline.splitElements({ elements: [{ trackId: main, elementId: 'v1' }], splitTime: 4 * S, retainSide: 'right' });
    const elements = tracksOf(editor).main.elements;
    expect(elements.map((e) => e.id)).toEqual([right.elementId, 'v2']);
    expect(right.elementId).not.toBe('v1');
    expect(elements[0]).toMatchObject({ startTime: 4 * S, duration: 6 * S, trimStart: 4 * S, name: 'v1 (right)' });
    expect(editor.selection.getSelectedElements()).toEqual([right]);
  });

  it('splitting a retimed clip keeps the source spans summing to the whole', () => {
    setTracks3(editor, video('r', 0, 7, { retime: { rate: 1.37 }, trimStart: 11, trimEnd: 13, sourceDuration: undefined }));
    const main = mainId(editor);
    editor.timeline.splitElements({ elements: [{ trackId: main, elementId: 'r' }], splitTime: 2 * S + 7 });
    const [left, right] = tracksOf(editor).main.elements;
    const total = Math.round(7 * S * 1.37);
    expect(left.trimEnd - 13 + (right.trimStart - 11)).toBe(total);
  });

  it('duplicating elements of two tracks makes two new tracks, copies of the later track on top', () => {
    buildRichScene(editor);
    const copies = editor.timeline.duplicateElements({
      elements: [
        { trackId: 'tt', elementId: 't1' },
        { trackId: 'vo', elementId: 'i1' },
      ],
    });
    const overlay = tracksOf(editor).overlay;
    expect(overlay).toHaveLength(4);
    expect(overlay[0].elements[0]).toMatchObject({ name: 'i1 (copy)', startTime: 2 * S });
    expect(overlay[1].elements[0]).toMatchObject({ name: 't1 (copy)', startTime: 0 });
    expect(copies.map((c) => c.trackId)).toEqual([overlay[1].id, overlay[0].id]);
    const copiedKeys = (overlay[0].elements[0].animations!.opacity as unknown as { keys: Array<{ id: string }> }).keys.map((k) => k.id);
    expect(copiedKeys).not.toContain('k1');
  });

  it('the first video of an empty project sets canvas and frame rate, and undo keeps them', () => {
    editor.media.setAssets({ assets: [VIDEO_ASSET] });
    const { id: _id, ...element } = video('v', 3, 5);
    editor.timeline.insertElement({ element: element as never, placement: { mode: 'auto' } });
    const settings = editor.project.getActive().settings;
    expect(settings.canvasSize).toEqual({ width: 1280, height: 720 });
    expect(settings.originalCanvasSize).toEqual({ width: 1280, height: 720 });
    expect(settings.fps).toEqual({ numerator: 60, denominator: 1 });
    expect(tracksOf(editor).main.elements[0].startTime).toBe(0);
    editor.command.undo();
    expect(tracksOf(editor).main.elements).toHaveLength(0);
    expect(editor.project.getActive().settings.canvasSize).toEqual({ width: 1280, height: 720 });
  });

  it('removing the last keyframe keeps the value seen at the playhead', () => {
    buildRichScene(editor);
    editor.playback.seek({ time: 2 * S + S / 2 });
    editor.timeline.removeKeyframes({
      keyframes: [
        { trackId: 'vo', elementId: 'i1', propertyPath: 'opacity', keyframeId: 'k1' },
        { trackId: 'vo', elementId: 'i1', propertyPath: 'opacity', keyframeId: 'k2' },
      ],
    });
    const i1 = el(editor, 'vo', 'i1')!;
    expect(i1.animations).toBeUndefined();
    expect(i1.params.opacity).toBeCloseTo(0.75);
    editor.command.undo();
    expect(Object.keys(el(editor, 'vo', 'i1')!.animations!)).toEqual(['opacity']);
  });

  it('toggling source audio twice adds one audio element and then re-enables the video audio', () => {
    buildRichScene(editor);
    const main = mainId(editor);
    editor.timeline.toggleSourceAudioSeparation({ trackId: main, elementId: 'v1' });
    editor.timeline.toggleSourceAudioSeparation({ trackId: main, elementId: 'v1' });
    const tracks = tracksOf(editor);
    expect((el(editor, main, 'v1') as { isSourceAudioEnabled?: boolean }).isSourceAudioEnabled).toBe(true);
    const separated = tracks.audio.flatMap((t) => t.elements).filter((e) => e.name === 'v1');
    expect(separated).toHaveLength(1);
    expect(separated[0]).toMatchObject({ type: 'audio', sourceType: 'upload', mediaId: 'm-video', startTime: 0, duration: 10 * S });
    // The first audio track was busy over 0-3 s, so a new one went to the top of the audio section.
    expect(tracks.audio[0].elements[0].name).toBe('v1');
  });

  it('removing a media asset used by elements is one step that clears the selection', () => {
    buildRichScene(editor);
    const before = tracksOf(editor);
    editor.media.setAssets({ assets: [VIDEO_ASSET] });
    editor.selection.setSelectedElements({ elements: [{ trackId: mainId(editor), elementId: before.main.elements[0].id }] });
    editor.command.execute({ command: new RemoveMediaAssetCommand({ projectId: editor.project.getActive().metadata.id, assetId: 'm-video' }) });
    expect(tracksOf(editor).main.elements).toHaveLength(0);
    expect(editor.media.getAssets()).toEqual([]);
    expect(editor.selection.getSelectedElements()).toEqual([]);
    editor.command.undo();
    expect(tracksOf(editor)).toBe(before);
    expect(editor.media.getAssets().map((a) => a.id)).toEqual(['m-video']);
    expect(editor.command.canUndo()).toBe(false);
  });

  it('removing media used in two scenes leaves no clip of it in any scene, and one undo brings all back', () => {
    editor.media.setAssets({ assets: [VIDEO_ASSET, IMAGE_ASSET] });
    setTracks(editor, { main: [video('a-video', 0, 2), image('a-image', 2, 2)] });
    const first = editor.scenes.getActiveScene().id;
    const second = editor.scenes.createScene({ name: 'B' });
    editor.scenes.switchToScene({ sceneId: second });
    setTracks(editor, { overlay: [track('b-over', 'video', [video('b-video', 0, 3)])], main: [image('b-image', 0, 1)] });
    editor.scenes.switchToScene({ sceneId: first });
    const before = state(editor);
    const clips = () => editor.scenes.getScenes().map((scene) => getTracksInDisplayOrder(scene.tracks).flatMap((t) => t.elements.map((e) => e.id)));
    const projectId = editor.project.getActive().metadata.id;

    editor.command.execute({ command: new RemoveMediaAssetCommand({ projectId, assetId: 'm-video' }) });
    expect(clips()).toEqual([['a-image'], ['b-image']]);
    // The stored project holds the cleared scenes too.
    expect(editor.project.getActive().scenes.map((s) => getTracksInDisplayOrder(s.tracks).flatMap((t) => t.elements.map((e) => e.id)))).toEqual([['a-image'], ['b-image']]);
    editor.command.undo();
    expect(state(editor)).toEqual(before);
    editor.command.redo();
    expect(clips()).toEqual([['a-image'], ['b-image']]);
    editor.command.undo();

    // Several assets at once (the media panel's removal of a selection): one step as well.
    editor.command.execute({
      command: new BatchCommand(['m-video', 'm-image'].map((assetId) => new RemoveMediaAssetCommand({ projectId, assetId }))),
    });
    expect(clips()).toEqual([[], []]);
    expect(editor.media.getAssets()).toEqual([]);
    editor.command.undo();
    expect(state(editor)).toEqual(before);
  });

  it('media removed together come back on undo with live object URLs, beside a medium added since', () => {
    const projectId = editor.project.getActive().metadata.id;
    const withFile = (asset: MediaAsset): MediaAsset => {
      const file = new File([asset.id], asset.name ?? asset.id, { type: `${asset.type}/x-test` });
      return { ...asset, file, url: URL.createObjectURL(file) };
    };
    editor.media.setAssets({ assets: [withFile(VIDEO_ASSET), withFile(IMAGE_ASSET)] });
    // The media panel's removal of a selection: one step of one command per asset.
    editor.command.execute({ command: new BatchCommand(['m-video', 'm-image'].map((assetId) => new RemoveMediaAssetCommand({ projectId, assetId }))) });
    // An import meanwhile adds its medium outside the history.
    const added = new AddMediaAssetCommand({ projectId, asset: withFile({ ...IMAGE_ASSET, id: 'unused', name: 'late.png' }) });
    applyCommand(editor, added);
    editor.command.undo();
    const assets = editor.media.getAssets();
    expect(assets.map((a) => a.id)).toEqual(['m-video', 'm-image', added.getAssetId()]);
    // Each URL still reads its file: none is one that a removal revoked.
    for (const asset of assets) expect(resolveObjectURL(asset.url!), asset.name).toBeDefined();
  });

  it('inside a batch each command sees the scenes and tracks staged before it, and one undo takes all back', () => {
    const before = state(editor);
    const insert = new InsertElementCommand({ element: buildTextElement({ raw: { name: 'title' }, startTime: 0 }), placement: { mode: 'auto' } });
    editor.command.execute({
      command: new BatchCommand([insert, new ToggleBookmarkCommand(S), new CreateSceneCommand({ name: 'A' }), new CreateSceneCommand({ name: 'B' })]),
    });
    const active = editor.scenes.getActiveScene();
    expect(active.tracks.overlay.flatMap((t): readonly { name: string }[] => t.elements).map((e) => e.name)).toEqual(['title']);
    expect(active.bookmarks.map((b) => b.time)).toEqual([S]);
    expect(editor.scenes.getScenes().map((s) => s.name).slice(-2)).toEqual(['A', 'B']);
    editor.command.undo();
    expect(state(editor)).toEqual(before);
  });

  it('a batch of media additions and an insert writes each kind of change once, and undoes as one step', () => {
    const projectId = editor.project.getActive().metadata.id;
    const writes = { assets: 0, settings: 0 };
    const setAssets = editor.media.setAssets.bind(editor.media);
    editor.media.setAssets = (args) => {
      writes.assets++;
      setAssets(args);
    };
    const setActive = editor.project.setActiveProject.bind(editor.project);
    editor.project.setActiveProject = (args) => {
      if (args.project?.settings !== editor.project.getActiveOrNull()?.settings) writes.settings++;
      setActive(args);
    };
    const first = new AddMediaAssetCommand({ projectId, asset: { type: 'video', name: 'a', fps: 60, width: 640, height: 360 } });
    const second = new AddMediaAssetCommand({ projectId, asset: { type: 'video', name: 'b', fps: 120 } });
    const { id: _id, ...element } = video('x', 0, 2);
    const insert = new InsertElementCommand({ element: { ...element, mediaId: first.getAssetId() } as never, placement: { mode: 'auto' } });
    editor.command.execute({ command: new BatchCommand([first, second, insert]) });
    expect(writes).toEqual({ assets: 1, settings: 1 });
    expect(editor.media.getAssets().map((a) => a.name)).toEqual(['a', 'b']);
    // The insert saw both assets: the first one's size became the canvas, and its rate the project's.
    expect(editor.project.getActive().settings.canvasSize).toEqual({ width: 640, height: 360 });
    expect(editor.project.getActive().settings.fps).toEqual({ numerator: 60, denominator: 1 });
    expect(tracksOf(editor).main.elements.map((e) => e.mediaId)).toEqual([first.getAssetId()]);
    editor.command.undo();
    expect(editor.media.getAssets()).toEqual([]);
    expect(tracksOf(editor).main.elements).toEqual([]);
    expect(editor.command.canUndo()).toBe(false);
  });
});

function setTracks3(editor: EditorCore, element: TimelineElement) {
  const current = tracksOf(editor);
  editor.timeline.updateTracks({ ...current, main: { ...current.main, elements: [element as never] } });
}

describe('trimming keyframed elements', () => {
  // A graphic's stroke alignment is a discrete channel: its value holds from one key to the next.
  it.each([
    ['all keys before the new ends', [0], [100, 200, 300], [0]],
    ['the first end inside a segment', [0, 400], [300, 350, 380], [0, 300]],
  ])('%s: keys at %j after trims to %j are %j', (_name, keyTimes, durations, expected) => {
    const editor = buildEditor({ registerDefaults: registerEditorFeatureKinds });
    editor.project.createNewProject({ name: 'Trims' });
    editor.timeline.insertElement({ element: buildGraphicElement({ definitionId: 'ellipse', startTime: 0 }), placement: { mode: 'auto' } });
    const track = () => tracksOf(editor).overlay[0];
    const graphic = () => track().elements[0];
    const ref = { trackId: track().id, elementId: graphic().id, propertyPath: 'params.strokeAlign' };
    editor.timeline.upsertKeyframes({ keyframes: keyTimes.map((time, i) => ({ ...ref, time, value: i % 2 === 0 ? 'inside' : 'outside' })) });
    for (const duration of durations) editor.timeline.updateElementTrim({ elementId: graphic().id, trimStart: 0, trimEnd: 0, duration });
    const channel = graphic().animations!['params.strokeAlign'] as unknown as { keys: Array<{ time: number; value: string }> };
    expect(graphic().duration).toBe(durations[durations.length - 1]);
    expect(channel.keys.map((k) => k.time)).toEqual(expected);
    expect(channel.keys.every((k) => k.value === 'inside')).toBe(true);
  });
});
