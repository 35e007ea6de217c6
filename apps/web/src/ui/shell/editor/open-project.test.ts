import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildStoredEditor } from '../../../../test/core/stored-editor';
import { editorAddress, openEditorProject, UNTITLED_PROJECT_NAME } from './open-project';

afterEach(() => vi.restoreAllMocks());

describe('opening the project of the editor address', () => {
  it('opens a stored project', async () => {
    const { editor, lifecycle } = buildStoredEditor();
    const id = await lifecycle.createNewProject({ name: '旅行' });
    lifecycle.closeProject();
    const outcome = await openEditorProject({ editor, lifecycle, projectId: id, isCurrent: () => true });
    expect(outcome).toEqual({ kind: 'opened' });
    expect(editor.project.getActive().metadata.name).toBe('旅行');
  });

  it('starts a new 未命名项目 for an id that no longer exists and names its address', async () => {
    const { editor, lifecycle, storage } = buildStoredEditor();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const outcome = await openEditorProject({ editor, lifecycle, projectId: 'gone', isCurrent: () => true });
    const active = editor.project.getActive().metadata;
    expect(active.name).toBe(UNTITLED_PROJECT_NAME);
    expect(outcome).toEqual({ kind: 'replaced', address: `/editor?project_id=${active.id}` });
    expect((await storage.loadProject({ id: active.id }))?.metadata.name).toBe(UNTITLED_PROJECT_NAME);
  });

  it.each([
    ['a failed creation', 'Project with id x not found', true, null, 'Failed to create project'],
    ['another failure', 'disk unreadable', false, null, 'disk unreadable'],
    ['a recorded GPU panic', 'disk unreadable', false, 'GPU module panicked', 'GPU module panicked'],
    ['a failure without text', '', false, null, 'Failed to load project'],
  ])('reports %s', async (_name, loadError, creationFails, panic, message) => {
    const { editor, lifecycle } = buildStoredEditor();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(lifecycle, 'loadProject').mockRejectedValue(new Error(loadError));
    if (creationFails) vi.spyOn(lifecycle, 'createNewProject').mockRejectedValue(new Error('disk full'));
    const outcome = await openEditorProject({ editor, lifecycle, projectId: 'x', isCurrent: () => true, takePanicText: () => panic });
    expect(outcome).toEqual({ kind: 'failed', message });
  });

  it('a load the page no longer wants creates nothing and notifies nothing', async () => {
    const { editor, lifecycle } = buildStoredEditor();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const create = vi.spyOn(lifecycle, 'createNewProject');
    expect(await openEditorProject({ editor, lifecycle, projectId: 'gone', isCurrent: () => false })).toEqual({ kind: 'stale' });
    expect(create).not.toHaveBeenCalled();
  });

  it('encodes the id in the address', () => {
    expect(editorAddress('a b&c')).toBe('/editor?project_id=a%20b%26c');
  });
});
