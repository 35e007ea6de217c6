'use client';

import { useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import { isVistrelModuleLoaded, loadVistrelModule } from '@/base/wasm/vistrel-module';

/** What a page shows while the code it needs first is still loading. */
export function ModuleLoading() {
  return (
    <div className="p-8 text-muted-foreground" data-module-state="loading">
      正在加载…
    </div>
  );
}

/** Starts loading the module (once per page) and calls `onLoaded` when it has, unless unsubscribed. */
function subscribeToModule(onLoaded: () => void): () => void {
  let live = true;
  loadVistrelModule().then(
    () => live && onLoaded(),
    () => undefined,
  );
  return () => {
    live = false;
  };
}

/** The exported page was made without the module: hydration starts from that, whatever the page has by then. */
const notLoadedInExport = () => false;

/**
 * Renders its children once the compiled time module is loaded (once per page). Its first render
 * in a page that was loaded whole matches the exported HTML, even when the module loaded before
 * the page hydrated; the children follow at once after.
 */
export function VistrelModuleGate({ children }: { children: ReactNode }) {
  const loaded = useSyncExternalStore(subscribeToModule, isVistrelModuleLoaded, notLoadedInExport);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (loaded) return;
    let cancelled = false;
    loadVistrelModule().catch((failure: unknown) => {
      console.error('Failed to load the time module:', failure);
      if (!cancelled) setError(failure instanceof Error ? failure.message : String(failure));
    });
    return () => {
      cancelled = true;
    };
  }, [loaded]);
  if (loaded) return <>{children}</>;
  if (error === null) return <ModuleLoading />;
  return (
    <div className="p-8 text-destructive" data-module-state="error">
      加载失败：{error}
    </div>
  );
}
