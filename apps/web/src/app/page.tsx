import { Hero } from '@/ui/shell/site/hero';
import { SitePage } from '@/ui/shell/site/site-page';
import { landingMetadata } from '@/editor/site/metadata';

export const metadata = landingMetadata;

export default function LandingPage() {
  return (
    <SitePage>
      <Hero />
    </SitePage>
  );
}
