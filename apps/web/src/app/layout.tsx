import type { Metadata } from 'next';
import type { ReactNode } from 'react';
import { ZentuAgentRuntimeProvider } from '@/ai-editing/automation/runtime-provider';
import './globals.css';

export const metadata: Metadata = {
  title: '墨维AI剪辑',
  description: '面向中文内容创作的智能视频剪辑工具。',
};

export default function RootLayout({ children }: { children: ReactNode }) {
  return (
    <html lang="en" translate="no" suppressHydrationWarning>
      <body className="bg-neutral-950 font-sans text-neutral-100 antialiased">
        <ZentuAgentRuntimeProvider />
        {children}
      </body>
    </html>
  );
}
