/**
 * Sections of a panel: a block with optional borders, optionally collapsible. With a `sectionKey`
 * the open state is remembered in memory for the page's lifetime and restored on the next mount.
 */
'use client';

import { ChevronDown } from 'lucide-react';
import { createContext, useContext, useState, type HTMLAttributes, type ReactNode } from 'react';
import { cn } from '@/base/utils/text';

const rememberedOpen = new Map<string, boolean>();

/** Forgets every remembered section state (a reload does the same). */
export function resetSectionMemory(): void {
  rememberedOpen.clear();
}

interface SectionState {
  collapsible: boolean;
  open: boolean;
  toggle: () => void;
}
const SectionContext = createContext<SectionState>({ collapsible: false, open: true, toggle: () => {} });

export function Section({
  sectionKey,
  collapsible = false,
  defaultOpen = true,
  borderTop = false,
  borderBottom = true,
  className,
  children,
}: {
  sectionKey?: string;
  collapsible?: boolean;
  defaultOpen?: boolean;
  borderTop?: boolean;
  borderBottom?: boolean;
  className?: string;
  children: ReactNode;
}) {
  const [open, setOpen] = useState(() => (sectionKey ? rememberedOpen.get(sectionKey) : undefined) ?? defaultOpen);
  const toggle = () =>
    setOpen((value) => {
      const next = !value;
      if (sectionKey) rememberedOpen.set(sectionKey, next);
      return next;
    });
  return (
    <SectionContext.Provider value={{ collapsible, open, toggle }}>
      <section className={cn('flex flex-col', borderTop && 'border-t', borderBottom && 'border-b', className)} data-open={open}>
        {children}
      </section>
    </SectionContext.Provider>
  );
}

export function SectionHeader({ className, children }: { className?: string; children: ReactNode }) {
  const { collapsible, open, toggle } = useContext(SectionContext);
  return (
    <div
      className={cn('flex h-10 items-center justify-between px-3', collapsible && 'cursor-pointer select-none', className)}
      onClick={collapsible ? toggle : undefined}
    >
      <div className="flex min-w-0 items-center gap-2">{children}</div>
      {collapsible && (
        <button
          type="button"
          aria-label={open ? 'Collapse section' : 'Expand section'}
          aria-expanded={open}
          className="rounded p-0.5 text-muted-foreground hover:text-foreground"
          onClick={(event) => {
            event.stopPropagation();
            toggle();
          }}
        >
          <ChevronDown className={cn('size-4 transition-transform duration-100', !open && '-rotate-90')} />
        </button>
      )}
    </div>
  );
}

export function SectionTitle({ className, ...props }: HTMLAttributes<HTMLHeadingElement>) {
  return <h4 className={cn('truncate text-sm font-medium', className)} {...props} />;
}

export function SectionContent({ className, children }: { className?: string; children: ReactNode }) {
  const { open } = useContext(SectionContext);
  return (
    <div
      className="grid transition-[grid-template-rows] duration-100 ease-out"
      style={{ gridTemplateRows: open ? '1fr' : '0fr' }}
      aria-hidden={!open}
      inert={!open}
    >
      <div className="overflow-hidden">
        <div className={cn('px-3 pb-3', className)}>{children}</div>
      </div>
    </div>
  );
}

export function SectionFields({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn('flex flex-col gap-3', className)} {...props} />;
}

export function SectionField({ label, before, className, children }: { label: ReactNode; before?: ReactNode; className?: string; children: ReactNode }) {
  return (
    <div className={cn('flex flex-col gap-1.5', className)}>
      <div className="flex items-center gap-1.5 text-xs text-muted-foreground">
        {before}
        <span>{label}</span>
      </div>
      {children}
    </div>
  );
}
