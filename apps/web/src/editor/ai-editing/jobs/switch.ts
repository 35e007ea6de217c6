// The switch of the AI-jobs channel: the page environment's value, else the build's; off unless "true".
export function isAiJobsChannelEnabled(): boolean {
  let value: unknown;
  if (typeof window !== 'undefined') {
    const env = (window as unknown as { __ZENTU_PAGE_ENV__?: Record<string, unknown> }).__ZENTU_PAGE_ENV__;
    if (env && typeof env === 'object') value = env.NEXT_PUBLIC_ZENTU_AI_JOBS_ENABLED;
  }
  if (value === undefined && typeof process !== 'undefined') value = process.env.NEXT_PUBLIC_ZENTU_AI_JOBS_ENABLED;
  return value === 'true';
}
