import { beforeEach, describe, expect, it, vi } from 'vitest';
import { BatchCommand, Command, createElementSelectionResult, type CommandResult } from '@/editor/commands/command';
import { DeleteElementsCommand, RemoveBookmarkCommand, UpdateClipEffectParamsCommand } from '@/editor/commands';
import type { CommandEditor } from '@/editor/commands/command-editor';
import type { SceneTracks } from '@/model/timeline/types';
import type { EditorCore } from '@/editor/core/editor-core';
import { applyTimeline } from '@/editor/ai-editing/automation/apply-timeline';
import { S, VIDEO_ASSET, layout, setTracks, setupEditor, text, track, tracksOf, video } from './fixtures';
import { setupBridgeEditor } from '../automation/helpers';
import { buildRichScene } from './scene-fixture';

/** Names the main track after itself, logging what it does. */
class Recorder extends Command {
  private before: SceneTracks | undefined;
  constructor(
    private readonly log: string[],
    private readonly name: string,
    private readonly result?: CommandResult,
  ) {
    super();
  }
  execute(editor: CommandEditor) {
    this.log.push(`do ${this.name}`);
    const tracks = editor.scenes.getActiveSceneOrNull()!.tracks;
    this.before = tracks;
    return { ...this.result, tracks: { ...tracks, main: { ...tracks.main, name: this.name } } };
  }
  undo() {
    this.log.push(`undo ${this.name}`);
    return { tracks: this.before };
  }
}

describe('command manager', () => {
  let editor: EditorCore;
  beforeEach(() => {
    editor = setupEditor();
  });

  it('a new command after an undo empties the redo stack', () => {
    const log: string[] = [];
    editor.command.execute({ command: new Recorder(log, 'A') });
    editor.command.execute({ command: new Recorder(log, 'B') });
    editor.command.undo();
    expect(editor.command.canRedo()).toBe(true);
    editor.command.execute({ command: new Recorder(log, 'C') });
    expect(editor.command.canRedo()).toBe(false);
    editor.command.redo();
    expect(log).toEqual(['do A', 'do B', 'undo B', 'do C']);
  });

  it('a batch is one step, undone in reverse and giving the last selection patch', () => {
    const log: string[] = [];
    const patch = createElementSelectionResult([{ trackId: 't', elementId: 'first' }]);
    const batch = new BatchCommand([new Recorder(log, '1', patch), new Recorder(log, '2'), new Recorder(log, '3')]);
    editor.command.execute({ command: batch });
    expect(editor.selection.getSelectedElements()).toEqual([{ trackId: 't', elementId: 'first' }]);
    editor.command.undo();
    expect(log).toEqual(['do 1', 'do 2', 'do 3', 'undo 3', 'undo 2', 'undo 1']);
    expect(editor.command.canUndo()).toBe(false);
    editor.command.redo();
    expect(log.slice(6)).toEqual(['do 1', 'do 2', 'do 3']);
  });

  it('the base command has no undo', () => {
    class NoUndo extends Command {
      execute(editor: CommandEditor) {
        const tracks = editor.scenes.getActiveSceneOrNull()!.tracks;
        return { tracks: { ...tracks, main: { ...tracks.main, name: 'renamed' } } };
      }
    }
    editor.command.execute({ command: new NoUndo() });
    expect(() => editor.command.undo()).toThrow('Undo not implemented for this command');
    expect(editor.command.canUndo()).toBe(true);
    expect(editor.command.canRedo()).toBe(false);
  });

  it('a command that changes nothing leaves no step, and what could be redone stays', () => {
    buildRichScene(editor);
    editor.timeline.toggleTrackMute({ trackId: 'at' });
    editor.timeline.toggleTrackMute({ trackId: 'at' });
    editor.command.undo();
    const before = tracksOf(editor);
    // Unchanged tracks written again, a missing element, an effect set to what it holds, a bookmark
    // removed where there is none: each runs and leaves the project as it was.
    const idle = [
      new UpdateClipEffectParamsCommand({ trackId: 'vo', elementId: 'missing', effectId: 'fx1', params: { intensity: 3 } }),
      new DeleteElementsCommand([{ trackId: 'tt', elementId: 'missing' }]),
      new RemoveBookmarkCommand(7 * S),
    ];
    for (const command of idle) editor.command.execute({ command });
    editor.timeline.updateElements({ updates: [{ trackId: 'tt', elementId: 't1', patch: { name: tracksOf(editor).overlay[0].elements[0].name } }] });
    expect(tracksOf(editor)).toEqual(before);
    expect(editor.command.canRedo()).toBe(true);
    editor.command.undo();
    expect(tracksOf(editor).audio[0].muted).toBe(false);
    expect(editor.command.canUndo()).toBe(false);
  });

  it('redoing a split, then the move of its new part, brings both back', () => {
    const main = tracksOf(editor).main.id;
    setTracks(editor, { main: [video('a', 0, 4)], audio: [track('au', 'audio', [])] });
    const steps = [tracksOf(editor)];
    const [right] = editor.timeline.splitElements({ elements: [{ trackId: main, elementId: 'a' }], splitTime: 2 * S });
    steps.push(tracksOf(editor));
    editor.timeline.moveElements({ moves: [{ sourceTrackId: main, targetTrackId: main, elementId: right.elementId, newStartTime: 3 * S }] });
    steps.push(tracksOf(editor));
    editor.timeline.duplicateElements({ elements: [right] });
    steps.push(tracksOf(editor));
    for (let i = steps.length - 2; i >= 0; i--) {
      editor.command.undo();
      expect(tracksOf(editor)).toEqual(steps[i]);
    }
    for (let i = 1; i < steps.length; i++) {
      editor.command.redo();
      expect(tracksOf(editor)).toEqual(steps[i]);
    }
  });

  it('undo restores the selection only for commands that changed it', () => {
    buildRichScene(editor);
    const t1 = { trackId: 'tt', elementId: 't1' };
    const i1 = { trackId: 'vo', elementId: 'i1' };
    editor.selection.setSelectedElements({ elements: [i1] });
    editor.command.execute({
      command: new UpdateClipEffectParamsCommand({ trackId: 'vo', elementId: 'i1', effectId: 'fx1', params: { intensity: 3 } }),
    });
    editor.selection.setSelectedElements({ elements: [t1] });
    editor.command.undo();
    expect(editor.selection.getSelectedElements()).toEqual([t1]);

    editor.command.execute({ command: new DeleteElementsCommand([t1]) });
    expect(editor.selection.getSelectedElements()).toEqual([]);
    editor.command.undo();
    expect(editor.selection.getSelectedElements()).toEqual([t1]);
  });

  it('ripple closes the gap of a deleted clip on its own track, and one undo restores everything', () => {
    const main = tracksOf(editor).main.id;
    setTracks(editor, {
      main: [video('a', 0, 4), video('b', 4, 2), video('c', 8, 2)],
      overlay: [track('tx', 'text', [text('t', 8, 1)])],
    });
    const before = tracksOf(editor);
    editor.isRippleEnabled = true;
    editor.timeline.deleteElements({ elements: [{ trackId: main, elementId: 'b' }] });
    expect(layout(tracksOf(editor))[main]).toEqual([
      ['a', 0],
      ['c', 6],
    ]);
    expect(layout(tracksOf(editor)).tx).toEqual([['t', 8]]);
    editor.command.undo();
    expect(tracksOf(editor)).toBe(before);
  });

  it('an element moved to another track leaves no gap to close', () => {
    const main = tracksOf(editor).main.id;
    setTracks(editor, { main: [video('a', 0, 4), video('b', 4, 2), video('c', 8, 2)], overlay: [track('ov', 'video', [])] });
    editor.isRippleEnabled = true;
    editor.timeline.moveElements({ moves: [{ sourceTrackId: main, targetTrackId: 'ov', elementId: 'b', newStartTime: 4 * S }] });
    expect(layout(tracksOf(editor))[main]).toEqual([
      ['a', 0],
      ['c', 8],
    ]);
  });

  it('an edit without history cannot be undone on its own', () => {
    buildRichScene(editor);
    editor.timeline.toggleTrackMute({ trackId: 'at' });
    editor.timeline.updateElements({ updates: [{ trackId: 'tt', elementId: 't1', patch: { name: 'live' } }], pushHistory: false });
    editor.command.undo();
    expect(tracksOf(editor).audio[0].muted).toBe(false);
    expect(editor.command.canUndo()).toBe(false);
  });

  it('a released preview undoes in one step to the tracks before the drag', () => {
    buildRichScene(editor);
    const before = tracksOf(editor);
    const session = editor.interaction.openSession();
    for (const start of [1, 2, 3]) {
      session.preview({ elements: [{ trackId: 'tt', elementId: 't1', patch: { startTime: start * S } }] });
    }
    expect(tracksOf(editor)).toBe(before);
    expect(editor.timeline.getPreviewTracks()!.overlay[0].elements[0].startTime).toBe(3 * S);
    session.release();
    expect(tracksOf(editor).overlay[0].elements[0].startTime).toBe(3 * S);
    expect(editor.timeline.isPreviewActive()).toBe(false);
    editor.command.undo();
    expect(tracksOf(editor)).toBe(before);
    editor.command.redo();
    expect(tracksOf(editor).overlay[0].elements[0].startTime).toBe(3 * S);
  });

  it('with ripple on, a released preview that shortens a clip leaves the clips after it in place, through undo and redo', () => {
    const main = tracksOf(editor).main.id;
    setTracks(editor, { main: [video('a', 0, 4), video('b', 4, 2), video('c', 8, 2)] });
    const before = tracksOf(editor);
    editor.isRippleEnabled = true;
    const session = editor.interaction.openSession();
    session.preview({ elements: [{ trackId: main, elementId: 'a', patch: { duration: 2 * S } }] });
    session.release();
    const shown = [
      ['a', 0],
      ['b', 4],
      ['c', 8],
    ];
    expect(layout(tracksOf(editor))[main]).toEqual(shown);
    expect(tracksOf(editor).main.elements[0].duration).toBe(2 * S);
    editor.command.undo();
    expect(tracksOf(editor)).toBe(before);
    editor.command.redo();
    expect(layout(tracksOf(editor))[main]).toEqual(shown);
    expect(tracksOf(editor).main.elements[0].duration).toBe(2 * S);
  });

  it('a preview that ends where it began leaves no step, and writes nothing into the project (its settings and modification time stay)', () => {
    buildRichScene(editor);
    const project = editor.project.getActive();
    const start = editor.timeline.getPreviewTracks()!.overlay[0].elements[0].startTime;
    const session = editor.interaction.openSession();
    session.preview({ elements: [{ trackId: 'tt', elementId: 't1', patch: { startTime: start + S } }] });
    session.preview({ elements: [{ trackId: 'tt', elementId: 't1', patch: { startTime: start } }] });
    session.release();
    expect(editor.timeline.isPreviewActive()).toBe(false);
    expect(editor.command.canUndo()).toBe(false);
    expect(editor.project.getActive()).toBe(project);
  });

  it('a cancelled preview changes nothing', () => {
    buildRichScene(editor);
    const before = tracksOf(editor);
    const session = editor.interaction.openSession();
    session.preview({ elements: [{ trackId: 'tt', elementId: 't1', patch: { startTime: S } }] });
    session.cancel();
    expect(editor.timeline.getPreviewTracks()).toBe(before);
    expect(editor.command.canUndo()).toBe(false);
  });
});

describe('pruning reactor', () => {
  it('removes an empty track added alone and keeps one added with its element', () => {
    const editor = setupEditor();
    const before = tracksOf(editor);
    editor.timeline.addTrack({ type: 'audio' });
    expect(tracksOf(editor)).toEqual(before);
    expect(tracksOf(editor).audio).toHaveLength(0);
  });

  it('drops overlay and audio tracks that lose their last element but never the main track', () => {
    const editor = setupEditor();
    setTracks(editor, { main: [video('v', 0, 2)], overlay: [track('tx', 'text', [text('t', 0, 1)])] });
    const main = tracksOf(editor).main.id;
    editor.timeline.deleteElements({
      elements: [
        { trackId: 'tx', elementId: 't' },
        { trackId: main, elementId: 'v' },
      ],
    });
    expect(tracksOf(editor).overlay).toEqual([]);
    expect(tracksOf(editor).main.id).toBe(main);
  });
});

describe('undo across scenes', () => {
  const CLIP = { ...VIDEO_ASSET, id: 'clip', duration: 30 };
  /** Scene A with two clips, scene B with one of its own; A is shown. */
  function twoScenes() {
    const editor = setupBridgeEditor();
    editor.media.setAssets({ assets: [CLIP] });
    setTracks(editor, { main: [video('a1', 0, 4), video('a2', 4, 4)] });
    const a = editor.scenes.getActiveScene().id;
    const b = editor.scenes.createScene({ name: 'B' });
    editor.scenes.switchToScene({ sceneId: b });
    setTracks(editor, { main: [video('b1', 0, 2)] });
    editor.scenes.switchToScene({ sceneId: a });
    editor.command.clear();
    const scene = (id: string) => editor.scenes.getScenes().find((s) => s.id === id)!;
    const stored = (id: string) => editor.project.getActive().scenes.find((s) => s.id === id)!.tracks;
    return { editor, a, b, scene, stored };
  }

  it.each([
    ['a person deletes a clip', (editor: EditorCore) => editor.timeline.deleteElements({ elements: [{ trackId: tracksOf(editor).main.id, elementId: 'a1' }] })],
    [
      'a drag is released',
      (editor: EditorCore) => {
        const session = editor.interaction.openSession();
        session.preview({ elements: [{ trackId: tracksOf(editor).main.id, elementId: 'a2', patch: { startTime: 9 * S } }] });
        session.release();
      },
    ],
    ['an agent applies a timeline', (editor: EditorCore) => applyTimeline(editor, { clearTimeline: true, timeline: { main: [{ mediaId: 'clip', timelineStart: 1, duration: 3 }] } })],
  ])('%s in A, a switch to B, undo: A is undone where it happened and B keeps its clips; redo likewise', (_road, edit) => {
    const { editor, a, b, scene, stored } = twoScenes();
    const aBefore = scene(a).tracks;
    const bBefore = scene(b).tracks;
    edit(editor);
    const aEdited = scene(a).tracks;
    expect(aEdited).not.toEqual(aBefore);
    editor.scenes.switchToScene({ sceneId: b });

    editor.command.undo();
    expect(scene(b).tracks).toBe(bBefore);
    expect(scene(a).tracks).toEqual(aBefore);
    // The step is shown where it happened, and what the save writes agrees.
    expect(editor.scenes.getActiveScene().id).toBe(a);
    expect(stored(b)).toBe(bBefore);
    expect(stored(a)).toEqual(aBefore);

    editor.scenes.switchToScene({ sceneId: b });
    editor.command.redo();
    expect(scene(b).tracks).toBe(bBefore);
    expect(scene(a).tracks).toEqual(aEdited);
    expect(editor.scenes.getActiveScene().id).toBe(a);
  });

  it('with ripple on, an edit redone from another scene ripples its own scene only', () => {
    const { editor, a, b, scene } = twoScenes();
    editor.isRippleEnabled = true;
    editor.timeline.deleteElements({ elements: [{ trackId: tracksOf(editor).main.id, elementId: 'a1' }] });
    const rippled = layout(scene(a).tracks);
    expect(Object.values(rippled)[0]).toEqual([['a2', 0]]);
    editor.command.undo();
    editor.scenes.switchToScene({ sceneId: b });
    const bBefore = scene(b).tracks;
    editor.command.redo();
    expect(layout(scene(a).tracks)).toEqual(rippled);
    expect(scene(b).tracks).toBe(bBefore);
  });

  it('a step of the project settings alone undoes and redoes in the scene shown', () => {
    const { editor, b, scene } = twoScenes();
    const bBefore = scene(b).tracks;
    editor.project.updateSettings({ settings: { background: { type: 'color', color: '#ff0000' } } });
    editor.scenes.switchToScene({ sceneId: b });
    editor.command.undo();
    expect(editor.scenes.getActiveScene().id).toBe(b);
    expect(editor.project.getActive().settings.background).not.toEqual({ type: 'color', color: '#ff0000' });
    editor.command.redo();
    expect(editor.scenes.getActiveScene().id).toBe(b);
    expect(editor.project.getActive().settings.background).toEqual({ type: 'color', color: '#ff0000' });
    expect(scene(b).tracks).toBe(bBefore);
  });

  it('a step whose scene is gone is dropped rather than written into the scene shown', () => {
    const { editor, a, b, scene } = twoScenes();
    editor.timeline.deleteElements({ elements: [{ trackId: tracksOf(editor).main.id, elementId: 'a1' }] });
    editor.scenes.switchToScene({ sceneId: b });
    const bBefore = scene(b).tracks;
    // A scene list replaced outside the history (as a load would) no longer holds A.
    editor.scenes.setScenes({ scenes: editor.scenes.getScenes().filter((s) => s.id !== a), activeSceneId: b });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    editor.command.undo();
    expect(scene(b).tracks).toBe(bBefore);
    expect(editor.command.canUndo()).toBe(false);
    expect(editor.command.canRedo()).toBe(false);
    expect(errors).toHaveBeenCalled();
    errors.mockRestore();
  });
});
