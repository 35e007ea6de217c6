'use client';

import { useEffect, useState, type ReactNode } from 'react';
import { isVistrelModuleLoaded, loadVistrelModule } from '@/base/wasm/vistrel-module';

/** What a page shows while the code it needs first is still loading. */
export function ModuleLoading() {
  return (
    <div className="p-8 text-neutral-400" data-module-state="loading">
      正在加载…
    </div>
  );
}

/** Renders its children once the compiled time module is loaded (once per page). */
export function VistrelModuleGate({ children }: { children: ReactNode }) {
  const [state, setState] = useState<'loading' | 'ready' | { error: string }>(() =>
    isVistrelModuleLoaded() ? 'ready' : 'loading',
  );
  useEffect(() => {
    if (state !== 'loading') return;
    let cancelled = false;
    loadVistrelModule().then(
      () => !cancelled && setState('ready'),
      (error: unknown) => {
        console.error('Failed to load the time module:', error);
        if (!cancelled) setState({ error: error instanceof Error ? error.message : String(error) });
      },
    );
    return () => {
      cancelled = true;
    };
  }, [state]);
  if (state === 'ready') return <>{children}</>;
  if (state === 'loading') return <ModuleLoading />;
  return (
    <div className="p-8 text-red-400" data-module-state="error">
      加载失败：{state.error}
    </div>
  );
}
