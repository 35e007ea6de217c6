// An agent's call of several steps (AgentCall) over the real editor and storage: each commit lands in
// the call's own project inside a gate turn, the ground it plans against follows its own commits, and
// once the person has left that project the call is refused with what it stored where.
import { describe, expect, it } from 'vitest';
import { AgentCall } from '@/editor/ai-editing/automation/agent-call';
import { applyTimeline } from '@/editor/ai-editing/automation/apply-timeline';
import { AGENTS_CLIP, clipsIn, clipsOf, personsProject } from './persons-project';

describe('a call of several steps', () => {
  it('commits into its project, plans against its own last commit, and once the project is left is refused saying what it stored where', async () => {
    const { editor, lifecycle, id } = await personsProject();
    const call = AgentCall.arriving(editor, 'applyProject', {});
    expect([call.projectId, call.isOpen(), call.waitMs()]).toEqual([id, true, 10_000]);
    expect(clipsIn(call.groundTracks()!)).toEqual([['a', 0, 2]]);

    await expect(call.commit('the clip', () => (applyTimeline(editor, AGENTS_CLIP), 'placed'))).resolves.toBe('placed');
    await call.commit('the canvas', () => editor.project.updateSettings({ settings: { canvasSize: { width: 720, height: 1280 } } }));
    expect(clipsIn(call.groundTracks()!)).toEqual(clipsOf(editor));
    // A step that fails for its own reasons is passed on as it is, and not counted as stored.
    await expect(
      call.commit('the caption', () => {
        throw new Error('caption refused');
      }),
    ).rejects.toThrow('caption refused');
    call.ensureOpen('the music');

    const other = await lifecycle.createNewProject({ name: '另一个' });
    expect(call.isOpen()).toBe(false);
    expect(() => call.ensureOpen('the music')).toThrow(
      `applyProject: project ${id} ("我的项目") is no longer open (project ${other} is), so it stopped before the music. ` +
        `Stored in project ${id} ("我的项目") before it was left: the clip; the canvas. Nothing was stored in project ${other}.`,
    );
    let ran = false;
    await expect(call.commit('the music', () => (ran = true))).rejects.toMatchObject({
      code: 'project_mismatch',
      message: expect.stringContaining('so the music was not stored. Stored in project'),
    });
    expect([ran, clipsOf(editor)]).toEqual([false, []]);

    lifecycle.closeProject();
    expect(call.refusal('it was not run').message).toBe(
      `applyProject: project ${id} ("我的项目") is no longer open (no project is), so it was not run. ` +
        `Stored in project ${id} ("我的项目") before it was left: the clip; the canvas. Nothing was stored in any other project.`,
    );
    expect(call.isOpen()).toBe(false);
    // A call that arrives with no project open is bound to none.
    const none = AgentCall.arriving(editor, 'applyTimeline', {});
    expect([none.projectId, none.isOpen()]).toEqual([null, false]);
    expect(() => none.ensureOpen('the clip')).toThrow('project (none) is no longer open (no project is)');
  });

  it('a call naming a project not open is bound to it, without a name it cannot know, and has no ground in the scene open', async () => {
    const { editor } = await personsProject();
    const call = AgentCall.arriving(editor, 'applyTimeline', { projectId: 'elsewhere' }, { answerBy: Date.now() + 2_000 });
    expect([call.projectId, call.isOpen(), call.waitMs() <= 2_000, call.waitMs() > 1_000]).toEqual(['elsewhere', false, true, true]);
    expect(call.refusal('it was not run').message).toContain('project elsewhere is no longer open');
    expect(call.refusal('it was not run').message).toContain('Nothing of the call was stored in project elsewhere.');
    editor.scenes.clearScenes();
    expect(call.groundTracks()).toBeNull();
  });
});
