/** Two joined button halves with a separator between them. */
import type { ReactNode } from 'react';
import { cn } from '@/base/utils/text';

export function SplitButton({ left, right, className }: { left: ReactNode; right: ReactNode; className?: string }) {
  return (
    <div className={cn('inline-flex items-stretch overflow-hidden rounded-md border [&>button]:rounded-none', className)}>
      {left}
      <span aria-hidden className="w-px self-stretch bg-border" />
      {right}
    </div>
  );
}
