// The projects page's dialogs: rename, delete (typed confirmation), project information and the
// migration notice that the editor page shows too.
'use client';

import { Loader2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Alert, Label } from '@/ui/kit/basic';
import { Button } from '@/ui/kit/button';
import { Dialog, DialogClose, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/ui/kit/dialog';
import { Input } from '@/ui/kit/input';
import type { MigrationState } from '@/editor/managers/project-manager';
import { isBlankProjectName, projectNameProblem, projectNameProblemText } from '@/model/project/project-name';
import type { TProjectMetadata } from '@/model/project/types';
import {
  DELETE_CONFIRM_WORD,
  deleteDialogTitle,
  deleteDialogWarning,
  formatProjectDate,
  infoDurationLabel,
  migrationDescription,
} from './project-format';

export function RenameProjectDialog({
  isOpen,
  onOpenChange,
  projectName,
  onConfirm,
}: {
  isOpen: boolean;
  onOpenChange(open: boolean): void;
  projectName: string;
  onConfirm(name: string): void;
}) {
  const [name, setName] = useState(projectName);
  useEffect(() => {
    if (isOpen) setName(projectName);
  }, [isOpen, projectName]);
  // A blank name is refused, as the editor's inline rename refuses it, and so is one no project may take.
  const blank = isBlankProjectName(name);
  const problem = projectNameProblem(name);
  const refused = blank || problem !== null;
  const confirm = () => {
    if (!refused) onConfirm(name);
  };
  return (
    <Dialog open={isOpen} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>重命名项目</DialogTitle>
        </DialogHeader>
        <div className="flex flex-col gap-2">
          <Label htmlFor="rename-project-name">新名称</Label>
          <Input
            id="rename-project-name"
            value={name}
            placeholder="输入新名称"
            onChange={(event) => setName(event.target.value)}
            aria-invalid={refused || undefined}
            onKeyDown={(event) => {
              if (event.key === 'Enter') {
                event.preventDefault();
                confirm();
              }
            }}
          />
          {blank && <p className="text-xs text-destructive">名称不能为空</p>}
          {problem && <p className="text-xs text-destructive">{projectNameProblemText(problem)}</p>}
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            取消
          </Button>
          <Button disabled={refused} onClick={confirm}>
            重命名
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function DeleteProjectDialog({
  isOpen,
  onOpenChange,
  projectNames,
  onConfirm,
}: {
  isOpen: boolean;
  onOpenChange(open: boolean): void;
  projectNames: ReadonlyArray<string>;
  onConfirm(): void;
}) {
  const [typed, setTyped] = useState('');
  useEffect(() => {
    if (isOpen) setTyped('');
  }, [isOpen]);
  const confirm = () => {
    if (typed === DELETE_CONFIRM_WORD) onConfirm();
  };
  return (
    <Dialog open={isOpen} onOpenChange={onOpenChange}>
      <DialogContent onOpenAutoFocus={(event) => event.preventDefault()}>
        <DialogHeader>
          <DialogTitle className="line-clamp-1 break-all">{deleteDialogTitle(projectNames)}</DialogTitle>
        </DialogHeader>
        <Alert variant="destructive">
          <p className="font-medium">Warning</p>
          <p>{deleteDialogWarning(projectNames)}</p>
        </Alert>
        <div className="flex flex-col gap-2">
          <Label htmlFor="delete-project-confirm">Type &quot;DELETE&quot; to confirm</Label>
          <Input id="delete-project-confirm" value={typed} placeholder={DELETE_CONFIRM_WORD} onChange={(event) => setTyped(event.target.value)} />
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button variant="destructive" onClick={confirm}>
            Delete project
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function ProjectInfoDialog({
  isOpen,
  onOpenChange,
  project,
}: {
  isOpen: boolean;
  onOpenChange(open: boolean): void;
  project: TProjectMetadata | null;
}) {
  if (!project) return null;
  const rows: Array<[string, React.ReactNode]> = [
    ['时长', infoDurationLabel(project.duration)],
    ['创建时间', formatProjectDate(project.createdAt)],
    ['修改时间', formatProjectDate(project.updatedAt)],
    ['项目 ID', <code key="id" className="rounded bg-muted px-1 font-mono text-xs">{project.id.slice(0, 8)}</code>],
  ];
  return (
    <Dialog open={isOpen} onOpenChange={onOpenChange}>
      <DialogContent showCloseButton={false}>
        <DialogHeader>
          <DialogTitle className="break-all">{project.name}</DialogTitle>
        </DialogHeader>
        <dl className="grid grid-cols-[auto_1fr] gap-x-6 gap-y-2 text-sm">
          {rows.map(([label, value]) => (
            <div key={label} className="contents">
              <dt className="text-muted-foreground">{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
        <DialogFooter>
          <DialogClose asChild>
            <Button variant="outline">Close</Button>
          </DialogClose>
          <DialogClose asChild>
            <Button>Done</Button>
          </DialogClose>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/** Shown while the storage is being migrated; it cannot be dismissed. */
export function MigrationDialog({ state }: { state: MigrationState }) {
  return (
    <Dialog open={state.isMigrating}>
      <DialogContent
        showCloseButton={false}
        onEscapeKeyDown={(event) => event.preventDefault()}
        onPointerDownOutside={(event) => event.preventDefault()}
        onInteractOutside={(event) => event.preventDefault()}
      >
        <DialogHeader>
          <DialogTitle>正在更新项目</DialogTitle>
          <DialogDescription>{migrationDescription(state)}</DialogDescription>
        </DialogHeader>
        <div className="flex justify-center py-2">
          <Loader2 className="size-6 animate-spin text-muted-foreground" aria-hidden />
        </div>
      </DialogContent>
    </Dialog>
  );
}
