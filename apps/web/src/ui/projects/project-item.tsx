// One project on the projects page, as a grid card or a list row, with its checkbox, its menu
// and its context menu.
'use client';

import { Calendar, Copy, Info, MoreHorizontal, Pencil, Trash2, Video } from 'lucide-react';
import Link from 'next/link';
import { useState, type MouseEvent, type ReactNode } from 'react';
import { Checkbox } from '@/ui/kit/basic';
import { Button } from '@/ui/kit/button';
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuSeparator, ContextMenuTrigger } from '@/ui/kit/context-menu';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from '@/ui/kit/dropdown-menu';
import type { TProjectMetadata } from '@/model/project/types';
import { cn } from '@/base/utils/text';
import { durationLabel, editorAddress, formatProjectDate } from './project-format';

export interface ProjectItemActions {
  onRename(project: TProjectMetadata): void;
  onDuplicate(project: TProjectMetadata): void;
  onInfo(project: TProjectMetadata): void;
  onDelete(project: TProjectMetadata): void;
  /** A checkbox press (or shift-click on the item): shift asks for a range. */
  onSelect(project: TProjectMetadata, options: { shift: boolean }): void;
}

interface ProjectItemProps {
  project: TProjectMetadata;
  isSelected: boolean;
  isMultiSelecting: boolean;
  actions: ProjectItemActions;
}

const MENU_ENTRIES = [
  { key: 'rename', label: '重命名', icon: <Pencil className="size-4" /> },
  { key: 'duplicate', label: '复制', icon: <Copy className="size-4" /> },
  { key: 'info', label: '信息', icon: <Info className="size-4" /> },
] as const;

function runEntry(key: (typeof MENU_ENTRIES)[number]['key'] | 'delete', project: TProjectMetadata, actions: ProjectItemActions): void {
  if (key === 'rename') actions.onRename(project);
  else if (key === 'duplicate') actions.onDuplicate(project);
  else if (key === 'info') actions.onInfo(project);
  else actions.onDelete(project);
}

function ItemContextMenu({ project, actions, children }: { project: TProjectMetadata; actions: ProjectItemActions; children: ReactNode }) {
  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>{children}</ContextMenuTrigger>
      <ContextMenuContent>
        {MENU_ENTRIES.map((entry) => (
          <ContextMenuItem key={entry.key} icon={entry.icon} onSelect={() => runEntry(entry.key, project, actions)}>
            {entry.label}
          </ContextMenuItem>
        ))}
        <ContextMenuSeparator />
        <ContextMenuItem variant="destructive" icon={<Trash2 className="size-4" />} onSelect={() => actions.onDelete(project)}>
          删除
        </ContextMenuItem>
      </ContextMenuContent>
    </ContextMenu>
  );
}

function ItemMenu({ project, actions, onOpenChange, className }: { project: TProjectMetadata; actions: ProjectItemActions; onOpenChange(open: boolean): void; className?: string }) {
  return (
    <DropdownMenu onOpenChange={onOpenChange}>
      <DropdownMenuTrigger asChild>
        <Button variant="background" size="icon" aria-label="项目菜单" className={className}>
          <MoreHorizontal className="size-4" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        {MENU_ENTRIES.map((entry) => (
          <DropdownMenuItem key={entry.key} icon={entry.icon} onSelect={() => runEntry(entry.key, project, actions)}>
            {entry.label}
          </DropdownMenuItem>
        ))}
        <DropdownMenuSeparator />
        <DropdownMenuItem variant="destructive" icon={<Trash2 className="size-4" />} onSelect={() => actions.onDelete(project)}>
          删除
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function ItemCheckbox({ project, isSelected, actions, className }: { project: TProjectMetadata; isSelected: boolean; actions: ProjectItemActions; className?: string }) {
  return (
    <Checkbox
      checked={isSelected}
      aria-label={`选择 ${project.name}`}
      className={cn('bg-background', className)}
      // Pressing the box must not take focus from where it is.
      onMouseDown={(event) => event.preventDefault()}
      onClick={(event) => {
        event.preventDefault();
        event.stopPropagation();
        actions.onSelect(project, { shift: event.shiftKey });
      }}
    />
  );
}

function Thumbnail({ project, iconSize }: { project: TProjectMetadata; iconSize: string }) {
  if (project.thumbnail) {
    // Stored image addresses: shown as they are.
    return <img src={project.thumbnail} alt="" className="size-full object-cover" draggable={false} />;
  }
  return (
    <div className="flex size-full items-center justify-center bg-muted text-muted-foreground">
      <Video className={iconSize} aria-hidden />
    </div>
  );
}

/** Shift-click on an unselected item selects a range instead of opening it. */
function linkClick(event: MouseEvent, props: ProjectItemProps) {
  if (!event.shiftKey) return;
  event.preventDefault();
  if (!props.isSelected) props.actions.onSelect(props.project, { shift: true });
}

export function ProjectGridCard(props: ProjectItemProps) {
  const { project, isSelected, isMultiSelecting, actions } = props;
  const [menuOpen, setMenuOpen] = useState(false);
  const duration = durationLabel(project.duration);
  const shown = isSelected || menuOpen;
  return (
    <ItemContextMenu project={project} actions={actions}>
      <div className="group relative" data-project-id={project.id} data-selected={isSelected || undefined}>
        <Link href={editorAddress(project.id)} onClick={(event) => linkClick(event, props)} className="flex flex-col gap-2 outline-none">
          <div className={cn('relative aspect-video overflow-hidden rounded-lg border', isSelected && 'ring-2 ring-primary')}>
            <Thumbnail project={project} iconSize="size-10" />
            {duration && <span className="absolute right-2 bottom-2 rounded bg-black/70 px-1.5 py-0.5 font-mono text-xs text-white">{duration}</span>}
          </div>
          <h3 className="line-clamp-2 text-sm font-medium break-all">{project.name}</h3>
          <p className="flex items-center gap-1 text-xs text-muted-foreground">
            <Calendar className="size-3.5" aria-hidden />
            创建于 {formatProjectDate(project.createdAt)}
          </p>
        </Link>
        <div className={cn('absolute top-2 left-2 opacity-0 group-hover:opacity-100 focus-within:opacity-100', shown && 'opacity-100')}>
          <ItemCheckbox project={project} isSelected={isSelected} actions={actions} />
        </div>
        {!isMultiSelecting && (
          <div className={cn('absolute top-2 right-2 opacity-0 group-hover:opacity-100 focus-within:opacity-100', shown && 'opacity-100')}>
            <ItemMenu project={project} actions={actions} onOpenChange={setMenuOpen} />
          </div>
        )}
      </div>
    </ItemContextMenu>
  );
}

export function ProjectListRow(props: ProjectItemProps) {
  const { project, isSelected, isMultiSelecting, actions } = props;
  const duration = durationLabel(project.duration);
  return (
    <ItemContextMenu project={project} actions={actions}>
      <div
        className={cn('flex items-center gap-3 rounded-md px-3 py-2 hover:bg-accent/50', isSelected && 'bg-primary/10')}
        data-project-id={project.id}
        data-selected={isSelected || undefined}
      >
        <ItemCheckbox project={project} isSelected={isSelected} actions={actions} />
        <Link href={editorAddress(project.id)} onClick={(event) => linkClick(event, props)} className="flex min-w-0 flex-1 items-center gap-3 outline-none">
          <div className="size-10 shrink-0 overflow-hidden rounded">
            <Thumbnail project={project} iconSize="size-5" />
          </div>
          <span className="min-w-0 flex-1 truncate text-sm font-medium">{project.name}</span>
          <span className="w-20 font-mono text-xs text-muted-foreground">{duration ?? '—'}</span>
          <span className="w-28 text-xs text-muted-foreground">{formatProjectDate(project.createdAt)}</span>
        </Link>
        {!isMultiSelecting ? <ItemMenu project={project} actions={actions} onOpenChange={() => undefined} /> : <span className="size-7" />}
      </div>
    </ItemContextMenu>
  );
}
