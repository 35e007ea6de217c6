// The checks an agent write runs before the editor's gate are the write's own: for each, an input the
// method refuses is refused by its pre-check with the same words and code, so a call refused before
// the wait is refused as it would have been after it.
import { describe, expect, it } from 'vitest';
import { setupEditor } from '../../../../test/core/fixtures';
import { GATE_PRE_CHECKS } from './agent-gate-checks';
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
  ['runAiEditingWorkflow', { goal: '  ' }, (e, a) => runAiEditingWorkflow(e, noDeps, a)],
  ['reviewAiEditingCut', {}, (e, a) => reviewAiEditingCut(e, noDeps, a)],
];

describe('the checks before the gate', () => {
  it.each(CASES)("of %s refuse as the method itself does", async (method, args, run) => {
    const editor = setupEditor();
    const own = await refusalOf(() => run(editor, args));
    expect(own).not.toBeNull();
    expect(await refusalOf(() => GATE_PRE_CHECKS[method](args))).toEqual(own);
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
