import localFont from 'next/font/local';
import type { ReactNode } from 'react';
import { Providers } from '@/ui/shell/providers';
import { rootMetadata } from '@/editor/site/metadata';
import './globals.css';

// Inter from its npm package, the Latin subset, bundled and preloaded: no font is fetched from outside.
const inter = localFont({
  src: '../../node_modules/@fontsource-variable/inter/files/inter-latin-wght-normal.woff2',
  weight: '100 900',
  display: 'swap',
  preload: true,
  variable: '--font-inter',
});

export const metadata = rootMetadata;

export default function RootLayout({ children }: { children: ReactNode }) {
  return (
    <html lang="en" translate="no" className={`notranslate ${inter.variable}`} suppressHydrationWarning>
      <body className="font-sans antialiased">
        <Providers>{children}</Providers>
      </body>
    </html>
  );
}
