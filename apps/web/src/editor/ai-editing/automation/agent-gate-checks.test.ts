// The checks an agent write runs before the editor's gate are the write's own: for each, an input the
// method refuses is refused by its pre-check with the same words and code, so a call refused before
// the wait is refused as it would have been after it; that holds for what the project's media tell
// (a source range past its medium) as for the shape of the arguments.
import { describe, expect, it } from 'vitest';
import { setupEditor } from '../../../../test/core/fixtures';
import { GATE_PRE_CHECKS, seenProject } from './agent-gate-checks';
import { AgentCall } from './agent-call';
import { VIDEO_ASSET } from '../../../../test/core/fixtures';
import { applyTimeline } from './apply-timeline';
import { applyAudioMix } from './audio-mix';
import { applyBgm } from './bgm';
import { exportProjectFromBridge } from './export-project';
import { importMedia } from './import-media';
import { importSrt, replaceCaptionsFromNativeAudio } from './native-captions';
import { applyTransitions } from './transitions';
import type { EditorCore } from '@/editor/core/editor-core';
import { runAiEditingWorkflow } from '../workflow/editing-workflow';
import { reviewAiEditingCut } from '../workflow/cut-review';
import type { AiWorkflowDeps } from '../workflow/deps';

const noDeps = {} as AiWorkflowDeps;

/** The refusal `run` gives (sync or not), as its message and code. */
async function refusalOf(run: () => unknown): Promise<{ message: string; code?: string } | null> {
  try {
    await run();
    return null;
  } catch (error) {
    const { message, code } = error as { message: string; code?: string };
    return { message, code };
  }
}

const CASES: Array<[string, unknown, (editor: EditorCore, args: unknown) => unknown]> = [
  ['importMedia', { media: 'clip.mp4' }, (e, a) => importMedia(e, a)],
  ['applyTimeline', { timeline: { main: [{ mediaId: 'm', volumeDb: 999 }] } }, (e, a) => applyTimeline(e, a)],
  ['applyBgm', { sourceStart: 5, sourceEnd: 2 }, (e, a) => applyBgm(e, a, {})],
  ['applyAudioMix', { updates: [] }, (e, a) => applyAudioMix(e, a)],
  ['applyTransitions', { durationSeconds: 9 }, (e, a) => applyTransitions(e, a)],
  ['importSrt', { srtText: 'no cue here' }, (e, a) => importSrt(e, a)],
  ['replaceCaptionsFromNativeAudio', 'all of it', (e, a) => replaceCaptionsFromNativeAudio(e, a, { transcribe: async () => ({ text: '', segments: [], language: 'zh' }) })],
  ['runAiEditingWorkflow', { goal: ' \u3164\u200b' }, (e, a) => runAiEditingWorkflow(e, noDeps, a)],
  ['reviewAiEditingCut', {}, (e, a) => reviewAiEditingCut(e, noDeps, a)],
];

/** Refusals only the media of the call's project tell (the project holds VIDEO_ASSET, 30 s, and MUSIC, 4 s). */
const MUSIC = { id: 'm-music', type: 'audio', name: 'song.mp3', duration: 4 } as const;
const MEDIA_CASES: Array<[string, string, unknown, (editor: EditorCore, args: unknown) => unknown]> = [
  ['a clip past its medium', 'applyTimeline', { timeline: { main: [{ mediaId: VIDEO_ASSET.id, sourceStart: 30 }] } }, (e, a) => applyTimeline(e, a)],
  ['a clip of no length', 'applyTimeline', { timeline: { audio: [{ mediaId: MUSIC.id, sourceStart: 1, sourceEnd: 9, duration: 0 }] } }, (e, a) => applyTimeline(e, a)],
  ['clips stacked by their media', 'applyTimeline', { timeline: { main: Array.from({ length: 9 }, () => ({ mediaId: VIDEO_ASSET.id })) } }, (e, a) => applyTimeline(e, a)],
  ['music past its end', 'applyBgm', { mediaId: MUSIC.id, sourceStart: 4 }, (e, a) => applyBgm(e, a, {})],
  ['a video for music', 'applyBgm', { mediaId: VIDEO_ASSET.id, duration: 3 }, (e, a) => applyBgm(e, a, {})],
];

const withMedia = () => {
  const editor = setupEditor();
  editor.media.setAssets({ assets: [VIDEO_ASSET, MUSIC] });
  return editor;
};

describe('the checks before the gate', () => {
  it.each(CASES)("of %s refuse as the method itself does", async (method, args, run) => {
    const editor = setupEditor();
    const own = await refusalOf(() => run(editor, args));
    expect(own).not.toBeNull();
    expect(await refusalOf(() => GATE_PRE_CHECKS[method](args))).toEqual(own);
  });

  it.each(MEDIA_CASES)("of %s (%s) refuse as the method does once they see the project's media", async (_case, method, args, run) => {
    const editor = withMedia();
    const own = await refusalOf(() => run(editor, args));
    expect(own).toMatchObject({ code: 'invalid_argument' });
    const seen = seenProject(editor, AgentCall.arriving(editor, method, args));
    expect(await refusalOf(() => GATE_PRE_CHECKS[method](args, seen))).toEqual(own);
    // Without the project (another one is open, or none), nothing of its media is judged.
    expect(await refusalOf(() => GATE_PRE_CHECKS[method](args, null))).toBeNull();
  });

  it("see nothing of a project that is not the call's", () => {
    const editor = withMedia();
    expect(seenProject(editor, AgentCall.arriving(editor, 'applyTimeline', { projectId: 'elsewhere' }))).toBeNull();
    expect(seenProject(editor, AgentCall.arriving(editor, 'applyTimeline', {}))?.assetOf(MUSIC.id)).toEqual(MUSIC);
  });

  it('cover every write that checks its arguments before reading the project', () => {
    // applyProject's checks are its own helpers (checkApplyProjectInput, captionCuesFrom), reached only through the gated bridge.
    expect(Object.keys(GATE_PRE_CHECKS).sort()).toEqual([...CASES.map(([method]) => method), 'applyProject', 'exportProject'].sort());
    expect(() => GATE_PRE_CHECKS.applyProject({ captions: [{ text: ' ', duration: 1 }] })).toThrow('applyProject captions[0].text must not be blank');
  });

  it("of exportProject answer the export's own refusal of its options, and let good options through", async () => {
    const args = { options: { fps: 999 } };
    const own = await exportProjectFromBridge(setupEditor(), args);
    expect(own).toMatchObject({ success: false, code: 'invalid_argument' });
    expect(GATE_PRE_CHECKS.exportProject(args)).toEqual({ answer: own });
    expect(GATE_PRE_CHECKS.exportProject({ options: { fps: 30 } })).toBeUndefined();
  });
});
