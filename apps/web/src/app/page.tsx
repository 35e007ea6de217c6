import { Hero } from '@/components/site/hero';
import { SitePage } from '@/components/site/site-page';
import { landingMetadata } from '@/site/metadata';

export const metadata = landingMetadata;

export default function LandingPage() {
  return (
    <SitePage>
      <Hero />
    </SitePage>
  );
}
