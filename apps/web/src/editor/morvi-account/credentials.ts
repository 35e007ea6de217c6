// The page's in-memory cloud credentials and the three account headers built from them. They are
// never written to storage: a reload forgets them.

export interface MorviLocalAuth {
  token: string;
  memberToken?: string;
  siteId?: string | number;
}

/** Sent as the site header when the credentials carry no site id. */
export const DEFAULT_MORVI_SITE_ID = 100002;

let localAuth: MorviLocalAuth = { token: '' };

export function setMorviLocalAuth(auth: MorviLocalAuth | null | undefined): void {
  localAuth = auth ? { token: auth.token ?? '', memberToken: auth.memberToken, siteId: auth.siteId } : { token: '' };
}

export function getMorviLocalAuth(): Readonly<MorviLocalAuth> {
  return localAuth;
}

/** None while the token is empty; else the token, the member token (or the token) and the site id. */
export function getMorviLocalAuthHeaders(): Record<string, string> {
  if (!localAuth.token) return {};
  const siteId = localAuth.siteId;
  return {
    'x-morvi-zentu-token': localAuth.token,
    'x-morvi-member-token': localAuth.memberToken || localAuth.token,
    'x-morvi-site-id': siteId === undefined || siteId === null || siteId === '' ? String(DEFAULT_MORVI_SITE_ID) : String(siteId),
  };
}
