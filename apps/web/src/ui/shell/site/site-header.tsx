/** The site header of the landing and site pages: logo, five links, account, projects button, theme toggle and a small-screen menu. */
'use client';

import { ArrowRight, Menu } from 'lucide-react';
import Link from 'next/link';
import { useState } from 'react';
import { Button } from '@/ui/kit/button';
import { ThemeToggle } from '@/ui/kit/theme-toggle';
import { t } from '@/base/i18n/zh';
import { useSiteAccount } from '@/ui/panels/site/account';
import { DEFAULT_LOGO_URL, SITE_INFO } from '@/editor/site/brand';

export const SITE_LINKS = [
  { label: t.projects, href: '/projects' },
  { label: 'AI剪辑', href: '/ai-editing' },
  { label: 'Skill', href: '/skills' },
  { label: t.privacy, href: '/privacy' },
  { label: t.terms, href: '/terms' },
] as const;

function Logo() {
  return (
    <Link href="/" className="flex items-center gap-2">
      {/* eslint-disable-next-line @next/next/no-img-element */}
      <img src={DEFAULT_LOGO_URL} alt="" width={32} height={32} className="size-8 rounded-md object-cover" />
      <span className="hidden font-semibold sm:inline">{SITE_INFO.title}</span>
    </Link>
  );
}

export function Header() {
  const [menuOpen, setMenuOpen] = useState(false);
  const { AccountButton } = useSiteAccount();
  return (
    <header className="sticky top-0 z-40 border-b bg-background">
      <div className="mx-auto flex h-14 max-w-6xl items-center justify-between gap-4 px-4">
        <div className="flex items-center gap-6">
          <Logo />
          <nav className="hidden items-center gap-5 text-sm text-muted-foreground md:flex">
            {SITE_LINKS.map((link) => (
              <Link key={link.href} href={link.href} className="transition-colors hover:text-foreground">
                {link.label}
              </Link>
            ))}
          </nav>
        </div>
        <div className="hidden items-center gap-2 md:flex">
          {AccountButton && <AccountButton />}
          <Button asChild variant="primary" size="sm">
            <Link href="/projects">
              项目 <ArrowRight className="size-3.5" />
            </Link>
          </Button>
          <ThemeToggle />
        </div>
        <button type="button" aria-label="打开菜单" aria-expanded={menuOpen} className="md:hidden" onClick={() => setMenuOpen(true)}>
          <Menu size={30} />
        </button>
      </div>
      {menuOpen && <MobileMenu onClose={() => setMenuOpen(false)} />}
    </header>
  );
}

function MobileMenu({ onClose }: { onClose: () => void }) {
  return (
    <div className="fixed inset-0 z-50 bg-background/20 backdrop-blur-md md:hidden" data-testid="mobile-menu">
      <button
        type="button"
        aria-label="关闭菜单"
        className="absolute inset-0 size-full cursor-default bg-transparent"
        onClick={onClose}
        onKeyDown={(event) => {
          if (event.key === 'Enter' || event.key === ' ' || event.key === 'Escape') {
            event.preventDefault();
            onClose();
          }
        }}
        autoFocus
      />
      <nav className="pointer-events-none relative flex h-full flex-col items-start justify-center gap-6 px-8">
        {SITE_LINKS.map((link, index) => (
          <Link
            key={link.href}
            href={link.href}
            onClick={onClose}
            className="site-menu-link pointer-events-auto text-4xl font-semibold"
            style={{ animationDelay: `${0.1 * index}s` }}
          >
            {link.label}
          </Link>
        ))}
      </nav>
      <div className="absolute right-6 bottom-6">
        <ThemeToggle />
      </div>
    </div>
  );
}
