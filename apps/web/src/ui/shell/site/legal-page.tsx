/** The layout of the privacy and terms pages: heading, introduction, sections and the last-updated line. */
import type { ReactNode } from 'react';
import { SitePage } from './site-page';

export interface LegalSection {
  title: string;
  text?: string;
  list?: readonly string[];
}

export function LegalPage({ title, intro, sections, updated }: { title: string; intro: string; sections: readonly LegalSection[]; updated: ReactNode }) {
  return (
    <SitePage>
      <article className="mx-auto flex max-w-3xl flex-col gap-8 px-4 py-16">
        <header className="flex flex-col gap-3">
          <h1 className="text-4xl font-bold tracking-tight">{title}</h1>
          <p className="text-muted-foreground">{intro}</p>
        </header>
        {sections.map((section) => (
          <section key={section.title} className="flex flex-col gap-2">
            <h2 className="text-xl font-semibold">{section.title}</h2>
            {section.text && <p className="leading-7 text-muted-foreground">{section.text}</p>}
            {section.list && (
              <ul className="list-disc space-y-1 pl-5 text-muted-foreground">
                {section.list.map((line) => (
                  <li key={line}>{line}</li>
                ))}
              </ul>
            )}
          </section>
        ))}
        <p className="text-sm text-muted-foreground">{updated}</p>
      </article>
    </SitePage>
  );
}
