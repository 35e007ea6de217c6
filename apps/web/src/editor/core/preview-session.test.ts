// @vitest-environment jsdom
// Preview sessions over a real editor: what is shown follows what is committed, a release applies
// the person's intent to what is committed then (as one step of theirs), a cancel leaves nothing,
// and a session is the gate's registration of its operation.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { EditorCore } from './editor-core';
import { applyTimeline } from '@/editor/ai-editing/automation/apply-timeline';
import { S, VIDEO_ASSET, audio, setTracks, setupEditor, track, tracksOf, video } from '../../../test/core/fixtures';
import type { TimelineElement } from '@/model/timeline/types';

afterEach(() => vi.useRealTimers());

function scene(): { editor: EditorCore; main: string } {
  const editor = setupEditor();
  editor.media.setAssets({ assets: [VIDEO_ASSET] });
  setTracks(editor, { main: [video('a', 0, 4)], audio: [track('ta', 'audio', [audio('s', 0, 4)])] });
  editor.command.clear();
  return { editor, main: tracksOf(editor).main.id };
}

const element = (editor: EditorCore, id: string, shown = false): TimelineElement => {
  const tracks = shown ? editor.timeline.getPreviewTracks()! : tracksOf(editor);
  return [...tracks.overlay, tracks.main, ...tracks.audio].flatMap((t) => t.elements as TimelineElement[]).find((e) => e.id === id)!;
};
const volume = (e: TimelineElement) => (e as unknown as { params: { volume: number; muted?: boolean } }).params;
const setVolume = (db: number) => ({ trackId: 'ta', elementId: 's', patch: (e: TimelineElement) => ({ params: { ...volume(e), volume: db } }) });

describe('a preview session', () => {
  it("shows its intent over what is committed, keeps it under another write, and its release lands on what is committed then as one step", () => {
    const { editor } = scene();
    const session = editor.interaction.openSession();
    session.preview({ elements: [setVolume(-12)] });
    expect([volume(element(editor, 's', true)).volume, volume(element(editor, 's')).volume]).toEqual([-12, 0]);

    // Another write under the held gesture (an agent's clip, a mute of the same element).
    applyTimeline(editor, { timeline: { main: [{ mediaId: VIDEO_ASSET.id, timelineStart: 10, duration: 2 }] } });
    editor.timeline.updateElements({ updates: [{ trackId: 'ta', elementId: 's', patch: { params: { ...volume(element(editor, 's')), muted: true } } }] });
    expect(volume(element(editor, 's', true))).toMatchObject({ volume: -12, muted: true });

    expect(session.release()).toBe(true);
    expect(volume(element(editor, 's'))).toMatchObject({ volume: -12, muted: true });
    expect(tracksOf(editor).main.elements).toHaveLength(2);
    expect(editor.timeline.isPreviewActive()).toBe(false);
    // The person's step is one, and it undoes alone.
    editor.command.undo();
    expect(volume(element(editor, 's'))).toMatchObject({ volume: 0, muted: true });
    expect(tracksOf(editor).main.elements).toHaveLength(2);
  });

  it('leaves nothing when cancelled, and tells its owner so', () => {
    const { editor } = scene();
    const before = tracksOf(editor);
    const settings = editor.project.getActive().settings;
    const onEnd = vi.fn();
    const session = editor.interaction.openSession({ onEnd });
    session.preview({ elements: [setVolume(-30)], settings: () => ({ background: { type: 'color', color: '#ff0000' } }) });
    expect(editor.project.getPreviewSettings()!.background).toEqual({ type: 'color', color: '#ff0000' });
    expect(editor.project.getActive().settings).toBe(settings);

    session.cancel();
    expect(onEnd).toHaveBeenCalledWith('cancelled');
    expect(editor.timeline.getPreviewTracks()).toBe(before);
    expect(editor.project.getPreviewSettings()).toBe(settings);
    expect([tracksOf(editor), editor.command.canUndo(), session.release()]).toEqual([before, false, false]);
  });

  it('of a gesture ends, cancelled, when the window loses focus mid-press: nothing shown or written, and agents held no more', () => {
    const { editor } = scene();
    const before = tracksOf(editor);
    const onEnd = vi.fn();
    const session = editor.interaction.openSession({ kind: 'gesture', onEnd });
    session.preview({ elements: [setVolume(-30)] });
    expect(editor.interaction.inFlight().gesture).toBe(true);

    window.dispatchEvent(new Event('blur'));
    expect(onEnd).toHaveBeenCalledWith('cancelled');
    expect(editor.timeline.getPreviewTracks()).toBe(before);
    expect([editor.interaction.inFlight().gesture, session.release(), tracksOf(editor), editor.command.canUndo()]).toEqual([false, false, before, false]);
  });

  it('writes nothing into another project than the one it started in', async () => {
    const { editor } = scene();
    const session = editor.interaction.openSession();
    session.preview({ elements: [setVolume(-6)] });
    editor.project.createNewProject({ name: 'Other' });
    setTracks(editor, { audio: [track('ta', 'audio', [audio('s', 0, 4)])] });
    const other = tracksOf(editor);
    expect(editor.timeline.getPreviewTracks()).toBe(other);
    expect(session.release()).toBe(false);
    expect(tracksOf(editor)).toBe(other);
  });

  it('writes a settings intent as one step against the settings then', () => {
    const { editor } = scene();
    const session = editor.interaction.openSession();
    session.preview({ settings: () => ({ background: { type: 'color', color: '#00ff00' } }) });
    editor.project.updateSettings({ settings: { canvasSize: { width: 720, height: 1280 } } });
    session.release();
    expect(editor.project.getActive().settings).toMatchObject({ background: { type: 'color', color: '#00ff00' }, canvasSize: { width: 720, height: 1280 } });
    editor.command.undo();
    expect(editor.project.getActive().settings.canvasSize).toEqual({ width: 720, height: 1280 });
    expect(editor.project.getActive().settings.background).not.toEqual({ type: 'color', color: '#00ff00' });
  });
});

describe('a session at the gate', () => {
  it.each([
    ['the editor cancel action (Escape)', (e: EditorCore) => void e.interaction.cancel()],
    ['the window losing focus', () => void window.dispatchEvent(new Event('blur'))],
  ])('a gesture is registered until it ends, and %s cancels it; a field preview stays for its field', (_how, end) => {
    const { editor } = scene();
    const gesture = editor.interaction.openSession();
    const field = editor.interaction.openSession({ kind: 'draft' });
    gesture.preview({ elements: [setVolume(-3)] });
    field.preview({ elements: [{ trackId: tracksOf(editor).main.id, elementId: 'a', patch: { name: 'typed' } }] });
    expect([editor.interaction.inFlight().gesture, editor.interaction.isActive()]).toEqual([true, true]);
    end(editor);
    expect([gesture.isOpen(), field.isOpen(), editor.interaction.inFlight().gesture]).toEqual([false, true, false]);
    expect(volume(element(editor, 's', true)).volume).toBe(0);
    expect(element(editor, 'a', true).name).toBe('typed');
    field.cancel();
    expect(editor.interaction.isActive()).toBe(false);
  });

  it("holds an agent's write back until its release, which lands first", async () => {
    vi.useFakeTimers();
    const { editor } = scene();
    const session = editor.interaction.openSession();
    session.preview({ elements: [setVolume(-9)] });
    const write = editor.interaction.agentTurn({}, () => applyTimeline(editor, { timeline: { main: [{ mediaId: VIDEO_ASSET.id, timelineStart: 10, duration: 2 }] } }));
    await vi.advanceTimersByTimeAsync(2000);
    expect(tracksOf(editor).main.elements).toHaveLength(1);
    session.release();
    await write;
    expect(volume(element(editor, 's')).volume).toBe(-9);
    expect(tracksOf(editor).main.elements).toHaveLength(2);
  });
});

describe('what a release writes', () => {
  const unchanged: Array<[string, (editor: EditorCore) => Parameters<ReturnType<EditorCore['interaction']['openSession']>['preview']>[0]]> = [
    ['members the element holds already', () => ({ elements: [{ trackId: 'ta', elementId: 's', patch: (e: TimelineElement) => ({ name: e.name, startTime: e.startTime }) }] })],
    ['a patch answering nothing', () => ({ elements: [{ trackId: 'ta', elementId: 's', patch: () => null }] })],
    ['an element named on another track', (editor) => ({ elements: [{ trackId: tracksOf(editor).main.id, elementId: 's', patch: { name: 'moved' } }] })],
    ['tracks copied as they are', () => ({ tracks: (t) => structuredClone(t) })],
    ['settings as they are', (editor) => ({ settings: () => ({ background: structuredClone(editor.project.getActive().settings.background) }) })],
  ];

  it.each(unchanged)('an intent of %s shows nothing new and writes no step', (_name, intent) => {
    const { editor } = scene();
    const tracks = tracksOf(editor);
    const settings = editor.project.getActive().settings;
    const session = editor.interaction.openSession();
    session.preview(intent(editor));
    expect(element(editor, 's', true).name).toBe(element(editor, 's').name);
    expect(editor.project.getPreviewSettings()).toEqual(settings);
    expect(session.release()).toBe(true);
    expect([tracksOf(editor), editor.project.getActive().settings, editor.command.canUndo()]).toEqual([tracks, settings, false]);
  });

  it('two sessions show one over the other in the order they opened; an owner whose onEnd throws still sees the step written and the gate freed', () => {
    const { editor } = scene();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const first = editor.interaction.openSession({
      onEnd: () => {
        throw new Error('control gone');
      },
    });
    const second = editor.interaction.openSession({ kind: 'draft' });
    first.preview({ elements: [setVolume(-6)] });
    second.preview({ elements: [{ trackId: 'ta', elementId: 's', patch: (e: TimelineElement) => ({ params: { ...volume(e), volume: volume(e).volume - 1 } }) }] });
    expect([volume(element(editor, 's', true)).volume, editor.interaction.isPreviewing()]).toEqual([-7, true]);

    expect(first.release()).toBe(true);
    expect([volume(element(editor, 's')).volume, volume(element(editor, 's', true)).volume, first.isOpen(), editor.interaction.inFlight().gesture]).toEqual([-6, -7, false, false]);
    // Ended already: a second release or cancel does nothing.
    expect(first.release()).toBe(false);
    first.cancel();
    expect(editor.command.canUndo()).toBe(true);
    editor.command.undo();
    expect(editor.command.canUndo()).toBe(false);
    second.cancel();
    expect([editor.interaction.isPreviewing(), editor.interaction.isActive(), volume(element(editor, 's', true)).volume]).toEqual([false, false, 0]);
  });

  it('a session of a project no longer open shows nothing, takes no new intent, and shows its own again with its project', () => {
    const { editor } = scene();
    const id = editor.project.getActive().metadata.id;
    const session = editor.interaction.openSession({ kind: 'draft' });
    session.preview({ elements: [setVolume(-6)] });
    const project = editor.project.getActive();
    editor.project.createNewProject({ name: 'Other' });
    expect([session.isOpen(), session.isCurrent(), editor.interaction.isPreviewing()]).toEqual([true, false, false]);
    session.preview({ elements: [setVolume(-20)] });
    editor.project.setActiveProject({ project });
    expect(editor.project.getActive().metadata.id).toBe(id);
    expect([session.isCurrent(), editor.interaction.isPreviewing()]).toEqual([true, true]);
    expect(editor.interaction.previewTracks(project.scenes[0]!.tracks).audio[0]!.elements[0]).toMatchObject({ params: { volume: -6 } });
  });
});

describe('what is shown', () => {
  it('is the same object while nothing changes, shares the tracks an intent leaves alone, and follows a commit at once', () => {
    const { editor, main } = scene();
    const ended: string[] = [];
    // A session that shows nothing yet sits among them.
    const idle = editor.interaction.openSession();
    const session = editor.interaction.openSession({ onEnd: (how) => ended.push(how) });
    expect(editor.interaction.isPreviewing()).toBe(false);
    // One member as it is and one changed: the change shows.
    session.preview({ elements: [{ trackId: 'ta', elementId: 's', patch: (e: TimelineElement) => ({ name: e.name, params: { ...volume(e), volume: -12 } }) }] });
    const shown = editor.timeline.getPreviewTracks()!;
    const settings = editor.project.getPreviewSettings();
    expect([volume(element(editor, 's', true)).volume, editor.interaction.isPreviewing()]).toEqual([-12, true]);
    expect([editor.timeline.getPreviewTracks(), editor.project.getPreviewSettings()]).toEqual([shown, settings]);
    expect(editor.timeline.getPreviewTracks()).toBe(shown);
    expect(editor.project.getPreviewSettings()).toBe(settings);
    expect(shown.main).toBe(tracksOf(editor).main);

    editor.timeline.updateElements({ updates: [{ trackId: main, elementId: 'a', patch: { name: 'renamed' } }] });
    expect([element(editor, 'a', true).name, volume(element(editor, 's', true)).volume]).toEqual(['renamed', -12]);
    editor.project.updateSettings({ settings: { canvasSize: { width: 720, height: 1280 } } });
    expect(editor.project.getPreviewSettings()!.canvasSize).toEqual({ width: 720, height: 1280 });

    session.release();
    idle.cancel();
    expect(ended).toEqual(['released']);
  });

  it('a release of tracks and settings together is one step, undone together', () => {
    const { editor } = scene();
    const session = editor.interaction.openSession();
    session.preview({ elements: [setVolume(-4)], settings: () => ({ background: { type: 'color', color: '#123456' } }) });
    session.release();
    expect([volume(element(editor, 's')).volume, editor.project.getActive().settings.background]).toEqual([-4, { type: 'color', color: '#123456' }]);
    editor.command.undo();
    expect(volume(element(editor, 's')).volume).toBe(0);
    expect(editor.project.getActive().settings.background).not.toEqual({ type: 'color', color: '#123456' });
    expect(editor.command.canUndo()).toBe(false);
  });
});

describe("the timeline's readers", () => {
  it('hear that a session which showed something was cancelled, so what they show goes', () => {
    const { editor } = scene();
    const session = editor.interaction.openSession();
    session.preview({ elements: [setVolume(-9)] });
    const heard = vi.fn();
    editor.timeline.subscribe(heard);
    session.cancel();
    expect(heard).toHaveBeenCalled();
  });
});

describe('what is shown, read as a reader reads it between changes', () => {
  it('drops an ended session at once though another opened after it still shows, and answers the same objects while nothing changed', () => {
    const { editor, main } = scene();
    const first = editor.interaction.openSession();
    first.preview({ elements: [setVolume(-6)] });
    expect(volume(element(editor, 's', true)).volume).toBe(-6);
    const second = editor.interaction.openSession({ kind: 'draft' });
    second.preview({ elements: [{ trackId: main, elementId: 'a', patch: { name: 'typed' } }] });
    first.cancel();
    expect([volume(element(editor, 's', true)).volume, element(editor, 'a', true).name]).toEqual([0, 'typed']);

    // The same intent again, and settings previewed: a reader comparing by identity sees no change.
    const intent = { elements: [{ trackId: main, elementId: 'a', patch: { name: 'typed more' } }], settings: () => ({ background: { type: 'color' as const, color: '#abcdef' } }) };
    second.preview(intent);
    const [tracks, settings] = [editor.timeline.getPreviewTracks(), editor.project.getPreviewSettings()];
    second.preview(intent);
    expect(editor.timeline.getPreviewTracks()).toBe(tracks);
    expect(editor.project.getPreviewSettings()).toBe(settings);
    expect(settings!.background).toEqual({ type: 'color', color: '#abcdef' });

    // A patch of members the element holds already shows the committed tracks themselves.
    second.preview({ elements: [{ trackId: main, elementId: 'a', patch: (e: TimelineElement) => ({ name: e.name }) }] });
    expect(editor.timeline.getPreviewTracks()).toBe(tracksOf(editor));
    second.cancel();
  });

  it('logs an owner whose onEnd threw, and the session has ended all the same', () => {
    const { editor } = scene();
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const session = editor.interaction.openSession({
      onEnd: () => {
        throw new Error('control gone');
      },
    });
    session.cancel();
    expect(logged).toHaveBeenCalledWith('Ending a preview failed:', expect.objectContaining({ message: 'control gone' }));
    expect([session.isOpen(), editor.interaction.isActive()]).toEqual([false, false]);
  });
});
