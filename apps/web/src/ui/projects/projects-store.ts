// The projects page's view settings and selection: search text and selection live for the page
// load; sort key, order and view mode are kept in localStorage under "projects-view-mode".
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import type { SortKey } from '@/editor/lifecycle/project-lifecycle';

export type TProjectSortKey = SortKey;
export type SortOrder = 'asc' | 'desc';
export type ViewMode = 'grid' | 'list';

export const PROJECTS_VIEW_STORAGE_KEY = 'projects-view-mode';

export const SORT_KEY_LABELS: Readonly<Record<TProjectSortKey, string>> = Object.freeze({
  createdAt: '创建时间',
  updatedAt: '修改时间',
  name: '名称',
  duration: '时长',
});

export const VIEW_MODE_LABELS: Readonly<Record<ViewMode, string>> = Object.freeze({ grid: '网格视图', list: '列表视图' });

export interface ProjectsSelection {
  readonly selectedProjectIds: ReadonlyArray<string>;
  readonly lastSelectedProjectId: string | null;
}

/** Checkbox toggle: selecting adds the id and makes it the anchor; unselecting keeps the anchor. */
export function toggleSelection(state: ProjectsSelection, projectId: string, isSelected: boolean): ProjectsSelection {
  if (isSelected) {
    const ids = state.selectedProjectIds.includes(projectId) ? state.selectedProjectIds : [...state.selectedProjectIds, projectId];
    return { selectedProjectIds: ids, lastSelectedProjectId: projectId };
  }
  return { selectedProjectIds: state.selectedProjectIds.filter((id) => id !== projectId), lastSelectedProjectId: state.lastSelectedProjectId };
}

/**
 * Shift-click: adds every displayed project from the anchor to the target (inclusive, display
 * order); without a usable anchor the target alone is selected and becomes the anchor.
 */
export function rangeSelection(state: ProjectsSelection, projectId: string, allProjectIds: ReadonlyArray<string>): ProjectsSelection {
  const anchor = state.lastSelectedProjectId;
  const from = anchor === null ? -1 : allProjectIds.indexOf(anchor);
  const to = allProjectIds.indexOf(projectId);
  if (from < 0 || to < 0) return { selectedProjectIds: [projectId], lastSelectedProjectId: projectId };
  const range = allProjectIds.slice(Math.min(from, to), Math.max(from, to) + 1);
  const ids = [...state.selectedProjectIds];
  for (const id of range) if (!ids.includes(id)) ids.push(id);
  return { selectedProjectIds: ids, lastSelectedProjectId: anchor };
}

/** The select-all checkbox: checked, mixed or clear for the displayed projects. */
export function selectAllState(displayedIds: ReadonlyArray<string>, selectedIds: ReadonlyArray<string>): boolean | 'indeterminate' {
  const selected = displayedIds.filter((id) => selectedIds.includes(id)).length;
  if (displayedIds.length > 0 && selected === displayedIds.length) return true;
  return selected > 0 ? 'indeterminate' : false;
}

interface ProjectsStoreState extends ProjectsSelection {
  searchQuery: string;
  sortKey: TProjectSortKey;
  sortOrder: SortOrder;
  viewMode: ViewMode;
  isHydrated: boolean;
  setSearchQuery(query: string): void;
  setSortKey(key: TProjectSortKey): void;
  setSortOrder(order: SortOrder): void;
  toggleSortOrder(): void;
  setViewMode(mode: ViewMode): void;
  setSelectedProjects(ids: ReadonlyArray<string>): void;
  clearSelectedProjects(): void;
  setProjectSelected(projectId: string, isSelected: boolean): void;
  selectProjectRange(projectId: string, allProjectIds: ReadonlyArray<string>): void;
}

export const useProjectsStore = create<ProjectsStoreState>()(
  persist(
    (set) => ({
      searchQuery: '',
      sortKey: 'updatedAt',
      sortOrder: 'desc',
      viewMode: 'grid',
      selectedProjectIds: [],
      lastSelectedProjectId: null,
      isHydrated: false,
      setSearchQuery: (searchQuery) => set({ searchQuery }),
      setSortKey: (sortKey) => set({ sortKey }),
      setSortOrder: (sortOrder) => set({ sortOrder }),
      toggleSortOrder: () => set((s) => ({ sortOrder: s.sortOrder === 'asc' ? 'desc' : 'asc' })),
      setViewMode: (viewMode) => set({ viewMode }),
      setSelectedProjects: (ids) => set({ selectedProjectIds: [...ids] }),
      clearSelectedProjects: () => set({ selectedProjectIds: [], lastSelectedProjectId: null }),
      setProjectSelected: (projectId, isSelected) => set((s) => toggleSelection(s, projectId, isSelected)),
      selectProjectRange: (projectId, allProjectIds) => set((s) => rangeSelection(s, projectId, allProjectIds)),
    }),
    {
      name: PROJECTS_VIEW_STORAGE_KEY,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ sortKey: s.sortKey, sortOrder: s.sortOrder, viewMode: s.viewMode }),
    },
  ),
);

// Reading localStorage is synchronous, so hydration may already be over by now. Prerendering has
// no storage and no persistence API.
const markHydrated = () => useProjectsStore.setState({ isHydrated: true });
const persistence = useProjectsStore.persist as typeof useProjectsStore.persist | undefined;
persistence?.onFinishHydration(markHydrated);
if (persistence?.hasHydrated()) markHydrated();
