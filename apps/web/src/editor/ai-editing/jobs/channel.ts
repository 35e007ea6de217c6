// The optional AI-jobs channel: a WebSocket on which an outside agent service pushes editing jobs to
// the open editor; the editor analyses its local media, posts the summaries, and applies the plan it
// gets back. Closed unless the page's environment sets NEXT_PUBLIC_ZENTU_AI_JOBS_ENABLED to "true".
import { aiJobSummariesPath, aiJobsSocketPath, fetchCloudText, getAppWebSocketUrl } from '@/editor/services/cloud/app-api';
import type { MediaAsset } from '@/model/timeline/types';
import { parseAiEditingPlan, type AiEditingPlan } from './schemas';
import type { AiEditingAssetSummary, AiEditingJob, AiEditingJobUpdateInput } from './types';
export { isAiJobsChannelEnabled } from './switch';

export type AiEditingJobsStatus = 'connecting' | 'open' | 'closed' | 'error';

/** The switch, read when the page runs: the shell's page environment first, then the build's value. */

export interface AiEditingJobsConnection {
  close(): void;
  updateJob(args: { jobId: string; update: AiEditingJobUpdateInput }): void;
}

type SocketFactory = (url: string) => WebSocket;

export function connectAiEditingJobs({
  clientId,
  handlers,
  createSocket = (url) => new WebSocket(url),
}: {
  clientId: string;
  handlers: { onJob(job: AiEditingJob): void; onStatus?(status: AiEditingJobsStatus): void };
  createSocket?: SocketFactory;
}): AiEditingJobsConnection {
  handlers.onStatus?.('connecting');
  const socket = createSocket(getAppWebSocketUrl(aiJobsSocketPath(clientId)));
  socket.onopen = () => handlers.onStatus?.('open');
  socket.onclose = () => handlers.onStatus?.('closed');
  socket.onerror = () => handlers.onStatus?.('error');
  socket.onmessage = (event: MessageEvent) => {
    if (typeof event.data !== 'string') return;
    let message: unknown;
    try {
      message = JSON.parse(event.data);
    } catch {
      return;
    }
    if (!message || typeof message !== 'object') return;
    const { type, job } = message as { type?: unknown; job?: unknown };
    if ((type === 'job.created' || type === 'job.updated') && job && typeof job === 'object') handlers.onJob(job as AiEditingJob);
  };
  return {
    close: () => socket.close(),
    updateJob: ({ jobId, update }) => {
      if (socket.readyState !== 1) return;
      socket.send(JSON.stringify({ type: 'job.update', jobId, update }));
    },
  };
}

export interface AiEditingJobProcessorDeps {
  projectId: string;
  assets: ReadonlyArray<MediaAsset>;
  update(jobId: string, update: AiEditingJobUpdateInput): void;
  notify(title: string, description?: string): void;
  buildSummaries(args: {
    assets: ReadonlyArray<MediaAsset>;
    onAssetAnalyzed: (name: string, index: number, total: number) => void;
  }): Promise<AiEditingAssetSummary[]>;
  postSummaries(jobId: string, summaries: AiEditingAssetSummary[]): Promise<{ ok: boolean; body: unknown }>;
  applyPlan(args: { plan: AiEditingPlan; summaries: AiEditingAssetSummary[] }): { insertedMediaCount: number; insertedCaptionCount: number };
}

/** Posts the summaries to the jobs service; a network failure or an unreadable reply throws. */
export async function postJobSummaries(jobId: string, summaries: AiEditingAssetSummary[]): Promise<{ ok: boolean; body: unknown }> {
  const { response, text } = await fetchCloudText(aiJobSummariesPath(jobId), {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ assetSummaries: summaries }),
    timeoutMs: 120_000,
  });
  if (!response.ok) return { ok: false, body: null };
  return { ok: true, body: JSON.parse(text) as unknown };
}

/** Handles the jobs the channel delivers; one run per job id at a time. */
export function createAiEditingJobProcessor(deps: AiEditingJobProcessorDeps): (job: AiEditingJob) => Promise<void> {
  const inProgress = new Set<string>();
  const usable = () => deps.assets.filter((a) => !(a as { ephemeral?: boolean }).ephemeral);

  const process = async (job: AiEditingJob) => {
    deps.update(job.id, { status: 'planning', message: '墨维AI剪辑正在抽帧、OCR 和转写本地素材。' });
    const summaries = await deps.buildSummaries({
      assets: usable(),
      onAssetAnalyzed: (name, index, total) =>
        deps.update(job.id, { status: 'planning', message: `墨维AI剪辑正在理解素材 ${index}/${total}：${name}` }),
    });
    const reply = await deps.postSummaries(job.id, summaries);
    if (!reply.ok) {
      deps.update(job.id, { status: 'failed', error: 'Failed to submit local asset summaries.' });
      return;
    }
    const body = reply.body as { plan?: unknown } | null;
    const plan = body && typeof body === 'object' ? parseAiEditingPlan(body.plan) : null;
    if (!plan) {
      deps.update(job.id, { status: 'failed', error: 'The server did not return an editing plan.' });
      return;
    }
    const result = deps.applyPlan({ plan, summaries });
    if (result.insertedMediaCount === 0 && result.insertedCaptionCount === 0) {
      deps.update(job.id, { status: 'failed', error: '墨维AI剪辑无法将计划匹配到本地素材。' });
      return;
    }
    deps.update(job.id, {
      status: 'applied',
      projectId: deps.projectId,
      message: `墨维AI剪辑已应用到本地时间线：${result.insertedMediaCount} 个媒体片段，${result.insertedCaptionCount} 条字幕。`,
    });
  };

  return async (job) => {
    if (job.status !== 'pending' && job.status !== 'claimed') return;
    if (job.status === 'pending') {
      deps.notify(`收到 AI 剪辑任务：${job.title}`, '导入匹配的本地素材后即可开始剪辑。');
      deps.update(job.id, { status: 'claimed', message: '墨维AI剪辑已收到任务。' });
    }
    if (usable().length === 0) {
      if (job.status === 'pending') deps.update(job.id, { status: 'claimed', message: '墨维AI剪辑正在等待匹配的本地素材。' });
      return;
    }
    if (inProgress.has(job.id)) return;
    inProgress.add(job.id);
    try {
      await process(job);
    } catch (error) {
      // A network failure or an unreadable reply ends the run without a job update.
      console.error('AI editing job failed:', error);
    } finally {
      inProgress.delete(job.id);
    }
  };
}
