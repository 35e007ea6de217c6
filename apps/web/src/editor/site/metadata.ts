/** Head metadata of the root layout and of the site's sub-pages. */
import type { Metadata } from 'next';
import { SITE_INFO, SITE_URL, TWITTER_CREATOR, subPageTitle } from './brand';

const FAVICON_SIZES = [16, 32, 96];
const APPLE_ICON_SIZES = [57, 60, 72, 76, 114, 120, 144, 152, 180];

export const rootMetadata: Metadata = {
  metadataBase: new URL(SITE_URL),
  title: SITE_INFO.title,
  description: SITE_INFO.description,
  manifest: '/manifest.json',
  robots: { index: true, follow: true },
  appleWebApp: { capable: true, title: SITE_INFO.title, statusBarStyle: 'default' },
  other: {
    'msapplication-config': '/browserconfig.xml',
    'pinterest-rich-pin': 'false',
    'mobile-web-app-capable': 'yes',
  },
  openGraph: {
    title: SITE_INFO.title,
    description: SITE_INFO.description,
    url: SITE_URL,
    siteName: SITE_INFO.title,
    locale: 'en_US',
    type: 'website',
    images: [{ url: `${SITE_URL}${SITE_INFO.openGraphImage}`, width: 1200, height: 630, alt: SITE_INFO.title }],
  },
  twitter: {
    card: 'summary_large_image',
    ...(TWITTER_CREATOR ? { creator: TWITTER_CREATOR } : {}),
    title: SITE_INFO.title,
    description: SITE_INFO.description,
    images: [SITE_INFO.twitterImage],
  },
  icons: {
    icon: [
      { url: SITE_INFO.favicon },
      ...FAVICON_SIZES.map((s) => ({ url: `/icons/favicon-${s}x${s}.png`, sizes: `${s}x${s}`, type: 'image/png' })),
    ],
    apple: APPLE_ICON_SIZES.map((s) => ({ url: `/icons/apple-icon-${s}x${s}.png`, sizes: `${s}x${s}` })),
  },
};

/** The landing page alone carries the canonical link. */
export const landingMetadata: Metadata = { alternates: { canonical: SITE_URL } };

/**
 * A site sub-page: its own title and description, and an Open Graph block of just those and type
 * "website"; the sharing card keeps the layout's title, description and image.
 */
export function subPageMetadata(name: string, description: string): Metadata {
  const title = subPageTitle(name);
  return {
    title,
    description,
    openGraph: { title, description, type: 'website' },
    twitter: rootMetadata.twitter,
  };
}
