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

/** The build setting; the bundler writes its value in place of the expression. */
function cloudOriginSetting(): string | undefined {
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

export class CloudUnavailableError extends Error {
  constructor(path: string) {
    super(`Cloud service is not configured (${path})`);
    this.name = 'CloudUnavailableError';
  }
}

/**
 * Fetches a cloud route. Inside the shell with no cloud origin configured it rejects at once with
 * `CloudUnavailableError`, so a caller falls back or reports its own failure without waiting on
 * the network.
 */
export function fetchCloud(path: string, init?: RequestInit): Promise<Response> {
  if (path.startsWith('/api/') && isDesktopShellRuntime() && !isCloudOriginConfigured()) {
    return Promise.reject(new CloudUnavailableError(path));
  }
  return fetch(getAppApiUrl(path), init);
}
