/** One icon button that switches between the dark and the light theme. */
'use client';

import { Moon, Sun } from 'lucide-react';
import { useTheme } from 'next-themes';
import { Button } from './button';
import { cn } from '@/base/utils/text';

/** From "dark" the toggle chooses "light"; from any other choice, "system" included, it chooses "dark". */
export function nextThemeChoice(theme: string | undefined): 'light' | 'dark' {
  return theme === 'dark' ? 'light' : 'dark';
}

export function ThemeToggle({ className }: { className?: string }) {
  const { theme, setTheme } = useTheme();
  const label = theme === 'dark' ? '浅色模式' : '深色模式';
  return (
    <Button variant="ghost" size="icon" className={cn('size-8', className)} onClick={() => setTheme(nextThemeChoice(theme))} data-testid="theme-toggle">
      <Sun className="size-4 dark:hidden" />
      <Moon className="hidden size-4 dark:block" />
      <span className="sr-only">{label}</span>
    </Button>
  );
}
