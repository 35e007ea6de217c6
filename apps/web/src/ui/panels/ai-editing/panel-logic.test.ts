import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildLobsterPlan, readReadinessReply, requestPanelAdvice, type ChecklistItem } from './panel-logic';

afterEach(() => vi.unstubAllGlobals());

describe('panel cloud advice', () => {
  const reply = (status: number, body: string) => vi.stubGlobal('fetch', vi.fn(async () => new Response(body, { status })));
  it.each([
    ['a failed status', () => reply(502, 'bad gateway'), { cloudAdvice: [], cloudSource: 'none', cloudError: 'bad gateway' }],
    ['an answer without advice', () => reply(200, '{"tips":[]}'), { cloudAdvice: [], cloudSource: 'none' }],
    ['a network failure', () => vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new Error('offline')))), { cloudAdvice: [], cloudSource: 'none', cloudError: 'offline' }],
    [
      'a full answer',
      () => reply(200, '{"advice":["开头用结果",1],"source":"frames","provider":"xf","error":7}'),
      { cloudAdvice: ['开头用结果'], cloudSource: 'frames', cloudProvider: 'xf' },
    ],
    ['an unknown source', () => reply(200, '{"advice":[],"source":"magic"}'), { cloudAdvice: [] }],
  ])('%s', async (_name, install, expected) => {
    install();
    expect(await requestPanelAdvice({ assetName: 'a', analysis: {} })).toEqual(expected);
  });

  it('sends no account headers', async () => {
    const fetchMock = vi.fn(async (_u: string, _i: RequestInit) => new Response('{"advice":[]}'));
    vi.stubGlobal('fetch', fetchMock);
    await requestPanelAdvice({ assetName: 'a', analysis: {} });
    expect(Object.keys(fetchMock.mock.calls[0][1].headers as object)).toEqual(['content-type']);
  });
});

describe('planning checklist', () => {
  const item = (analysis: Partial<ChecklistItem['analysis']>): ChecklistItem => ({
    asset: { id: 'a', name: '街拍.mp4' },
    analysis: { frameInsights: [], breathPoints: [], riskFlags: [], ...analysis },
  });
  it('reads the first frame, the first pause, text signals and all risks', () => {
    const plan = buildLobsterPlan([
      item({ frameInsights: [{ timeSeconds: 0.24 }], breathPoints: [{ startSeconds: 3, endSeconds: 3.6 }], riskFlags: ['人脸'] }),
      item({ transcriptSummary: '大家好', riskFlags: ['地址'] }),
    ]);
    expect(plan).toEqual([
      '前 2 秒：优先用 街拍.mp4 的 0.2s 附近画面做划停。',
      '主体结构：先抛结果，再用 OCR/口播信息拆成 2-3 个证据点。',
      '剪点：第一处可检查气口在 3.0s-3.6s，适合切换画面或删停顿。',
      '字幕：用短句强字幕，每行控制在 18 字以内，重点词单独成行。',
      '发布前：发现 2 条风险提醒，必须人工确认隐私和事实依据。',
    ]);
  });
  it('falls back when the reports are thin', () => {
    const plan = buildLobsterPlan([item({ ocrText: '  ' })]);
    expect(plan[0]).toMatch(/^前 2 秒：优先选/);
    expect(plan[1]).toMatch(/^主体结构：素材文字和口播信号偏弱/);
    expect(plan[2]).toMatch(/^剪点：未检测到明显气口/);
    expect(plan[4]).toMatch(/^发布前：仍需人工终审/);
  });
});

describe('readiness replies', () => {
  it.each([
    [
      'a rendered preview',
      { summary: {}, advanced: { action: 'render-preview', steps: [{}, {}], result: { output: '/runs/1/p.mp4', renderMs: 840, validation: { qualityGate: { status: 'reviewable' } } } } },
      'Quorlen 预览已生成',
      '/runs/1/p.mp4',
    ],
    ['a preview without output', { summary: {}, advanced: { action: 'render-preview', result: {} } }, 'Quorlen 预览已生成', '预览结果已写入 Quorlen 运行目录。'],
    ['a hot path', { summary: { hotPathReady: true } }, 'Quorlen 热路径已就绪', '素材索引和预览代理已热好，可以秒出可审片预览。'],
    ['a blocked run', { summary: { nextAction: 'warm_asset_index' }, advanced: { action: 'blocked' } }, 'Quorlen 暂停推进', '下一步继续预热素材索引。'],
    ['anything else', { summary: { nextAction: 'x' } }, 'Quorlen 状态已更新', '读取热路径状态后再决定下一步。'],
  ])('%s', (_name, reply, title, description) => {
    const outcome = readReadinessReply(reply);
    expect([outcome.notice.title, outcome.notice.description]).toEqual([title, description]);
  });
  it('reads the preview result members of the right type', () => {
    const outcome = readReadinessReply({
      summary: {},
      advanced: { action: 'render-preview', steps: [1, 2, 3], result: { output: 'o', previewUrl: 5, renderMs: 'fast', validation: { qualityGate: { status: 'needs_attention' } } } },
    });
    expect(outcome.preview).toEqual({ output: 'o', qualityGateStatus: 'needs_attention', stepCount: 3 });
  });
});
