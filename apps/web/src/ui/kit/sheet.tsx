/** A side panel on the dialog primitive, sliding from one edge. */
'use client';

import * as DialogPrimitive from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import type { ComponentProps } from 'react';
import { useOverlayOpenChange } from '@/base/hooks/use-overlay-open-change';
import { cn } from '@/base/utils/text';

export function Sheet({ open, onOpenChange, ...props }: ComponentProps<typeof DialogPrimitive.Root>) {
  const handle = useOverlayOpenChange(open, onOpenChange);
  return <DialogPrimitive.Root open={open} onOpenChange={handle} {...props} />;
}

export const SheetTrigger = DialogPrimitive.Trigger;
export const SheetClose = DialogPrimitive.Close;
export const SheetTitle = DialogPrimitive.Title;
export const SheetDescription = DialogPrimitive.Description;

const SIDES = {
  right: 'inset-y-0 right-0 h-full w-3/4 border-l sm:max-w-sm',
  left: 'inset-y-0 left-0 h-full w-3/4 border-r sm:max-w-sm',
  top: 'inset-x-0 top-0 border-b',
  bottom: 'inset-x-0 bottom-0 border-t',
} as const;

export function SheetContent({
  side = 'right',
  className,
  children,
  ...props
}: ComponentProps<typeof DialogPrimitive.Content> & { side?: keyof typeof SIDES }) {
  return (
    <DialogPrimitive.Portal>
      <DialogPrimitive.Overlay className="fixed inset-0 z-[250] bg-black/10 backdrop-blur-sm" />
      <DialogPrimitive.Content
        className={cn('fixed z-[250] flex flex-col gap-4 bg-background p-6 shadow-lg', SIDES[side], className)}
        {...props}
      >
        {children}
        <DialogPrimitive.Close className="absolute top-4 right-4 rounded-sm opacity-70 hover:opacity-100">
          <X className="size-4" />
          <span className="sr-only">Close</span>
        </DialogPrimitive.Close>
      </DialogPrimitive.Content>
    </DialogPrimitive.Portal>
  );
}
