/**
 * What wraps every page, in order: the theme (a class on the document element, stored under
 * "theme", following the system by default), tooltips, the toast area, the agent runtime and the
 * analytics script (only when configured).
 */
'use client';

import Script from 'next/script';
import { ThemeProvider } from 'next-themes';
import type { ReactNode } from 'react';
import { ZentuAgentRuntimeProvider } from '@/ui/panels/ai-editing/automation/runtime-provider';
import { Toaster } from '@/ui/kit/toaster';
import { TooltipProvider } from '@/ui/kit/tooltip';
import { ANALYTICS_CLIENT_ID, ANALYTICS_SCRIPT_URL } from '@/editor/site/brand';

function Analytics() {
  // Off unless both settings are given: the shipped build loads nothing from outside.
  if (!ANALYTICS_SCRIPT_URL || !ANALYTICS_CLIENT_ID) return null;
  return (
    <Script
      src={ANALYTICS_SCRIPT_URL}
      strategy="afterInteractive"
      async
      data-client-id={ANALYTICS_CLIENT_ID}
      data-disabled="false"
      data-track-attributes="false"
      data-track-errors="true"
      data-track-outgoing-links="false"
      data-track-web-vitals="false"
      data-track-sessions="false"
    />
  );
}

export function Providers({ children }: { children: ReactNode }) {
  return (
    <ThemeProvider attribute="class" storageKey="theme" defaultTheme="system" enableSystem disableTransitionOnChange>
      <TooltipProvider>
        <Toaster />
        <ZentuAgentRuntimeProvider />
        <Analytics />
        {children}
      </TooltipProvider>
    </ThemeProvider>
  );
}
