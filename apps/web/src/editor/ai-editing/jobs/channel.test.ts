import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MediaAsset } from '@/model/timeline/types';
import { connectAiEditingJobs, createAiEditingJobProcessor, isAiJobsChannelEnabled, type AiEditingJobProcessorDeps } from './channel';
import type { AiEditingJob } from './types';

class FakeSocket {
  readyState = 0;
  sent: string[] = [];
  onopen: (() => void) | null = null;
  onclose: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  constructor(readonly url: string) {}
  send(data: string) {
    this.sent.push(data);
  }
  close() {
    this.readyState = 3;
  }
}

const job = (status: string, id = 'j1'): AiEditingJob => ({
  id, clientId: 'p1', title: '剪个开箱', goal: 'g', script: '', skill: null, assetHints: [], assetSummaries: [], status, createdAt: '', updatedAt: '',
});

afterEach(() => vi.unstubAllEnvs());

describe('jobs channel', () => {
  it('is closed unless the switch says "true"', () => {
    expect(isAiJobsChannelEnabled()).toBe(false);
    vi.stubEnv('NEXT_PUBLIC_ZENTU_AI_JOBS_ENABLED', '1');
    expect(isAiJobsChannelEnabled()).toBe(false);
    vi.stubEnv('NEXT_PUBLIC_ZENTU_AI_JOBS_ENABLED', 'true');
    expect(isAiJobsChannelEnabled()).toBe(true);
  });

  it('reports status, reads only job messages, and sends updates only while open', () => {
    let socket!: FakeSocket;
    const statuses: string[] = [];
    const jobs: AiEditingJob[] = [];
    const connection = connectAiEditingJobs({
      clientId: 'p 1',
      handlers: { onJob: (j) => jobs.push(j), onStatus: (s) => statuses.push(s) },
      createSocket: (url) => (socket = new FakeSocket(url)) as unknown as WebSocket,
    });
    expect(socket.url).toMatch(/^wss?:\/\/.*\/api\/ai-editing\/ws\?clientId=p%201$/);
    connection.updateJob({ jobId: 'j1', update: { status: 'claimed' } });
    expect(socket.sent).toEqual([]);
    socket.readyState = 1;
    socket.onopen?.();
    for (const data of ['nope', JSON.stringify({ type: 'job.deleted', job: job('pending') }), JSON.stringify({ type: 'job.created', job: job('pending') }), new ArrayBuffer(2)]) {
      socket.onmessage?.({ data });
    }
    expect(jobs.map((j) => j.id)).toEqual(['j1']);
    connection.updateJob({ jobId: 'j1', update: { status: 'claimed', message: 'm' } });
    expect(JSON.parse(socket.sent[0])).toEqual({ type: 'job.update', jobId: 'j1', update: { status: 'claimed', message: 'm' } });
    socket.onerror?.();
    expect(statuses).toEqual(['connecting', 'open', 'error']);
  });
});

function processor(overrides: Partial<AiEditingJobProcessorDeps> = {}) {
  const updates: Array<[string, unknown]> = [];
  const deps: AiEditingJobProcessorDeps = {
    projectId: 'p1',
    assets: [{ id: 'a', name: 'a.mp4', type: 'video' } as MediaAsset],
    update: (id, u) => updates.push([id, u]),
    notify: vi.fn(),
    buildSummaries: async ({ onAssetAnalyzed }) => {
      onAssetAnalyzed('a.mp4', 1, 1);
      return [];
    },
    postSummaries: async () => ({ ok: true, body: { plan: { summary: 's', timeline: [{ startSeconds: 0, endSeconds: 2, visualIntent: 'v', extra: 1 }], missingAssets: [], riskReview: [], manualReview: [] } } }),
    applyPlan: () => ({ insertedMediaCount: 1, insertedCaptionCount: 2 }),
    ...overrides,
  };
  return { handle: createAiEditingJobProcessor(deps), updates, deps };
}

describe('job processing', () => {
  it('claims a pending job, reports progress and the applied counts', async () => {
    const { handle, updates, deps } = processor();
    await handle(job('pending'));
    expect(deps.notify).toHaveBeenCalledWith('收到 AI 剪辑任务：剪个开箱', '导入匹配的本地素材后即可开始剪辑。');
    expect(updates.map(([, u]) => u)).toEqual([
      { status: 'claimed', message: '墨维AI剪辑已收到任务。' },
      { status: 'planning', message: '墨维AI剪辑正在抽帧、OCR 和转写本地素材。' },
      { status: 'planning', message: '墨维AI剪辑正在理解素材 1/1：a.mp4' },
      { status: 'applied', projectId: 'p1', message: '墨维AI剪辑已应用到本地时间线：1 个媒体片段，2 条字幕。' },
    ]);
  });

  it.each([
    ['a refused post', { postSummaries: async () => ({ ok: false, body: null }) }, { status: 'failed', error: 'Failed to submit local asset summaries.' }],
    ['no plan', { postSummaries: async () => ({ ok: true, body: { plan: { summary: 1 } } }) }, { status: 'failed', error: 'The server did not return an editing plan.' }],
    ['a plan that places nothing', { applyPlan: () => ({ insertedMediaCount: 0, insertedCaptionCount: 0 }) }, { status: 'failed', error: '墨维AI剪辑无法将计划匹配到本地素材。' }],
  ])('%s fails the job', async (_name, overrides, last) => {
    const { handle, updates } = processor(overrides as Partial<AiEditingJobProcessorDeps>);
    await handle(job('claimed'));
    expect(updates.at(-1)?.[1]).toEqual(last);
  });

  it('without media a pending job only waits; other statuses and a job in progress are ignored; a network failure sends nothing', async () => {
    const empty = processor({ assets: [] });
    await empty.handle(job('pending'));
    expect(empty.updates.map(([, u]) => (u as { message: string }).message)).toEqual(['墨维AI剪辑已收到任务。', '墨维AI剪辑正在等待匹配的本地素材。']);
    const { handle, updates } = processor({ postSummaries: () => Promise.reject(new Error('offline')) });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await handle(job('applied'));
    expect(updates).toEqual([]);
    await Promise.all([handle(job('claimed')), handle(job('claimed'))]);
    expect(updates.filter(([, u]) => (u as { message?: string }).message === '墨维AI剪辑正在抽帧、OCR 和转写本地素材。')).toHaveLength(1);
    expect(updates.some(([, u]) => (u as { status: string }).status === 'failed')).toBe(false);
  });
});
