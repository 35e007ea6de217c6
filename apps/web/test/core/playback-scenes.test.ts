import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { EditorCore } from '@/editor/core/editor-core';
import { NO_AUDIO_DIAGNOSTIC_ID } from '@/editor/core/editor-core';
import { CANNOT_DELETE_MAIN_SCENE } from '@/model/project/scenes';
import { S, VIDEO_ASSET, audio, setTracks, setupEditor, track, tracksOf, video } from './fixtures';

describe('playback', () => {
  let editor: EditorCore;
  beforeEach(() => {
    editor = setupEditor();
  });

  it('play does nothing on an empty timeline and restarts from 0 at the end', () => {
    editor.playback.play();
    expect(editor.playback.getIsPlaying()).toBe(false);
    setTracks(editor, { main: [video('v', 0, 4)] });
    editor.playback.seek({ time: 99 * S });
    expect(editor.playback.getCurrentTime()).toBe(4 * S);
    const seeks: number[] = [];
    editor.playback.onSeek((t) => seeks.push(t));
    editor.playback.play();
    expect(editor.playback.getIsPlaying()).toBe(true);
    expect(seeks).toEqual([0]);
    editor.playback.pause();
  });

  it('shrinking the timeline below the playhead moves it to the new end and stops playback', () => {
    const main = tracksOf(editor).main.id;
    setTracks(editor, { main: [video('a', 0, 4), video('b', 4, 4)] });
    editor.playback.seek({ time: 6 * S });
    editor.playback.play();
    editor.timeline.deleteElements({ elements: [{ trackId: main, elementId: 'b' }] });
    expect(editor.playback.getCurrentTime()).toBe(4 * S);
    expect(editor.playback.getIsPlaying()).toBe(false);
  });

  it('volume: zero mutes, unmute restores the last non-zero volume', () => {
    const p = editor.playback;
    p.setVolume({ volume: 0.6 });
    p.setVolume({ volume: 0 });
    expect(p.isMuted()).toBe(true);
    p.unmute();
    expect(p.getVolume()).toBe(0.6);
    p.setVolume({ volume: 7 });
    expect(p.getVolume()).toBe(1);
    p.toggleMute();
    expect([p.getVolume(), p.isMuted()]).toEqual([0, true]);
    p.toggleMute();
    expect(p.getVolume()).toBe(1);
  });
});

describe('scenes', () => {
  let editor: EditorCore;
  beforeEach(() => {
    editor = setupEditor();
  });

  it('creating, switching and deleting scenes', () => {
    const id = editor.scenes.createScene({ name: 'B' });
    editor.scenes.switchToScene({ sceneId: id });
    expect(editor.project.getActive().currentSceneId).toBe(id);
    expect(editor.scenes.getActiveScene().name).toBe('B');
    expect(() => editor.scenes.switchToScene({ sceneId: 'nope' })).toThrow('Scene not found');
    const main = editor.scenes.getScenes().find((s) => s.isMain)!;
    expect(() => editor.scenes.deleteScene({ sceneId: main.id })).toThrow(CANNOT_DELETE_MAIN_SCENE);
    editor.scenes.deleteScene({ sceneId: id });
    expect(editor.scenes.getActiveScene().id).toBe(main.id);
    editor.command.undo();
    expect(editor.scenes.getActiveScene().id).toBe(id);
  });

  it('without a project scene creation fails; without a scene the strict reader fails', () => {
    editor.project.closeProject();
    expect(() => editor.scenes.createScene({ name: 'x' })).toThrow('No active project');
    expect(() => editor.scenes.getActiveScene()).toThrow('No active scene.');
    expect(editor.scenes.getActiveSceneOrNull()).toBeNull();
    expect(() => editor.project.getActive()).toThrow('No active project');
  });

  it('initializing scenes without a main scene adds one and stores it in the project', () => {
    const markDirty = vi.spyOn(editor.save, 'markDirty');
    editor.scenes.initializeScenes({ scenes: [] });
    expect(editor.scenes.getActiveScene().isMain).toBe(true);
    expect(editor.project.getActive().scenes).toHaveLength(1);
    expect(markDirty).toHaveBeenCalledWith({ force: true });
  });

  it('edits write the scene list into the open project', () => {
    setTracks(editor, { main: [video('v', 0, 3)] });
    expect(editor.project.getActive().scenes[0].tracks.main.elements).toHaveLength(1);
  });

  it('bookmarks are found by their frame', () => {
    editor.scenes.toggleBookmark({ time: Math.round(1.01 * S) });
    expect(editor.scenes.isBookmarked({ time: Math.round(0.99 * S) })).toBe(true);
    editor.scenes.toggleBookmark({ time: Math.round(0.99 * S) });
    expect(editor.scenes.isBookmarked({ time: S })).toBe(false);
  });
});

describe('diagnostics', () => {
  it('reports no audio until an audible clip is on the timeline', () => {
    const editor = setupEditor();
    expect(editor.diagnostics.getActive({ scope: 'transcription' }).map((d) => d.id)).toEqual([NO_AUDIO_DIAGNOSTIC_ID]);
    editor.media.setAssets({ assets: [{ ...VIDEO_ASSET, hasAudio: false }] });
    setTracks(editor, { main: [video('v', 0, 3)] });
    expect(editor.diagnostics.getActive()).toHaveLength(1);
    setTracks(editor, { audio: [track('a', 'audio', [audio('a1', 0, 1)])] });
    expect(editor.diagnostics.getActive()).toEqual([]);
  });
});

describe('timeline manager group toggles', () => {
  it('hides all when any is visible, mutes all when any is unmuted', () => {
    const editor = setupEditor();
    const main = tracksOf(editor).main.id;
    setTracks(editor, { main: [video('a', 0, 1), video('b', 1, 1, { hidden: true })] });
    const refs = [
      { trackId: main, elementId: 'a' },
      { trackId: main, elementId: 'b' },
    ];
    editor.timeline.toggleElementsVisibility({ elements: refs });
    expect(tracksOf(editor).main.elements.map((e) => e.hidden)).toEqual([true, true]);
    editor.timeline.toggleElementsVisibility({ elements: refs });
    expect(tracksOf(editor).main.elements.map((e) => e.hidden)).toEqual([false, false]);
    editor.timeline.toggleElementsMuted({ elements: refs });
    expect(tracksOf(editor).main.elements.map((e) => e.params.muted)).toEqual([true, true]);
  });
});
