/** The site's brand constants and its settings (web origin, analytics, sharing handle). */

/** The build-time page settings; the bundler writes their values in place of the expressions. */
function setting(value: string | undefined): string {
  return (value ?? '').trim();
}

/**
 * The maker's web origin, used for the canonical link and the sharing metadata. Nothing is fetched
 * from it; unset, a reserved address keeps the links well formed.
 */
export const SITE_URL = setting(process.env.NEXT_PUBLIC_ZENTU_SITE_URL).replace(/\/$/, '') || 'https://www.zentu.invalid';

/** The analytics script address and client id. Both unset by default: then no script is loaded. */
export const ANALYTICS_SCRIPT_URL = setting(process.env.NEXT_PUBLIC_ZENTU_ANALYTICS_SCRIPT_URL);
export const ANALYTICS_CLIENT_ID = setting(process.env.NEXT_PUBLIC_ZENTU_ANALYTICS_CLIENT_ID);

/** The creator handle of the short-message sharing card; left out when unset. */
export const TWITTER_CREATOR = setting(process.env.NEXT_PUBLIC_ZENTU_TWITTER_CREATOR);

export const DEFAULT_LOGO_URL = '/brand/qirpzentu.jpg';

export const SITE_INFO = {
  title: '墨维AI剪辑',
  description: '面向中文内容创作的智能视频剪辑工具。',
  url: SITE_URL,
  openGraphImage: '/brand/qirpzentu.jpg',
  twitterImage: '/brand/qirpzentu.jpg',
  favicon: '/favicon.ico',
} as const;

/** A sub-page's title: its own name, " - " and the product name. */
export function subPageTitle(name: string): string {
  return `${name} - ${SITE_INFO.title}`;
}
