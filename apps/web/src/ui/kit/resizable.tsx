/** Resizable panel groups (react-resizable-panels) with an optional grip on the handle. */
'use client';

import { GripVertical } from 'lucide-react';
import type { ComponentProps } from 'react';
import { Group, Panel, Separator } from 'react-resizable-panels';
import { cn } from '@/base/utils/text';

export const ResizablePanelGroup = Group;
export const ResizablePanel = Panel;

export function ResizableHandle({ withHandle, className, ...props }: ComponentProps<typeof Separator> & { withHandle?: boolean }) {
  return (
    <Separator className={cn('relative flex w-px items-center justify-center bg-border outline-none', className)} {...props}>
      {withHandle && (
        <div className="z-10 flex h-4 w-3 items-center justify-center rounded-sm border bg-border">
          <GripVertical className="size-2.5" />
        </div>
      )}
    </Separator>
  );
}
