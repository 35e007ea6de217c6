// @vitest-environment jsdom
// What a person is typing when an agent makes or opens another project: committed to the project
// and element it was typed in, with the person told; nothing of it lands in the agent's project.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createZentuAiBridge } from '@/editor/ai-editing/automation/bridge';
import type { EditorCore } from '@/editor/core/editor-core';
import { EditorContext, useEditor } from '@/editor/core/use-editor';
import type { TProject } from '@/model/project/types';
import type { TimelineElement } from '@/model/timeline/types';
import { ElementParamsTab } from '@/ui/panels/properties/ElementParamsTab';
import { EditableProjectName } from '@/ui/shell/editor/editable-project-name';
import { setTracks, text, track } from './fixtures';
import { buildStoredEditor } from './stored-editor';

afterEach(cleanup);

/** The properties panel's text fields for the element of that id in the open project's active scene. */
function TextFields({ elementId }: { elementId: string }) {
  const found = useEditor((e) => {
    for (const t of e.timeline.getPreviewTracks()?.overlay ?? []) {
      const element = (t.elements as ReadonlyArray<TimelineElement>).find((el) => el.id === elementId);
      if (element) return [t.id, element] as const;
    }
    return null;
  });
  if (!found) return null;
  return <ElementParamsTab element={found[1]} trackId={found[0]} paramKeys={['content']} sectionKey="text" title="文字" />;
}

const contentOf = (project: TProject | null | undefined, elementId: string) =>
  project?.scenes[0].tracks.overlay.flatMap((t) => t.elements as ReadonlyArray<TimelineElement>).find((e) => e.id === elementId)?.params.content;

/** An editor with the person's project 我的项目 open, holding the title "标题"; the notices it showed. */
async function personsProject() {
  const info = vi.fn();
  const setup = buildStoredEditor({ services: { toast: { error: vi.fn(), info } } });
  const id = await setup.lifecycle.createNewProject({ name: '我的项目' });
  const title = { ...text('title', 0, 2), params: { ...text('title', 0, 2).params, content: '标题' } } as TimelineElement;
  setTracks(setup.editor, { overlay: [track('t', 'text', [title])] });
  await setup.editor.save.flush();
  return { ...setup, id, info, bridge: createZentuAiBridge({ editor: setup.editor }) };
}

const mount = (editor: EditorCore, ui: React.ReactNode) => render(<EditorContext.Provider value={editor}>{ui}</EditorContext.Provider>);

describe('what the person is typing when an agent switches projects', () => {
  it("内容 typed before an agent's openProject lands in the person's project; what follows lands in neither, even where the other project has the same element", async () => {
    const { editor, lifecycle, storage, id, info, bridge } = await personsProject();
    // A copy keeps the element ids: only the project binding tells the two titles apart.
    const [copy] = await lifecycle.duplicateProjects({ ids: [id] });
    mount(editor, <TextFields elementId="title" />);
    const field = screen.getByLabelText('内容') as HTMLTextAreaElement;
    act(() => void fireEvent.focus(field));
    act(() => void fireEvent.change(field, { target: { value: '人写的字' } }));
    expect(editor.timeline.isPreviewActive()).toBe(true);

    await act(() => bridge.openProject({ id: copy }));
    expect(editor.project.getActive().metadata.id).toBe(copy);
    expect(contentOf(await storage.loadProject({ id }), 'title')).toBe('人写的字');
    expect(info).toHaveBeenCalledWith('AI 代理已打开项目「(1) 我的项目」');

    // The field stands over the copy's title now (same id); more typing and leaving write nothing into it.
    act(() => void fireEvent.change(field, { target: { value: '人写的字，接着写' } }));
    expect(editor.timeline.isPreviewActive()).toBe(false);
    act(() => void fireEvent.blur(field));
    expect(contentOf(editor.project.getActive(), 'title')).toBe('标题');
    expect(editor.command.canUndo()).toBe(false);
    await editor.save.flush();
    expect(contentOf(await storage.loadProject({ id: copy }), 'title')).toBe('标题');
    expect(contentOf(await storage.loadProject({ id }), 'title')).toBe('人写的字');
  });

  it("the header's name typed across an agent's createProject renames the person's project, and Enter renames it again, never the agent's", async () => {
    const { editor, storage, id, info, bridge } = await personsProject();
    mount(editor, <EditableProjectName />);
    const name = screen.getByLabelText('项目名称') as HTMLInputElement;
    name.focus();
    act(() => void fireEvent.click(name));
    act(() => void fireEvent.change(name, { target: { value: '人起的名' } }));

    const made = await act(() => bridge.createProject({ name: '代理的项目' }));
    expect((await storage.loadProject({ id }))?.metadata.name).toBe('人起的名');
    expect(info).toHaveBeenCalledWith('AI 代理已打开项目「代理的项目」');
    // Still being edited: the field shows what the person typed, not the agent's project's name.
    expect(name.value).toBe('人起的名');

    act(() => void fireEvent.change(name, { target: { value: '人起的名字' } }));
    act(() => void fireEvent.keyDown(name, { key: 'Enter' }));
    await vi.waitFor(async () => expect((await storage.loadProject({ id }))?.metadata.name).toBe('人起的名字'));
    expect(editor.project.getActive().metadata).toMatchObject({ id: made.id, name: '代理的项目' });
    expect((await storage.loadProject({ id: made.id }))?.metadata.name).toBe('代理的项目');
    expect(name.value).toBe('代理的项目');
    expect(editor.drafts.count()).toBe(0);
  });

  it('a draft still open when its project is opened again keeps going there, and a gesture under way is let go', async () => {
    const { editor, storage, id, info, bridge } = await personsProject();
    mount(editor, <TextFields elementId="title" />);
    const field = screen.getByLabelText('内容') as HTMLTextAreaElement;
    act(() => void fireEvent.focus(field));
    act(() => void fireEvent.change(field, { target: { value: '第一句' } }));
    const cancelled = vi.fn();
    editor.interaction.registerCanceller({ fn: cancelled });

    await act(() => bridge.openProject({ id }));
    expect(info).not.toHaveBeenCalled();
    expect(cancelled).toHaveBeenCalledTimes(1);
    expect(contentOf(await storage.loadProject({ id }), 'title')).toBe('第一句');
    act(() => void fireEvent.change(field, { target: { value: '第一句，第二句' } }));
    act(() => void fireEvent.blur(field));
    await editor.save.flush();
    expect(contentOf(await storage.loadProject({ id }), 'title')).toBe('第一句，第二句');
  });
});
