// Requests to the cloud's sound search route: the top list, a search's first page and further pages.
import { CLOUD_ROUTES, fetchCloudText } from '@/editor/services/cloud/app-api';
import type { SoundEffect, SoundSearchAnswer } from './types';

export interface SoundSearchRequest {
  query?: string;
  page: number;
  commercialOnly: boolean;
  pageSize?: number;
  sort?: string;
}

/** The route with its parameters; the commercial-only filter goes with every request. */
export function soundSearchPath({ query, page, commercialOnly, pageSize, sort }: SoundSearchRequest): string {
  const params = new URLSearchParams();
  if (query !== undefined && query.trim() !== '') params.set('q', query);
  params.set('type', 'effects');
  params.set('page', String(page));
  params.set('commercial_only', commercialOnly ? 'true' : 'false');
  if (pageSize !== undefined) params.set('page_size', String(pageSize));
  if (sort !== undefined) params.set('sort', sort);
  return `${CLOUD_ROUTES.soundsSearch}?${params.toString()}`;
}

export class SoundSearchStatusError extends Error {
  constructor(
    readonly prefix: string,
    readonly status: number,
  ) {
    super(`${prefix}${status}`);
    this.name = 'SoundSearchStatusError';
  }
}

export type SoundFetch = (path: string, init?: { signal?: AbortSignal }) => Promise<{ ok: boolean; status: number; text: string }>;

export const cloudSoundFetch: SoundFetch = async (path, init) => {
  const { response, text } = await fetchCloudText(path, { method: 'GET', signal: init?.signal });
  return { ok: response.ok, status: response.status, text };
};

/** One page of results; a non-success status throws `prefix + status`. */
export async function fetchSoundPage(
  fetcher: SoundFetch,
  request: SoundSearchRequest,
  statusPrefix: string,
  signal?: AbortSignal,
): Promise<{ results: SoundEffect[]; hasNextPage: boolean; count: number }> {
  const reply = await fetcher(soundSearchPath(request), { signal });
  if (!reply.ok) throw new SoundSearchStatusError(statusPrefix, reply.status);
  const body = JSON.parse(reply.text) as Partial<SoundSearchAnswer>;
  return {
    results: Array.isArray(body.results) ? body.results : [],
    hasNextPage: Boolean(body.next),
    count: typeof body.count === 'number' ? body.count : 0,
  };
}

export function failureText(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  return fallback;
}
