/** The toast area: bottom right, 20 px from the edges, rich colours, not expanded, following the theme, named 通知 when read aloud. */
'use client';

import { useTheme } from 'next-themes';
import { Toaster as Sonner } from 'sonner';

export function Toaster() {
  const { resolvedTheme } = useTheme();
  return (
    <Sonner
      position="bottom-right"
      offset={20}
      richColors
      expand={false}
      containerAriaLabel="通知"
      theme={resolvedTheme === 'dark' ? 'dark' : resolvedTheme === 'light' ? 'light' : 'system'}
    />
  );
}

export { toast } from 'sonner';
