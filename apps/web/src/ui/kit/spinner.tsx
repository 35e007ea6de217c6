/** A turning ring that stands for work in progress. */
import { Loader2 } from 'lucide-react';
import { cn } from '@/base/utils/text';

export function Spinner({ className, label = '加载中' }: { className?: string; label?: string }) {
  return <Loader2 role="status" aria-label={label} className={cn('size-4 animate-spin', className)} />;
}
