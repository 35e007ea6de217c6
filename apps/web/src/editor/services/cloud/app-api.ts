// The page's door to the maker's cloud service: which origin `/api/` paths go to inside the
// desktop shell, and the routes and headers the page relies on, fixed in one place.

/** The shell's command object: `invoke(command, args)` resolves with the command's value. */
export interface ShellCore {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

export interface ShellDialog {
  open(options: Record<string, unknown>): Promise<unknown>;
}

interface ShellGlobal {
  core?: unknown;
  dialog?: unknown;
}

function shellGlobal(): ShellGlobal | null {
  if (typeof window === 'undefined') return null;
  const shell = (window as unknown as { __ZENTU_SHELL__?: unknown }).__ZENTU_SHELL__;
  return shell !== null && typeof shell === 'object' ? (shell as ShellGlobal) : null;
}

/** The shell's core object, when the page runs in the desktop shell with a callable `invoke`. */
export function getShellCore(): ShellCore | null {
  const shell = shellGlobal();
  const core = shell?.core;
  if (core === null || typeof core !== 'object') return null;
  return typeof (core as { invoke?: unknown }).invoke === 'function' ? (core as ShellCore) : null;
}

/** The shell's native dialog object, when it offers an `open` function. */
export function getShellDialog(): ShellDialog | null {
  const dialog = shellGlobal()?.dialog;
  if (dialog === null || typeof dialog !== 'object') return null;
  return typeof (dialog as { open?: unknown }).open === 'function' ? (dialog as ShellDialog) : null;
}

export function isDesktopShellRuntime(): boolean {
  const core = shellGlobal()?.core;
  return Boolean(core && typeof core === 'object' && (core as { invoke?: unknown }).invoke);
}

/**
 * The cloud origin used when the build setting is empty. No cloud answers on this machine; the
 * address only has to be well formed so that requests fail fast with the callers' own messages.
 */
export const DEFAULT_CLOUD_ORIGIN = 'https://cloud.zentu.invalid';

/**
 * The page's environment value of the cloud origin: what the desktop shell hands the page at
 * document start (`window.__ZENTU_PAGE_ENV__`, from its ZENTU_CLOUD_ORIGIN setting) wins over the
 * value the bundler wrote into the build. Unset in both: undefined.
 */
function cloudOriginSetting(): string | undefined {
  if (typeof window !== 'undefined') {
    const env = (window as unknown as { __ZENTU_PAGE_ENV__?: unknown }).__ZENTU_PAGE_ENV__;
    const value =
      env !== null && typeof env === 'object'
        ? (env as { NEXT_PUBLIC_ZENTU_DESKTOP_API_ORIGIN?: unknown }).NEXT_PUBLIC_ZENTU_DESKTOP_API_ORIGIN
        : undefined;
    if (typeof value === 'string' && value.trim() !== '') return value;
  }
  return typeof process !== 'undefined' ? process.env.NEXT_PUBLIC_ZENTU_DESKTOP_API_ORIGIN : undefined;
}

/** The cloud origin from the build setting, trimmed and without one trailing "/"; else the default. */
export function getCloudOrigin(setting: string | undefined = cloudOriginSetting()): string {
  let origin = (setting ?? '').trim();
  if (origin.endsWith('/')) origin = origin.slice(0, -1);
  return origin || DEFAULT_CLOUD_ORIGIN;
}

/** Whether a cloud origin was configured at build time (unset: the page runs its local fallbacks). */
export function isCloudOriginConfigured(setting: string | undefined = cloudOriginSetting()): boolean {
  return (setting ?? '').trim().replace(/\/$/, '') !== '';
}

/** Inside the shell an `/api/` path goes to the cloud origin; everything else is returned unchanged. */
export function getAppApiUrl(path: string): string {
  if (/^https?:\/\//i.test(path)) return path;
  if (!path.startsWith('/')) return path;
  if (isDesktopShellRuntime() && path.startsWith('/api/')) return `${getCloudOrigin()}${path}`;
  return path;
}

/** The WebSocket address for a path: the `getAppApiUrl` address with a ws/wss scheme. */
export function getAppWebSocketUrl(path: string): string {
  const base = typeof window !== 'undefined' && window.location?.href ? window.location.href : getCloudOrigin();
  const url = new URL(getAppApiUrl(path), base);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  return url.toString();
}

/** The cloud routes the page calls. */
export const CLOUD_ROUTES = Object.freeze({
  accountSession: '/api/morvi-account/session',
  accountLogin: '/api/morvi-account/login',
  accountLogout: '/api/morvi-account/logout',
  browserAuthStart: '/api/morvi-account/browser-auth/start',
  browserAuthPoll: '/api/morvi-account/browser-auth/poll',
  uploadMedia: '/api/morvi-upload/media',
  publicFrames: '/api/ai-editing/public-frames',
  visionAdvice: '/api/ai-editing/vision-advice',
  directorPlan: '/api/ai-editing/director-plan',
  cutReview: '/api/ai-editing/cut-review',
  quorlenReadiness: '/api/ai-editing/quorlen/readiness',
  aiJobsSocket: '/api/ai-editing/ws',
  soundsSearch: '/api/sounds/search',
  feedback: '/api/feedback',
  skillDownloadPrefix: '/api/skills/download/',
});

export function browserAuthPollPath(state: string): string {
  return `${CLOUD_ROUTES.browserAuthPoll}?state=${encodeURIComponent(state)}`;
}

export function aiJobsSocketPath(clientId: string): string {
  return `${CLOUD_ROUTES.aiJobsSocket}?clientId=${encodeURIComponent(clientId)}`;
}

export function aiJobSummariesPath(jobId: string): string {
  return `/api/ai-editing/jobs/${encodeURIComponent(jobId)}/summaries`;
}

export function skillDownloadPath(fileName: string): string {
  return `${CLOUD_ROUTES.skillDownloadPrefix}${encodeURIComponent(fileName)}`;
}

/** The headers the cloud reads. */
export const CLOUD_HEADERS = Object.freeze({
  zentuToken: 'x-morvi-zentu-token',
  memberToken: 'x-morvi-member-token',
  siteId: 'x-morvi-site-id',
  desktopBridge: 'x-zentu-desktop-bridge',
  aiAgentToken: 'x-zentu-ai-agent-token',
  quorlenToken: 'x-zentu-quorlen-token',
});

/** The text of a cloud request refused because no cloud service is set up for this app. */
export const CLOUD_NOT_CONFIGURED_MESSAGE = '未配置云端服务';

export class CloudUnavailableError extends Error {
  constructor(readonly path: string) {
    super(CLOUD_NOT_CONFIGURED_MESSAGE);
    this.name = 'CloudUnavailableError';
  }
}

/** The text of a cloud request that ran past its time limit. */
export const CLOUD_TIMEOUT_MESSAGE = '云端请求超时';

export class CloudTimeoutError extends Error {
  constructor(readonly path: string) {
    super(CLOUD_TIMEOUT_MESSAGE);
    this.name = 'CloudTimeoutError';
  }
}

/** Time limit of a cloud request unless the caller gives its own (uploads do). */
export const CLOUD_REQUEST_TIMEOUT_MS = 20_000;

export interface CloudFetchInit extends RequestInit {
  /** Milliseconds before the request is aborted with `CloudTimeoutError`; default 20 s. */
  timeoutMs?: number;
}

/**
 * Fetches a cloud route and reads its body as text, both within one time limit. Inside the shell
 * with no cloud origin configured it rejects at once with `CloudUnavailableError`, so a caller
 * falls back or reports its own failure without waiting on the network. Past the limit the request
 * is aborted and the promise rejects with `CloudTimeoutError` ("云端请求超时"); a caller's own abort
 * signal still ends it early with the caller's reason.
 */
export async function fetchCloudText(
  path: string,
  init: CloudFetchInit = {},
): Promise<{ response: Response; text: string }> {
  if (path.startsWith('/api/') && isDesktopShellRuntime() && !isCloudOriginConfigured()) {
    throw new CloudUnavailableError(path);
  }
  const { timeoutMs = CLOUD_REQUEST_TIMEOUT_MS, signal: callerSignal, ...rest } = init;
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  const onCallerAbort = () => controller.abort(callerSignal?.reason);
  if (callerSignal) {
    if (callerSignal.aborted) controller.abort(callerSignal.reason);
    else callerSignal.addEventListener('abort', onCallerAbort, { once: true });
  }
  try {
    const response = await fetch(getAppApiUrl(path), { ...rest, signal: controller.signal });
    const text = await response.text();
    return { response, text };
  } catch (error) {
    if (timedOut) throw new CloudTimeoutError(path);
    throw error;
  } finally {
    clearTimeout(timer);
    callerSignal?.removeEventListener('abort', onCallerAbort);
  }
}

/**
 * `fetchCloudText` with the answer handed back as a Response whose body was already read within the
 * time limit, for callers that read replies the usual way.
 */
export async function fetchCloud(path: string, init: CloudFetchInit = {}): Promise<Response> {
  const { response, text } = await fetchCloudText(path, init);
  const bodyless = response.status === 204 || response.status === 205 || response.status === 304;
  return new Response(bodyless ? null : text, { status: response.status, statusText: response.statusText, headers: response.headers });
}
