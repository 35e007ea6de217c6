// Reading an upload reply: the file's address, its storage path and its attachment id, and the
// store file service origin that completes relative addresses.
import type { MorviUploadResult } from './schemas';

/** No store answers on this machine; the address only has to be well formed. */
export const DEFAULT_MORVI_STORE_ORIGIN = 'https://store.zentu.invalid';

/** The store file service origin: the page environment's setting, else the default. */
export function getMorviStoreOrigin(): string {
  const env = typeof window !== 'undefined' ? (window as unknown as { __ZENTU_PAGE_ENV__?: Record<string, unknown> }).__ZENTU_PAGE_ENV__ : undefined;
  const fromPage = env && typeof env.NEXT_PUBLIC_MORVI_STORE_ORIGIN === 'string' ? env.NEXT_PUBLIC_MORVI_STORE_ORIGIN : '';
  const fromBuild = typeof process !== 'undefined' ? process.env.NEXT_PUBLIC_MORVI_STORE_ORIGIN ?? '' : '';
  const origin = (fromPage || fromBuild).trim().replace(/\/$/, '');
  return origin || DEFAULT_MORVI_STORE_ORIGIN;
}

export function getMorviUploadUrl(upload: MorviUploadResult, storeOrigin = getMorviStoreOrigin()): string | undefined {
  const value = [upload.full_url, upload.url, upload.preview_url].find((v) => v !== undefined && v !== null);
  if (typeof value !== 'string' || value === '') return undefined;
  if (/^https?:\/\//i.test(value)) return value;
  if (value.startsWith('//')) return `https:${value}`;
  return `${storeOrigin}/${value.replace(/^\//, '')}`;
}

export function getMorviUploadPath(upload: MorviUploadResult): string | undefined {
  const value = [upload.path, upload.uri, upload.url].find((v) => v !== undefined && v !== null);
  return typeof value === 'string' ? value : undefined;
}

export function getMorviAttachmentId(upload: MorviUploadResult): number | undefined {
  const value = [upload.att_id, upload.id].find((v) => v !== undefined && v !== null);
  return typeof value === 'number' ? value : undefined;
}

/** The store's username sign-in page for a site. */
export function getMorviStoreLoginUrl(siteId: number | string, storeOrigin = getMorviStoreOrigin()): string {
  return `${storeOrigin}/wap/${encodeURIComponent(String(siteId))}/app/pages/auth/login?type=username`;
}
