// The narrow-screen gate: below 1024 pixels the editor asks once to be used on a desktop.
'use client';

import { useEffect, useState, type ReactNode } from 'react';
import { Button } from '@/ui/kit/button';

export const MOBILE_ACK_KEY = 'mobile-acknowledged';
export const NARROW_WIDTH_PX = 1024;

/** The gate shows only when the window is narrow and the gate was never passed. */
export function shouldShowMobileGate(innerWidth: number, acknowledged: string | null): boolean {
  return innerWidth < NARROW_WIDTH_PX && acknowledged !== 'true';
}

function readAcknowledged(): string | null {
  try {
    return localStorage.getItem(MOBILE_ACK_KEY);
  } catch {
    return null;
  }
}

export function MobileGate({ children }: { children: ReactNode }) {
  const [gate, setGate] = useState<'checking' | 'gate' | 'pass'>('checking');
  useEffect(() => {
    setGate(shouldShowMobileGate(window.innerWidth, readAcknowledged()) ? 'gate' : 'pass');
  }, []);
  if (gate === 'checking') return null;
  if (gate === 'pass') return <>{children}</>;
  return (
    <main className="flex min-h-screen flex-col bg-background p-6 text-foreground" data-page="mobile-gate">
      <Button variant="text" className="self-start" onClick={() => window.history.back()}>
        Go back
      </Button>
      <div className="flex flex-1 flex-col items-center justify-center gap-4 text-center">
        <h1 className="text-2xl font-semibold">请在桌面端使用</h1>
        <p className="max-w-md text-muted-foreground">墨维AI剪辑的时间线、预览和素材管理更适合桌面端操作。建议使用电脑打开，获得完整剪辑体验。</p>
        <Button
          onClick={() => {
            try {
              localStorage.setItem(MOBILE_ACK_KEY, 'true');
            } catch {
              // storage unavailable: pass this time only
            }
            setGate('pass');
          }}
        >
          继续查看
        </Button>
      </div>
    </main>
  );
}
