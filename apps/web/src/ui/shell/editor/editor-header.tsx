// The editor header: the project menu behind the logo, the editable project name, and on the
// right the skills link, feedback, the export button and the theme toggle.
'use client';

import { Keyboard, LogOut } from 'lucide-react';
import Link from 'next/link';
import type { ReactNode } from 'react';
import { Button } from '@/ui/kit/button';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '@/ui/kit/dropdown-menu';
import { ThemeToggle } from '@/ui/kit/theme-toggle';
import { FeedbackPopover } from '@/ui/panels/feedback/feedback-popover';
import { useShortcutsDialog } from '@/ui/keybindings/shortcuts-dialog-state';
import { DEFAULT_LOGO_URL } from '@/editor/site/brand';
import { useExitProject } from './editor-provider';
import { EditableProjectName } from './editable-project-name';

/** `exportSlot`: the export button, handed in by the page. */
export function EditorHeader({ exportSlot }: { exportSlot?: ReactNode }) {
  const { exit, isExiting } = useExitProject();
  const openShortcuts = useShortcutsDialog((state) => state.setOpen);
  return (
    <header className="flex h-12 shrink-0 items-center gap-2 border-b bg-background px-3" data-editor-header>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="ghost" size="icon" className="size-8 p-1" aria-label="项目菜单">
            <img src={DEFAULT_LOGO_URL} alt="" className="size-6 rounded" />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start">
          <DropdownMenuItem icon={<LogOut className="size-4" />} disabled={isExiting} onSelect={() => void exit()}>
            退出项目
          </DropdownMenuItem>
          <DropdownMenuItem icon={<Keyboard className="size-4" />} onSelect={() => openShortcuts(true)}>
            快捷键
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      <EditableProjectName />
      <div className="ml-auto flex items-center gap-2">
        <Button variant="outline" size="sm" asChild>
          <Link href="/skills">Skill</Link>
        </Button>
        <FeedbackPopover />
        {exportSlot}
        <ThemeToggle />
      </div>
    </header>
  );
}
