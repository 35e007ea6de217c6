/** Popovers on Radix; open popovers pause editor shortcuts. */
'use client';

import * as PopoverPrimitive from '@radix-ui/react-popover';
import type { ComponentProps } from 'react';
import { useOverlayOpenChange } from '@/base/hooks/use-overlay-open-change';
import { cn } from '@/base/utils/text';

export function Popover({ open, onOpenChange, ...props }: ComponentProps<typeof PopoverPrimitive.Root>) {
  const handle = useOverlayOpenChange(open, onOpenChange);
  return <PopoverPrimitive.Root open={open} onOpenChange={handle} {...props} />;
}

export const PopoverTrigger = PopoverPrimitive.Trigger;
export const PopoverAnchor = PopoverPrimitive.Anchor;

export function PopoverContent({ className, align = 'center', sideOffset = 4, ...props }: ComponentProps<typeof PopoverPrimitive.Content>) {
  return (
    <PopoverPrimitive.Portal>
      <PopoverPrimitive.Content
        align={align}
        sideOffset={sideOffset}
        className={cn('z-[260] w-72 rounded-md border bg-popover p-4 text-popover-foreground shadow-md outline-none', className)}
        {...props}
      />
    </PopoverPrimitive.Portal>
  );
}
