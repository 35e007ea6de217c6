/** The site footer: logo and name, the tagline and the product links. */
import Link from 'next/link';
import { DEFAULT_LOGO_URL, SITE_INFO } from '@/editor/site/brand';

const PRODUCT_LINKS = [
  { label: '项目', href: '/projects' },
  { label: 'AI剪辑', href: '/ai-editing' },
  { label: 'Skill', href: '/skills' },
  { label: '隐私政策', href: '/privacy' },
  { label: '使用条款', href: '/terms' },
];

export function Footer() {
  return (
    <footer className="border-t">
      <div className="mx-auto flex max-w-6xl flex-col justify-between gap-8 px-4 py-10 sm:flex-row">
        <div className="flex flex-col gap-3">
          <Link href="/" className="flex items-center gap-2">
            {/* eslint-disable-next-line @next/next/no-img-element */}
            <img src={DEFAULT_LOGO_URL} alt="" width={24} height={24} className="size-6 rounded object-cover" />
            <span className="font-semibold">{SITE_INFO.title}</span>
          </Link>
          <p className="text-sm text-muted-foreground">{SITE_INFO.description}</p>
        </div>
        <div className="flex flex-col gap-2">
          <h3 className="text-sm font-semibold">产品</h3>
          {PRODUCT_LINKS.map((link) => (
            <Link key={link.href} href={link.href} className="text-sm text-muted-foreground hover:text-foreground">
              {link.label}
            </Link>
          ))}
        </div>
      </div>
    </footer>
  );
}
