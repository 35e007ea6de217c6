/** The frame of every site page: header, the page's content, footer. */
import type { ReactNode } from 'react';
import { Footer } from './site-footer';
import { Header } from './site-header';

export function SitePage({ children }: { children: ReactNode }) {
  return (
    <div className="flex min-h-full flex-col">
      <Header />
      <main className="flex-1">{children}</main>
      <Footer />
    </div>
  );
}
