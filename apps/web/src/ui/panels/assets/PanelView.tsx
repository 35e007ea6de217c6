// The frame of an assets view: an optional header row and a scrolling body without scrollbar.
import type { ReactNode } from 'react';

export function PanelView({ title, actions, children }: { title?: string; actions?: ReactNode; children: ReactNode }) {
  return (
    <div className="flex size-full min-w-0 flex-col">
      {(title || actions) && (
        <div className="flex h-10 shrink-0 items-center justify-between px-3">
          <span className="text-sm font-medium">{title}</span>
          {actions}
        </div>
      )}
      <div className="min-h-0 flex-1 overflow-y-auto [scrollbar-width:none]">{children}</div>
    </div>
  );
}
