import type { Metadata } from 'next';
import type { ReactNode } from 'react';
import { ZentuAgentRuntimeProvider } from '@/ai-editing/automation/runtime-provider';
import './globals.css';

export const metadata: Metadata = {
  title: '墨维AI剪辑',
  description: '面向中文内容创作的智能视频剪辑工具。',
  manifest: '/manifest.json',
  icons: {
    icon: [
      { url: '/favicon.ico', sizes: 'any' },
      { url: '/icons/favicon-16x16.png', sizes: '16x16', type: 'image/png' },
      { url: '/icons/favicon-32x32.png', sizes: '32x32', type: 'image/png' },
      { url: '/icons/favicon-96x96.png', sizes: '96x96', type: 'image/png' },
    ],
    apple: [{ url: '/icons/apple-icon-180x180.png', sizes: '180x180' }],
  },
  other: { 'msapplication-config': '/browserconfig.xml' },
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
