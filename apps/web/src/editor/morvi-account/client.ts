// The cloud account client: session, password and browser sign-in, sign-out and media upload.
// Every call goes through the cloud fetch (its time limit included) and fails with an Error
// carrying a message.
import type { z } from 'zod';
import { CLOUD_ROUTES, browserAuthPollPath, fetchCloudText, getAppApiUrl, isDesktopShellRuntime } from '@/editor/services/cloud/app-api';
import { getMorviLocalAuthHeaders, setMorviLocalAuth } from './credentials';
import {
  browserAuthPollSchema,
  browserAuthStartSchema,
  loginReplySchema,
  logoutReplySchema,
  sessionReplySchema,
  uploadReplySchema,
  type MorviAccountUser,
  type MorviBrowserAuthPoll,
  type MorviBrowserAuthStart,
  type MorviSessionReply,
  type MorviUploadResult,
} from './schemas';

/** Uploads carry whole media files: they get a longer limit than the 20 s of other calls. */
export const MORVI_UPLOAD_TIMEOUT_MS = 10 * 60_000;

export const getMorviApiFetchUrl = (path: string): string => getAppApiUrl(path);

/**
 * Reads a reply: JSON (a body that is not JSON fails with the parser's error); a non-success status
 * fails with the body's `error` text or "请求失败"; otherwise the body must match the schema.
 */
export function readMorviReply<S extends z.ZodType>(status: number, ok: boolean, text: string, schema: S): z.infer<S> {
  const body: unknown = JSON.parse(text);
  if (!ok) {
    const error = body !== null && typeof body === 'object' ? (body as { error?: unknown }).error : undefined;
    throw new Error(typeof error === 'string' ? error : '请求失败');
  }
  const parsed = schema.safeParse(body);
  if (!parsed.success) throw new Error(`云端回复格式不符（${status}）：${parsed.error.issues.map((i) => `${i.path.join('.') || '(root)'} ${i.message}`).join('; ')}`);
  return parsed.data;
}

async function call<S extends z.ZodType>(path: string, init: RequestInit & { timeoutMs?: number }, schema: S): Promise<z.infer<S>> {
  const { response, text } = await fetchCloudText(path, init);
  return readMorviReply(response.status, response.ok, text, schema);
}

export function getMorviSession(): Promise<MorviSessionReply> {
  return call(CLOUD_ROUTES.accountSession, { method: 'GET', cache: 'no-store', headers: getMorviLocalAuthHeaders() }, sessionReplySchema);
}

export const getMorviCloudAuthStatus = getMorviSession;

export async function loginMorviAccount({ username, password }: { username: string; password: string }): Promise<{ user: MorviAccountUser }> {
  const headers: Record<string, string> = { 'content-type': 'application/json' };
  if (isDesktopShellRuntime()) headers['x-zentu-desktop-bridge'] = '1';
  const reply = await call(
    CLOUD_ROUTES.accountLogin,
    { method: 'POST', headers, body: JSON.stringify({ username, password }) },
    loginReplySchema,
  );
  setMorviLocalAuth({ token: reply.token ?? '', memberToken: reply.memberToken, siteId: reply.siteId ?? reply.user.site_id });
  return { user: reply.user };
}

export async function logoutMorviAccount(): Promise<{ ok?: boolean }> {
  const reply = await call(CLOUD_ROUTES.accountLogout, { method: 'POST', headers: getMorviLocalAuthHeaders() }, logoutReplySchema);
  setMorviLocalAuth(null);
  return reply;
}

export function startMorviBrowserAuth(): Promise<MorviBrowserAuthStart> {
  return call(CLOUD_ROUTES.browserAuthStart, { method: 'POST' }, browserAuthStartSchema);
}

/**
 * Polls a browser sign-in. A completed one that hands over credentials has them stored, so later
 * requests carry the account.
 */
export async function pollMorviBrowserAuth({ state }: { state: string }): Promise<MorviBrowserAuthPoll> {
  const reply = await call(browserAuthPollPath(state), { method: 'GET', cache: 'no-store' }, browserAuthPollSchema);
  if (reply.status === 'completed' && reply.token) {
    setMorviLocalAuth({ token: reply.token, memberToken: reply.memberToken, siteId: reply.siteId ?? reply.user.site_id });
  }
  return reply;
}

export function isMorviUploadableMediaFile(file: { type?: string }): boolean {
  const type = file.type ?? '';
  return type.startsWith('image/') || type.startsWith('video/');
}

export async function uploadMorviMedia({ file, projectId }: { file: File; projectId?: string }): Promise<MorviUploadResult> {
  const form = new FormData();
  form.append('file', file, file.name);
  if (projectId) form.append('project_id', projectId);
  const reply = await call(
    CLOUD_ROUTES.uploadMedia,
    { method: 'POST', headers: getMorviLocalAuthHeaders(), body: form, timeoutMs: MORVI_UPLOAD_TIMEOUT_MS },
    uploadReplySchema,
  );
  return reply.data;
}
