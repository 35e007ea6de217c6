import Link from 'next/link';

export default function LandingPage() {
  return (
    <main className="flex min-h-full flex-col items-center justify-center gap-4 p-8">
      <h1 className="text-3xl font-semibold">墨维AI剪辑</h1>
      <Link className="rounded bg-neutral-100 px-4 py-2 text-neutral-900" href="/projects/">
        进入项目
      </Link>
    </main>
  );
}
