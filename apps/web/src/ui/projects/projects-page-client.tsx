// The projects page: the saved projects of the page's editor, searched, sorted and shown as a grid
// or a list, with selection, bulk actions, per-project dialogs and the storage prompts.
'use client';

import { useRouter } from 'next/navigation';
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { Skeleton } from '@/ui/kit/basic';
import { Button } from '@/ui/kit/button';
import type { EditorCore } from '@/editor/core/editor-core';
import type { TProjectMetadata } from '@/model/project/types';
import type { ProjectLifecycle } from '@/editor/lifecycle/project-lifecycle';
import { StoragePersistenceDialog } from '@/editor/storage/storage-persistence-dialog';
import { DeleteProjectDialog, MigrationDialog, ProjectInfoDialog, RenameProjectDialog } from './project-dialogs';
import { editorAddress } from './project-format';
import { ProjectGridCard, ProjectListRow, type ProjectItemActions } from './project-item';
import { ProjectsHeader, ProjectsToolbar } from './projects-toolbar';
import { selectAllState, useProjectsStore } from './projects-store';

export const NEW_PROJECT_NAME = '新项目';

/** A counter bumped on every notification of the lifecycle or the project manager. */
function useLifecycleVersion(editor: EditorCore, lifecycle: ProjectLifecycle): number {
  const [store] = useState(() => {
    let version = 0;
    return {
      subscribe(listener: () => void) {
        const bump = () => {
          version += 1;
          listener();
        };
        const a = lifecycle.subscribe(bump);
        const b = editor.project.subscribe(bump);
        return () => {
          a();
          b();
        };
      },
      get: () => version,
    };
  });
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

function EmptyState({ onCreate }: { onCreate(): void }) {
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-3 py-24 text-center">
      <h2 className="text-xl font-semibold">还没有项目</h2>
      <p className="max-w-md text-sm text-muted-foreground">开始创建你的第一个项目。导入素材、编辑并导出视频。完全私密。</p>
      <Button variant="primary" onClick={onCreate}>
        创建你的第一个项目
      </Button>
    </div>
  );
}

/** A failed read of the list: the reason and a retry, never the empty state. */
function LoadFailed({ message, onRetry }: { message: string; onRetry(): void }) {
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-3 py-24 text-center" role="alert" data-projects-load-error>
      <h2 className="text-xl font-semibold">项目列表加载失败</h2>
      <p className="max-w-md text-sm text-muted-foreground">{message}</p>
      <Button variant="outline" onClick={onRetry}>
        重试
      </Button>
    </div>
  );
}

function NoResults({ query, onClear }: { query: string; onClear(): void }) {
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-3 py-24 text-center">
      <h2 className="text-xl font-semibold">未找到结果</h2>
      <p className="text-sm text-muted-foreground">搜索 &quot;{query}&quot; 没有返回任何结果。</p>
      <Button variant="outline" onClick={onClear}>
        清除搜索
      </Button>
    </div>
  );
}

function LoadingSkeleton() {
  return (
    <div className="grid grid-cols-1 gap-6 sm:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4" aria-busy="true">
      {Array.from({ length: 24 }, (_, i) => (
        <div key={i} className="flex flex-col gap-2">
          <Skeleton className="aspect-video w-full rounded-lg" />
          <Skeleton className="h-4 w-3/4" />
          <Skeleton className="h-3 w-1/2" />
        </div>
      ))}
    </div>
  );
}

type DialogState =
  | { kind: 'none' }
  | { kind: 'rename'; project: TProjectMetadata }
  | { kind: 'info'; project: TProjectMetadata }
  | { kind: 'delete'; ids: string[]; names: string[]; bulk: boolean };

export function ProjectsPageClient({ editor, accountSlot }: { editor: EditorCore; accountSlot?: React.ReactNode }) {
  const lifecycle = editor.lifecycle;
  const router = useRouter();
  useLifecycleVersion(editor, lifecycle);
  const store = useProjectsStore();
  const [dialog, setDialog] = useState<DialogState>({ kind: 'none' });
  const [lastOpen, setLastOpen] = useState<DialogState>({ kind: 'none' });

  // Until the page publishes its own agent bridge, the engine's fallback bridge may store projects
  // straight into the project store; the list is read again once the page's bridge takes over.
  useEffect(() => {
    const reload = () => void lifecycle.loadAllProjects();
    window.addEventListener('zentuAIReady', reload);
    return () => window.removeEventListener('zentuAIReady', reload);
  }, [lifecycle]);

  useEffect(() => {
    if (!lifecycle.getIsInitialized()) void lifecycle.loadAllProjects();
  }, [lifecycle]);

  const isLoading = lifecycle.getIsLoading() || !lifecycle.getIsInitialized();
  const saved = lifecycle.getSavedProjects();
  const sortOption = `${store.sortKey}-${store.sortOrder}` as const;
  const projects = useMemo(
    () => lifecycle.getFilteredAndSortedProjects({ searchQuery: store.searchQuery, sortOption }),
    // `saved` is a new list after every change of the lifecycle.
    [lifecycle, saved, store.searchQuery, sortOption],
  );
  const displayedIds = useMemo(() => projects.map((p) => p.id), [projects]);
  const selected = store.selectedProjectIds;

  const open = (next: DialogState) => {
    setDialog(next);
    setLastOpen(next);
  };
  const close = () => setDialog({ kind: 'none' });

  // A failed create is told by the lifecycle (创建项目失败, with why); the page stays as it is.
  const create = useCallback(async () => {
    try {
      const id = await lifecycle.createNewProject({ name: NEW_PROJECT_NAME });
      router.push(editorAddress(id));
    } catch (error) {
      console.error('Failed to create project:', error);
    }
  }, [lifecycle, router]);

  const actions: ProjectItemActions = {
    onRename: (project) => open({ kind: 'rename', project }),
    onInfo: (project) => open({ kind: 'info', project }),
    onDuplicate: (project) => void lifecycle.duplicateProjects({ ids: [project.id] }).catch(() => undefined),
    onDelete: (project) => open({ kind: 'delete', ids: [project.id], names: [project.name], bulk: false }),
    onSelect: (project, { shift }) => {
      const isSelected = selected.includes(project.id);
      if (shift && !isSelected) store.selectProjectRange(project.id, displayedIds);
      else store.setProjectSelected(project.id, !isSelected);
    },
  };

  const bulkDuplicate = () => {
    void lifecycle
      .duplicateProjects({ ids: selected })
      .catch(() => undefined)
      .finally(() => store.clearSelectedProjects());
  };
  const bulkDelete = () => {
    const names = saved.filter((p) => selected.includes(p.id)).map((p) => p.name);
    open({ kind: 'delete', ids: [...selected], names, bulk: true });
  };

  let content: React.ReactNode;
  const loadError = lifecycle.getLoadError();
  if (isLoading) content = <LoadingSkeleton />;
  else if (loadError !== null) content = <LoadFailed message={loadError} onRetry={() => void lifecycle.loadAllProjects()} />;
  else if (saved.length === 0) content = <EmptyState onCreate={() => void create()} />;
  else if (projects.length === 0) content = <NoResults query={store.searchQuery} onClear={() => store.setSearchQuery('')} />;
  else {
    const isMultiSelecting = selected.length > 1;
    const Item = store.viewMode === 'list' ? ProjectListRow : ProjectGridCard;
    content = (
      <div
        className={store.viewMode === 'list' ? 'flex flex-col gap-1' : 'grid grid-cols-1 gap-6 sm:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4'}
        data-view-mode={store.viewMode}
      >
        {projects.map((project) => (
          <Item key={project.id} project={project} isSelected={selected.includes(project.id)} isMultiSelecting={isMultiSelecting} actions={actions} />
        ))}
      </div>
    );
  }

  const shown = dialog.kind === 'none' ? lastOpen : dialog;
  return (
    <main className="flex min-h-screen flex-col bg-background text-foreground" data-page="projects">
      <ProjectsHeader onCreate={() => void create()} accountSlot={accountSlot} />
      <ProjectsToolbar
        selectAll={selectAllState(displayedIds, selected)}
        onSelectAll={(checked) => (checked ? store.setSelectedProjects(displayedIds) : store.clearSelectedProjects())}
        selectedCount={selected.length}
        onBulkDuplicate={bulkDuplicate}
        onBulkDelete={bulkDelete}
      />
      <section className="flex flex-1 flex-col p-4 md:p-6">{content}</section>
      <RenameProjectDialog
        isOpen={dialog.kind === 'rename'}
        onOpenChange={(o) => !o && close()}
        projectName={shown.kind === 'rename' ? shown.project.name : ''}
        onConfirm={(name) => {
          if (dialog.kind !== 'rename') return;
          // A failure is shown by the lifecycle; the project keeps its name.
          void lifecycle.renameProject({ id: dialog.project.id, name }).catch(() => undefined);
          close();
        }}
      />
      <DeleteProjectDialog
        isOpen={dialog.kind === 'delete'}
        onOpenChange={(o) => !o && close()}
        projectNames={shown.kind === 'delete' ? shown.names : []}
        onConfirm={() => {
          if (dialog.kind !== 'delete') return;
          void lifecycle.deleteProjects({ ids: dialog.ids });
          if (dialog.bulk) store.clearSelectedProjects();
          else if (selected.includes(dialog.ids[0])) store.setProjectSelected(dialog.ids[0], false);
          close();
        }}
      />
      <ProjectInfoDialog isOpen={dialog.kind === 'info'} onOpenChange={(o) => !o && close()} project={shown.kind === 'info' ? shown.project : null} />
      <MigrationDialog state={editor.project.getMigrationState()} />
      <StoragePersistenceDialog />
    </main>
  );
}
