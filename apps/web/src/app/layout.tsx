import type { ReactNode } from 'react';
import { Providers } from '@/components/providers';
import { rootMetadata } from '@/site/metadata';
import './globals.css';

export const metadata = rootMetadata;

export default function RootLayout({ children }: { children: ReactNode }) {
  return (
    <html lang="en" translate="no" className="notranslate" suppressHydrationWarning>
      <body className="font-sans antialiased">
        <Providers>{children}</Providers>
      </body>
    </html>
  );
}
