/** Tooltips on Radix; the `sidebar` variant has its own background (white, or #413F3E in dark). */
'use client';

import * as TooltipPrimitive from '@radix-ui/react-tooltip';
import type { ComponentProps } from 'react';
import { cn } from '@/base/utils/text';

export const TooltipProvider = TooltipPrimitive.Provider;
export const Tooltip = TooltipPrimitive.Root;
export const TooltipTrigger = TooltipPrimitive.Trigger;

export function TooltipContent({
  className,
  sideOffset = 4,
  variant = 'default',
  ...props
}: ComponentProps<typeof TooltipPrimitive.Content> & { variant?: 'default' | 'sidebar' }) {
  return (
    <TooltipPrimitive.Portal>
      <TooltipPrimitive.Content
        sideOffset={sideOffset}
        className={cn(
          'z-[270] rounded-md px-3 py-1.5 text-xs shadow-md',
          variant === 'sidebar' ? 'bg-tooltip-sidebar text-foreground border' : 'bg-foreground text-background',
          className,
        )}
        {...props}
      />
    </TooltipPrimitive.Portal>
  );
}
