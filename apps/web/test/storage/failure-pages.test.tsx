// @vitest-environment jsdom
// What a person sees when the project store fails them: the projects page says in Chinese why its
// list could not be read (a newer build's profile named as such) instead of showing no projects,
// and a rename in the editor header that cannot be stored says 重命名项目失败 with the reason and
// leaves the old name everywhere.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorContext } from '@/editor/core/use-editor';
import { PROJECTS_DB, PROJECTS_DB_VERSION, PROJECTS_STORE } from '@/editor/storage/project-list';
import { newerProfileText } from '@/editor/storage/storage-failure';
import { ProjectsPageClient } from '@/ui/projects/projects-page-client';
import { EditableProjectName } from '@/ui/shell/editor/editable-project-name';
import { buildStoredEditor } from '../core/stored-editor';
import { upgradeByNewerBuild } from './broken-store';

vi.mock('next/navigation', () => ({ useRouter: () => ({ push: () => {} }) }));

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** The stored name of a project, read as a newer build would (at whatever version the database is). */
function storedName(id: string): Promise<unknown> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open(PROJECTS_DB);
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const get = open.result.transaction(PROJECTS_STORE, 'readonly').objectStore(PROJECTS_STORE).get(id);
      get.onsuccess = () => {
        open.result.close();
        resolve(get.result?.metadata?.name);
      };
    };
  });
}

describe('a profile a newer build upgraded', () => {
  it('the projects page says so in Chinese instead of showing no projects', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { editor, lifecycle } = buildStoredEditor();
    await lifecycle.createNewProject({ name: '已有的项目' });
    lifecycle.closeProject();
    await upgradeByNewerBuild();
    render(<ProjectsPageClient editor={editor} />);
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('项目列表加载失败');
    expect(alert.textContent).toContain(newerProfileText(PROJECTS_DB_VERSION));
    expect(alert.textContent).not.toContain('VersionError');
    expect(screen.queryByText('还没有项目')).toBeNull();
  });

  it('a rename in the editor header says 重命名项目失败 with the reason and keeps the old name', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { editor, lifecycle, toast } = buildStoredEditor();
    const id = await lifecycle.createNewProject({ name: '旧名' });
    await lifecycle.loadAllProjects();
    render(
      <EditorContext.Provider value={editor}>
        <EditableProjectName />
      </EditorContext.Provider>,
    );
    const input = screen.getByLabelText('项目名称') as HTMLInputElement;
    act(() => input.focus());
    act(() => void fireEvent.click(input));
    act(() => void fireEvent.change(input, { target: { value: '新名' } }));
    await upgradeByNewerBuild();
    act(() => void fireEvent.keyDown(input, { key: 'Enter' }));

    await vi.waitFor(() => expect(toast.error).toHaveBeenCalledWith('重命名项目失败', { description: newerProfileText(PROJECTS_DB_VERSION) }));
    await vi.waitFor(() => expect(input.getAttribute('aria-busy')).toBeNull());
    expect(input.value).toBe('旧名');
    expect(editor.project.getActive().metadata.name).toBe('旧名');
    expect(lifecycle.getSavedProjects().map((p) => p.name)).toEqual(['旧名']);
    expect(await storedName(id)).toBe('旧名');
  });
});
