// Captions from the cut's own sound at their commit point, over the real bridge, editor and storage:
// which caption tracks the new one replaces or joins (and the stacking bound when it joins them), the
// steps it leaves, and the call whose project is left before it hears the cut or while it transcribes.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { AgentCall } from '@/editor/ai-editing/automation/agent-call';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import { replaceCaptionsFromNativeAudio, type NativeCaptionDeps } from '@/editor/ai-editing/automation/native-captions';
import { setSubtitleMeasurementContext } from '@/model/subtitles';
import type { SceneTracks } from '@/model/timeline/types';
import { until } from '../wait';
import { text, track, video, S } from './fixtures';
import { personsProject } from './persons-project';

beforeEach(() => setSubtitleMeasurementContext(null));
afterEach(() => setSubtitleMeasurementContext(undefined));

/** The recogniser hears 大家好 at 1–3 s; with `held`, only once `release` is called. */
function heardCut(held = false) {
  let release = () => {};
  const released = new Promise<void>((resolve) => (release = resolve));
  let hearing = false;
  const deps: NativeCaptionDeps = {
    timelineSamples: async () => new Float32Array(16_000),
    transcribe: async () => {
      hearing = true;
      if (held) await released;
      return { text: '大家好', segments: [{ text: '大家好', start: 1, end: 3 }], language: 'zh' };
    },
  };
  return { deps, release, hearing: () => hearing };
}

/** The overlay as [track id (the new one as "new"), its element count]. */
const overlayOf = (tracks: SceneTracks, newId?: string | null) => tracks.overlay.map((t) => [t.id === newId ? 'new' : t.id, t.elements.length]);

/** The person's clip a on its overlay track under eight caption tracks that each show 0–4 s. */
const EIGHT_CAPTIONS = {
  overlay: [...Array.from({ length: 8 }, (_, i) => track(`c${i}`, 'text', [text(`t${i}`, 0, 4)])), track('ov', 'video', [video('a', 0, 2, { sourceDuration: 30 * S })])],
};

describe('captions from the cut’s sound', () => {
  it('kept beside the caption tracks are held to the stacking bound, and otherwise replace every caption track (and only those)', async () => {
    const { editor, id, storage } = await personsProject({}, EIGHT_CAPTIONS);
    const bridge = createZentuAiBridge({ editor, nativeCaptions: heardCut().deps });
    const start = editor.scenes.getActiveScene().tracks;

    await expect(bridge.replaceCaptionsFromNativeAudio({ clearExistingTextTracks: false })).rejects.toMatchObject({
      code: 'invalid_argument',
      message: 'replaceCaptionsFromNativeAudio transcribed captions must not stack more than 8 cues at one moment (got 9 at 1 s, 8 of them already on the timeline)',
    });
    expect([editor.scenes.getActiveScene().tracks, editor.command.canUndo()]).toEqual([start, false]);

    // One caption track fewer leaves room for the new one beside the others.
    editor.timeline.updateTracks({ ...start, overlay: start.overlay.slice(1) });
    const beside = await bridge.replaceCaptionsFromNativeAudio({ clearExistingTextTracks: false });
    expect(beside).toMatchObject({ insertedCount: 1, removedTextTrackCount: 0 });
    const besideTracks = editor.scenes.getActiveScene().tracks;
    expect(overlayOf(besideTracks, beside.trackId).map(([t]) => t)).toEqual(['new', 'c1', 'c2', 'c3', 'c4', 'c5', 'c6', 'c7', 'ov']);

    const result = await bridge.replaceCaptionsFromNativeAudio({});
    expect(result).toMatchObject({ insertedCount: 1, removedTextTrackCount: 8 });
    const shown = overlayOf(editor.scenes.getActiveScene().tracks, result.trackId);
    expect(shown).toEqual([['new', 1], ['ov', 1]]);
    expect(overlayOf((await storage.loadProject({ id }))!.scenes[0].tracks, result.trackId)).toEqual(shown);
    // The removal and the new track are a step each.
    editor.command.undo();
    editor.command.undo();
    expect(editor.scenes.getActiveScene().tracks).toEqual(besideTracks);
  });

  it('with no caption track before them are one step, taken back by one undo', async () => {
    const { editor } = await personsProject();
    const bridge = createZentuAiBridge({ editor, nativeCaptions: heardCut().deps });
    const result = await bridge.replaceCaptionsFromNativeAudio({});
    expect(result).toMatchObject({ insertedCount: 1, removedTextTrackCount: 0 });
    expect(overlayOf(editor.scenes.getActiveScene().tracks, result.trackId)).toEqual([['new', 1], ['ov', 1]]);
    editor.command.undo();
    expect([overlayOf(editor.scenes.getActiveScene().tracks), editor.command.canUndo()]).toEqual([[['ov', 1]], false]);
  });

  it('for a project left before the cut is heard stop there, and while it is transcribed are stored nowhere', async () => {
    const { editor, lifecycle, storage, id } = await personsProject();
    const early = AgentCall.arriving(editor, 'replaceCaptionsFromNativeAudio', {});
    const heard = heardCut(true);
    const bridge = createZentuAiBridge({ editor, nativeCaptions: heard.deps });
    const answer = bridge.replaceCaptionsFromNativeAudio({}).then(
      () => null,
      (e: Error & { code?: string }) => e,
    );
    await until(heard.hearing, 'the cut being transcribed');
    const other = await lifecycle.createNewProject({ name: '另一个' });
    heard.release();
    const own = `project ${id} ("我的项目") is no longer open (project ${other} is)`;
    expect(await answer).toMatchObject({
      code: 'project_mismatch',
      message: `replaceCaptionsFromNativeAudio: ${own}, so the caption track it transcribed was not stored. Nothing of the call was stored in project ${id} ("我的项目"). Nothing was stored in project ${other}.`,
    });
    await expect(replaceCaptionsFromNativeAudio(editor, {}, heardCut().deps, early)).rejects.toThrow(`${own}, so it stopped before hearing the cut.`);
    expect([editor.project.getActive().metadata.id, editor.scenes.getActiveScene().tracks.overlay]).toEqual([other, []]);
    await editor.save.flush();
    expect(overlayOf((await storage.loadProject({ id }))!.scenes[0].tracks)).toEqual([['ov', 1]]);
  });
});
