// The projects page's sticky header (breadcrumb, view switch, account, search, new project) and
// the toolbar under it (select all, sort, order, bulk actions).
'use client';

import { ArrowDown, Copy, LayoutGrid, List, MoreHorizontal, Plus, Search, Trash2 } from 'lucide-react';
import Link from 'next/link';
import { Checkbox } from '@/ui/kit/basic';
import { Button } from '@/ui/kit/button';
import { DropdownMenu, DropdownMenuCheckboxItem, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '@/ui/kit/dropdown-menu';
import { Input } from '@/ui/kit/input';
import { cn } from '@/base/utils/text';
import { SORT_KEY_LABELS, VIEW_MODE_LABELS, useProjectsStore, type TProjectSortKey, type ViewMode } from './projects-store';

function ViewSwitch({ className }: { className?: string }) {
  const viewMode = useProjectsStore((s) => s.viewMode);
  const isHydrated = useProjectsStore((s) => s.isHydrated);
  const setViewMode = useProjectsStore((s) => s.setViewMode);
  const modes: Array<[ViewMode, typeof LayoutGrid]> = [
    ['grid', LayoutGrid],
    ['list', List],
  ];
  return (
    <div className={cn('items-center gap-1', className)}>
      {modes.map(([mode, Icon]) => {
        const active = isHydrated && viewMode === mode;
        return (
          <Button key={mode} variant={active ? 'secondary' : 'ghost'} size="icon" aria-label={VIEW_MODE_LABELS[mode]} aria-pressed={active} onClick={() => setViewMode(mode)}>
            <Icon className="size-4" />
          </Button>
        );
      })}
    </div>
  );
}

function SearchField({ className }: { className?: string }) {
  const searchQuery = useProjectsStore((s) => s.searchQuery);
  const setSearchQuery = useProjectsStore((s) => s.setSearchQuery);
  return (
    <div className={cn('relative', className)}>
      <Search className="pointer-events-none absolute top-1/2 left-2.5 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
      <Input type="search" value={searchQuery} placeholder="搜索..." className="pl-8" onChange={(event) => setSearchQuery(event.target.value)} />
    </div>
  );
}

export function ProjectsHeader({ onCreate, accountSlot }: { onCreate(): void; accountSlot?: React.ReactNode }) {
  return (
    <header className="sticky top-0 z-20 border-b bg-background/95 backdrop-blur">
      <div className="flex h-14 items-center gap-4 px-4 md:px-6">
        <nav aria-label="当前位置" className="flex items-center gap-1.5 text-sm">
          <Link href="/" prefetch={false} className="text-muted-foreground hover:text-foreground">
            首页
          </Link>
          <span className="text-muted-foreground" aria-hidden>
            ›
          </span>
          <span className="font-medium">全部项目</span>
        </nav>
        <ViewSwitch className="hidden md:flex" />
        <div className="ml-auto flex items-center gap-2">
          {accountSlot}
          <SearchField className="hidden w-56 md:block" />
          <Button variant="primary" onClick={onCreate}>
            <Plus className="size-4" />
            <span className="hidden sm:inline">新建项目</span>
            <span className="sm:hidden">新建</span>
          </Button>
        </div>
      </div>
      <div className="px-4 pb-3 md:hidden">
        <SearchField />
      </div>
    </header>
  );
}

export function ProjectsToolbar({
  selectAll,
  onSelectAll,
  selectedCount,
  onBulkDuplicate,
  onBulkDelete,
}: {
  selectAll: boolean | 'indeterminate';
  onSelectAll(checked: boolean): void;
  selectedCount: number;
  onBulkDuplicate(): void;
  onBulkDelete(): void;
}) {
  const sortKey = useProjectsStore((s) => s.sortKey);
  const sortOrder = useProjectsStore((s) => s.sortOrder);
  const setSortKey = useProjectsStore((s) => s.setSortKey);
  const toggleSortOrder = useProjectsStore((s) => s.toggleSortOrder);
  const ascending = sortOrder === 'asc';
  return (
    <div className="sticky top-14 z-10 flex h-12 items-center gap-2 border-b bg-background/95 px-4 backdrop-blur md:px-6">
      <label className="flex items-center gap-2 text-sm">
        <Checkbox checked={selectAll} aria-label="全选" onCheckedChange={(checked) => onSelectAll(checked === true)} />
        <span className="hidden sm:inline">全选</span>
      </label>
      <div className="ml-auto flex items-center gap-1">
        {selectedCount > 0 && (
          <>
            <div className="hidden items-center gap-1 sm:flex">
              <Button variant="ghost" size="icon" aria-label="复制" onClick={onBulkDuplicate}>
                <Copy className="size-4" />
              </Button>
              <Button variant="ghost" size="icon" aria-label="删除" className="text-destructive" onClick={onBulkDelete}>
                <Trash2 className="size-4" />
              </Button>
            </div>
            <DropdownMenu>
              <DropdownMenuTrigger asChild>
                <Button variant="ghost" size="icon" aria-label="更多" className="sm:hidden">
                  <MoreHorizontal className="size-4" />
                </Button>
              </DropdownMenuTrigger>
              <DropdownMenuContent align="end">
                <DropdownMenuItem onSelect={onBulkDuplicate}>复制</DropdownMenuItem>
                <DropdownMenuItem variant="destructive" onSelect={onBulkDelete}>
                  删除
                </DropdownMenuItem>
              </DropdownMenuContent>
            </DropdownMenu>
          </>
        )}
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button variant="ghost" size="sm">
              {SORT_KEY_LABELS[sortKey]}
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end">
            {(Object.keys(SORT_KEY_LABELS) as TProjectSortKey[]).map((key) => (
              <DropdownMenuCheckboxItem key={key} checked={key === sortKey} onCheckedChange={() => setSortKey(key)}>
                {SORT_KEY_LABELS[key]}
              </DropdownMenuCheckboxItem>
            ))}
          </DropdownMenuContent>
        </DropdownMenu>
        <Button variant="ghost" size="icon" aria-label={`Sort ${ascending ? 'ascending' : 'descending'}`} onClick={toggleSortOrder}>
          <ArrowDown className={cn('size-4 transition-transform', ascending && 'rotate-180')} />
        </Button>
        <ViewSwitch className="flex md:hidden" />
      </div>
    </div>
  );
}
