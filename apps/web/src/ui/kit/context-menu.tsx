/** Context menus on Radix, styled like the dropdown menus. */
'use client';

import * as Menu from '@radix-ui/react-context-menu';
import type { ComponentProps, ReactNode } from 'react';
import { useOverlayOpenChange } from '@/base/hooks/use-overlay-open-change';
import { cn } from '@/base/utils/text';
import { menuContentClass, menuItemClass } from './menu-styles';

export function ContextMenu({ onOpenChange, ...props }: ComponentProps<typeof Menu.Root>) {
  const handle = useOverlayOpenChange(undefined, onOpenChange);
  return <Menu.Root onOpenChange={handle} {...props} />;
}

export const ContextMenuTrigger = Menu.Trigger;

export function ContextMenuContent({ className, ...props }: ComponentProps<typeof Menu.Content>) {
  return (
    <Menu.Portal>
      <Menu.Content className={cn(menuContentClass, className)} {...props} />
    </Menu.Portal>
  );
}

export function ContextMenuItem({
  className,
  variant = 'default',
  icon,
  children,
  ...props
}: ComponentProps<typeof Menu.Item> & { variant?: 'default' | 'destructive'; icon?: ReactNode }) {
  return (
    <Menu.Item data-variant={variant} className={cn(menuItemClass, className)} {...props}>
      {icon}
      {children}
    </Menu.Item>
  );
}

export function ContextMenuSeparator({ className, ...props }: ComponentProps<typeof Menu.Separator>) {
  return <Menu.Separator className={cn('-mx-1 my-1 h-px bg-border', className)} {...props} />;
}
