/** The landing page's hero: the background picture, the product name, the framed phrase and the start button. */
import Link from 'next/link';
import { Button } from '@/ui/kit/button';
import { Handlebars } from './handlebars';

export function Hero() {
  return (
    <section className="relative flex min-h-[calc(100vh-3.5rem)] flex-col items-center justify-center overflow-hidden px-4 py-24 text-center">
      {/* The light theme's picture is the dark one with inverted colours, inverted at build time. */}
      {/* eslint-disable-next-line @next/next/no-img-element */}
      <img
        src="/landing-page-dark.png"
        alt="墨维AI剪辑主页背景"
        width={1269}
        height={1903.5}
        className="absolute inset-0 -z-10 hidden size-full object-cover opacity-85 dark:block"
      />
      {/* eslint-disable-next-line @next/next/no-img-element */}
      <img
        src="/landing-page-light.png"
        alt="墨维AI剪辑主页背景"
        width={1269}
        height={1903.5}
        className="absolute inset-0 -z-10 size-full object-cover opacity-85 dark:hidden"
      />
      <div aria-hidden className="absolute inset-0 -z-10 bg-[radial-gradient(ellipse_at_center,var(--background)_15%,transparent_65%)]" />
      <h1 className="text-5xl font-bold tracking-tight sm:text-7xl">墨维AI剪辑</h1>
      <div className="mt-6 text-3xl font-semibold sm:text-5xl">
        <Handlebars>智能视频编辑器</Handlebars>
      </div>
      <p className="mt-8 max-w-xl text-base text-muted-foreground sm:text-lg">
        面向中文内容创作的智能剪辑工具，帮你更快完成素材整理、字幕和成片制作。
      </p>
      <Button asChild variant="primary" size="lg" className="mt-10 h-12 px-8 text-base">
        <Link href="/projects">开始剪辑</Link>
      </Button>
    </section>
  );
}
