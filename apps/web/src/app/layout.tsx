import type { Metadata } from 'next';
import type { ReactNode } from 'react';
import './globals.css';

export const metadata: Metadata = {
  title: '墨维AI剪辑',
  description: '面向中文创作者的 AI 视频剪辑器',
};

export default function RootLayout({ children }: { children: ReactNode }) {
  return (
    <html lang="zh-CN" suppressHydrationWarning>
      <body className="bg-neutral-950 font-sans text-neutral-100 antialiased">{children}</body>
    </html>
  );
}
