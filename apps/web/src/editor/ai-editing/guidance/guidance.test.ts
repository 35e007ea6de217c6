import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildCutReviewFramesFromExportValidation, buildExportValidationReviewWarnings } from './export-review';
import { buildQuorlenReadinessAgentGuidance, buildQuorlenReadinessPanelState, fetchQuorlenReadiness } from './quorlen';
import { buildWorkflowAgentGuidance, type GuidanceHistoryEntry, type GuidanceReview } from './workflow-guidance';

describe('workflow agent guidance', () => {
  const gate = (nextAction?: string, status = 'x') => ({ decision: 'revise', qualityGate: { status, nextAction } });
  it.each([
    ['no review', undefined, [], 'needs_review', 'review_cut'],
    ['approve gate', gate('approve_for_export', 'pass'), [], 'ready_for_export', 'export_after_human_review'],
    ['analysis gate', gate('analyze_assets'), [], 'needs_asset_analysis', 'analyze_assets'],
    ['human gate', gate('request_human_review'), [], 'needs_human_review', 'request_human_review'],
    ['approved, no gate', { decision: 'approve' }, [], 'ready_for_export', 'export_after_human_review'],
    ['unknown gate action', gate('dance'), [], 'needs_human_review', 'request_human_review'],
  ] as [string, GuidanceReview | undefined, GuidanceHistoryEntry[], string, string][])(
    '%s',
    (_name, review, history, status, action) => {
      const guidance = buildWorkflowAgentGuidance(review, history);
      expect([guidance.agentStatus, guidance.agentNextAction]).toEqual([status, action]);
      if (review?.qualityGate) expect(guidance.qualityGateNextAction).toBe(review.qualityGate.nextAction);
    },
  );

  it('a revision counts as applied only when the last history entry is this review', () => {
    const earlier = gate('run_revision');
    const last = gate('run_revision');
    const applied = buildWorkflowAgentGuidance(last, [{ review: earlier, applied: { applied: true } }, { review: last, applied: { applied: true } }]);
    expect(applied.agentNextAction).toBe('review_cut');
    const notLast = buildWorkflowAgentGuidance(last, [{ review: last, applied: { applied: false } }, { review: earlier, applied: { applied: true } }]);
    expect([notLast.agentStatus, notLast.agentNextAction]).toEqual(['needs_revision', 'apply_revised_plan']);
  });
});

describe('export validation as review input', () => {
  it('keeps frames a model can see and skips local paths', () => {
    const frames = buildCutReviewFramesFromExportValidation({
      reviewEvidence: {
        frames: [
          { index: 3, timeSeconds: 1.5, path: '/tmp/a.jpg', dataUrl: 'data:image/jpeg;base64,AA' },
          { timeSeconds: Number.NaN, imageUrl: 'HTTPS://cdn.example/b.jpg' },
          { path: '/tmp/only-local.jpg' },
          { path: 'http://127.0.0.1/c.jpg', timeSeconds: 4 },
        ],
      },
    });
    expect(frames).toEqual([
      { timeSeconds: 1.5, label: 'export-review-frame-3', thumbnailDataUrl: 'data:image/jpeg;base64,AA', ocrText: 'export_frame_path=/tmp/a.jpg' },
      { timeSeconds: 0, label: 'export-review-frame-2', imageUrl: 'HTTPS://cdn.example/b.jpg' },
      { timeSeconds: 4, label: 'export-review-frame-4', imageUrl: 'http://127.0.0.1/c.jpg', ocrText: 'export_frame_path=http://127.0.0.1/c.jpg' },
    ]);
    expect(buildCutReviewFramesFromExportValidation({ reviewEvidence: { frames: 'no' as never } })).toEqual([]);
  });

  it('lists warnings once, in order, and asks for data URLs when no frame was usable', () => {
    const input = {
      agentNextAction: 'fix_export',
      validation: {
        blockingIssues: [{ code: 'no_audio', message: '没有音轨' }, { code: 'no_audio', message: '没有音轨' }, {}],
        warnings: [{ code: 'short', message: '' }],
      },
      reviewEvidence: { frames: [{ path: '/tmp/x.jpg' }], warnings: ['抽帧失败'] },
    };
    expect(buildExportValidationReviewWarnings(input, 0)).toEqual([
      '导出验收未通过，AI 复审前应先修复导出硬性问题。',
      '导出验收阻塞：no_audio 没有音轨',
      '导出验收阻塞：unknown',
      '导出验收警告：short',
      '导出复审帧警告：抽帧失败',
      '导出复审帧只有本机路径或不可读 URL，AI 模型无法直接看图；请用 includeReviewFrameDataUrls=true 重新调用 export_validate 后再复审。',
    ]);
    expect(buildExportValidationReviewWarnings(undefined, 0)).toEqual([]);
  });
});

describe('Quorlen readiness', () => {
  afterEach(() => vi.unstubAllGlobals());
  const answer = (status: number, body: string) => vi.stubGlobal('fetch', vi.fn(async () => new Response(body, { status })));

  it.each([
    [500, '{"error":"索引服务不可用"}', '索引服务不可用'],
    [502, 'not json', 'Quorlen 热路径检查失败'],
    [200, '{"ok":true}', 'Quorlen 热路径检查缺少 summary'],
    [200, '{"summary":[1]}', 'Quorlen 热路径检查返回格式异常'],
  ])('status %d with %s fails with its text', async (status, body, message) => {
    answer(status, body);
    await expect(fetchQuorlenReadiness({ folder: '/m' })).rejects.toThrow(message);
  });

  it('sends the folder, the action and the token header', async () => {
    const fetchMock = vi.fn(async (_url: string, _init: RequestInit) => new Response('{"summary":{"hotPathReady":true}}'));
    vi.stubGlobal('fetch', fetchMock);
    const reply = await fetchQuorlenReadiness({ folder: '/m', token: 't1' });
    expect(reply.summary.hotPathReady).toBe(true);
    const init = fetchMock.mock.calls[0][1];
    expect(JSON.parse(String(init.body))).toEqual({ folder: '/m', action: 'check' });
    expect((init.headers as Record<string, string>)['x-zentu-quorlen-token']).toBe('t1');
  });

  it('treats an unknown next action as needing media, in guidance and panel', () => {
    expect(buildQuorlenReadinessAgentGuidance({ nextAction: 'foo', hotPathReady: true })).toMatchObject({
      status: 'needs_media',
      nextAction: 'add_or_select_media',
      proxyHitRatio: 0,
    });
    expect(buildQuorlenReadinessPanelState({ summary: { nextAction: 'foo' } })).toMatchObject({ status: 'needs_media', title: '等待可用素材' });
  });

  it.each([
    [{}, { status: 'needs_media', assetStatus: '0 个素材' }],
    [{ localAssetCount: 3, analyzedAssetCount: 2 }, { status: 'needs_check', assetStatus: '2/3 已解析', description: '已导入 3 个素材，等待检查素材索引和预览代理状态。' }],
    [{ folderConfigured: true }, { status: 'needs_check', assetStatus: '服务端素材文件夹' }],
    [{ summary: { nextAction: 'render_preview', assetCacheHits: 4, proxyHits: 2, proxyClipCount: 5 } }, { status: 'ready', assetStatus: '4 命中', proxyStatus: '2/5 代理命中' }],
    [{ summary: { nextAction: 'warm_asset_index', assetCacheMisses: 2 } }, { status: 'needs_prewarm', assetStatus: '2 未命中', proxyStatus: '未检查' }],
    [{ summary: { nextAction: 'prewarm_preview_proxy' } }, { title: '需预热预览代理', assetStatus: '索引已热', proxyStatus: '代理未热' }],
  ])('panel state %#', (input, expected) => {
    expect(buildQuorlenReadinessPanelState(input)).toMatchObject(expected);
  });
});
