/** Tabs on Radix: `default` rounded pills or an `underline` row. */
'use client';

import * as TabsPrimitive from '@radix-ui/react-tabs';
import { createContext, useContext, type ComponentProps } from 'react';
import { cn } from '@/base/utils/text';

type TabsVariant = 'default' | 'underline';
const VariantContext = createContext<TabsVariant>('default');

export function Tabs({ variant = 'default', className, ...props }: ComponentProps<typeof TabsPrimitive.Root> & { variant?: TabsVariant }) {
  return (
    <VariantContext.Provider value={variant}>
      <TabsPrimitive.Root className={cn('flex flex-col gap-2', className)} {...props} />
    </VariantContext.Provider>
  );
}

export function TabsList({ className, ...props }: ComponentProps<typeof TabsPrimitive.List>) {
  const variant = useContext(VariantContext);
  return (
    <TabsPrimitive.List
      className={cn(
        'inline-flex items-center',
        variant === 'underline' ? 'gap-4 border-b' : 'h-9 gap-1 rounded-full bg-accent p-1',
        className,
      )}
      {...props}
    />
  );
}

export function TabsTrigger({ className, ...props }: ComponentProps<typeof TabsPrimitive.Trigger>) {
  const variant = useContext(VariantContext);
  return (
    <TabsPrimitive.Trigger
      className={cn(
        'inline-flex items-center justify-center gap-1.5 text-sm font-medium whitespace-nowrap outline-none focus-visible:ring-2 focus-visible:ring-ring/50 disabled:opacity-50',
        variant === 'underline'
          ? '-mb-px border-b-2 border-transparent pb-2 text-muted-foreground data-[state=active]:border-foreground data-[state=active]:text-foreground'
          : 'h-full rounded-full px-3 text-muted-foreground data-[state=active]:bg-background data-[state=active]:text-foreground data-[state=active]:shadow-sm',
        className,
      )}
      {...props}
    />
  );
}

export function TabsContent({ className, ...props }: ComponentProps<typeof TabsPrimitive.Content>) {
  return <TabsPrimitive.Content className={cn('outline-none', className)} {...props} />;
}
