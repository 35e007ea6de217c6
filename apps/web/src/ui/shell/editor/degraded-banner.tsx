// The thin bar shown while the compositor cannot start; closed, it stays hidden for the page's life.
'use client';

import { X } from 'lucide-react';
import { useState } from 'react';
import { useCompositorStatus } from './compositor-status';

export function DegradedBanner() {
  const status = useCompositorStatus();
  const [dismissed, setDismissed] = useState(false);
  if (status !== 'unavailable' || dismissed) return null;
  return (
    <div className="relative flex h-8 shrink-0 items-center justify-center gap-2 bg-caution px-3 text-xs text-caution-foreground" role="status" data-degraded-banner>
      <span>为获得最佳体验，请使用 Chrome 浏览器打开墨维AI剪辑。</span>
      <button type="button" aria-label="关闭" className="absolute right-2 rounded p-1 hover:bg-black/10" onClick={() => setDismissed(true)}>
        <X className="size-3.5" />
      </button>
    </div>
  );
}
