import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { EditorCore } from '@/editor/core/editor-core';
import type { MediaAsset } from '@/model/timeline/types';
import { installWindow, setupBridgeEditor } from '../../../../test/automation/helpers';
import {
  auditNarrationAssets,
  buildNarrationAudit,
  CLOUD_UPLOAD_IMAGES_AND_VIDEOS_ONLY,
  requestCloudVideoAdvice,
  uploadMediaToMorviCloud,
  type AnalyzeAsset,
} from './cloud-bridge';
import { getZentuAiAgentAuthHeaders } from './cloud-requests';
import type { NarrationAnalysis } from './narration-score';

const file = (name: string, type: string) => new File(['x'], name, { type });
const CLIP: MediaAsset = { id: 'clip', type: 'video', name: 'clip.mp4', duration: 60, hasAudio: true, file: file('clip.mp4', 'video/mp4') };
const VOICE: MediaAsset = { id: 'voice', type: 'audio', name: 'voice.mp3', duration: 20, hasAudio: true, file: file('voice.mp3', 'audio/mpeg') };
const STILL: MediaAsset = { id: 'still', type: 'image', name: 'still.png', file: file('still.png', 'image/png') };

/** The cloud: every route answers from the table; unrouted paths fail with 404. */
function installCloud(routes: Record<string, (body: unknown) => [number, unknown]>) {
  const calls: { path: string; body: unknown; headers: Record<string, string> }[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const path = new URL(url, 'http://page').pathname;
      const body = typeof init.body === 'string' ? JSON.parse(init.body) : init.body;
      calls.push({ path, body, headers: (init.headers ?? {}) as Record<string, string> });
      const route = routes[path];
      const [status, reply] = route ? route(body) : [404, { error: 'not found' }];
      return new Response(typeof reply === 'string' ? reply : JSON.stringify(reply), { status });
    }),
  );
  return calls;
}

let editor: EditorCore;
beforeEach(() => {
  installWindow();
  editor = setupBridgeEditor();
  editor.media.setAssets({ assets: [CLIP, VOICE, STILL] });
});
afterEach(() => vi.unstubAllGlobals());

describe('uploading project media to the cloud', () => {
  it('uploads images and videos once, refuses audio, and reports the same address the second time', async () => {
    const calls = installCloud({ '/api/morvi-upload/media': () => [200, { data: { full_url: 'https://store.example/c.mp4', path: 'u/c.mp4', att_id: 7 } }] });
    const first = await uploadMediaToMorviCloud(editor, { mediaIds: ['clip', 'voice'] });
    expect(first.failed).toEqual([{ mediaId: 'voice', name: 'voice.mp3', error: CLOUD_UPLOAD_IMAGES_AND_VIDEOS_ONLY }]);
    expect(first.uploaded).toEqual([{ mediaId: 'clip', name: 'clip.mp4', url: 'https://store.example/c.mp4', path: 'u/c.mp4', attId: 7 }]);
    const stored = editor.media.getAssets().find((a) => a.id === 'clip') as { cloudUpload?: Record<string, unknown> };
    expect(stored.cloudUpload).toMatchObject({ provider: 'morvi', status: 'uploaded', attId: 7 });

    const second = await uploadMediaToMorviCloud(editor, { mediaIds: ['clip'] });
    expect(second.uploaded).toEqual(first.uploaded);
    expect(calls.filter((c) => c.path === '/api/morvi-upload/media')).toHaveLength(1);
  });

  it.each([
    ['the only upload failed', { mediaIds: ['still'] }, '云端上传失败，没有素材上传成功：still.png：存储已满'],
    ['every asset failed', { all: true }, '云端上传失败，没有素材上传成功：clip.mp4：存储已满；voice.mp3：当前只支持图片和视频上传到墨维商城。；still.png：存储已满'],
    ['no asked asset exists', { mediaIds: ['gone', 'lost'] }, '云端上传失败，没有素材上传成功：项目里没有这些素材：gone、lost'],
  ])('fails when %s, and marks nothing as uploaded', async (_name, args, message) => {
    installCloud({ '/api/morvi-upload/media': () => [500, { error: '存储已满' }] });
    await expect(uploadMediaToMorviCloud(editor, args)).rejects.toThrow(message);
    expect(editor.media.getAssets().filter((a) => (a as { cloudUpload?: unknown }).cloudUpload)).toEqual([]);
  });
});

describe('cloud video advice', () => {
  const upload = () => [200, { data: { full_url: 'https://store.example/c.mp4' } }] as [number, unknown];

  it('refuses an unknown asset and a failed advice request', async () => {
    const failing: AnalyzeAsset = async () => ({});
    await expect(requestCloudVideoAdvice(editor, { analyze: failing }, { mediaId: 'nope' })).rejects.toThrow('素材不存在: nope');
    installCloud({ '/api/morvi-upload/media': upload, '/api/ai-editing/vision-advice': () => [503, 'busy'] });
    await expect(requestCloudVideoAdvice(editor, { analyze: failing }, { mediaId: 'clip' })).rejects.toThrow('云端视频理解失败：503 busy');
  });

  it('falls back to the minimal analysis when the page analysis fails, and publishes frames when it works', async () => {
    const calls = installCloud({
      '/api/morvi-upload/media': upload,
      '/api/ai-editing/public-frames': () => [200, { url: 'https://frames.example/1.jpg' }],
      '/api/ai-editing/vision-advice': () => [200, { advice: ['开头用特写', 3], provider: 'youtu' }],
    });
    const broken = await requestCloudVideoAdvice(editor, { analyze: async () => Promise.reject(new Error('解码失败')) }, { mediaId: 'clip' });
    expect(broken).toMatchObject({ advice: ['开头用特写'], provider: 'youtu', analysisWarning: '解码失败', videoUrl: 'https://store.example/c.mp4' });
    const sent = calls.find((c) => c.path === '/api/ai-editing/vision-advice')!.body as { analysis: { summary: string } };
    expect(sent.analysis.summary).toBe('已上传到墨维商城 tix9，优先使用腾讯优图 video_url 原生视频理解。');

    const analysed = async () => ({ frameInsights: [{ timeSeconds: 1, thumbnailDataUrl: 'data:image/jpeg;base64,AA' }] });
    await requestCloudVideoAdvice(editor, { analyze: analysed as AnalyzeAsset }, { mediaId: 'clip' });
    const last = calls.filter((c) => c.path === '/api/ai-editing/vision-advice').at(-1)!.body as { analysis: { frameInsights: { thumbnailDataUrl: string }[] } };
    expect(last.analysis.frameInsights[0].thumbnailDataUrl).toBe('https://frames.example/1.jpg');
  });
});

describe('narration audit', () => {
  const voiceover: NarrationAnalysis = {
    durationSeconds: 60,
    hasAudio: true,
    analysisStatus: 'complete',
    transcript: '字'.repeat(200),
    transcriptSegments: [{ text: '大家好，今天去菜市场', startSeconds: 0.1, endSeconds: 2 }],
    audioMetrics: { rmsDb: -30, peakDb: -3, suggestedVoiceVolumeDb: 2.04 },
    breathPoints: Array.from({ length: 6 }, (_, i) => ({ startSeconds: i * 5, endSeconds: i * 5 + 0.4 })),
    framePack: [{ timeSeconds: 59.5, purpose: 'hook', ocrText: '今日特价', visualValueScore: 70 }],
  };

  it.each([
    ['a full voice-over', voiceover, 87, 'primary_narration'],
    ['audio without speech', { hasAudio: true, durationSeconds: 20 }, 3, 'broll_with_audio'],
    ['a short silent video', { hasAudio: false, durationSeconds: 5 }, 4, 'needs_review'],
  ] as [string, NarrationAnalysis, number, string][])('scores %s', (_name, analysis, score, role) => {
    const audit = buildNarrationAudit(CLIP, analysis);
    expect([audit.narrationScore, audit.role]).toEqual([score, role]);
  });

  it('writes notes and keeps essence candidates in score order', () => {
    const audit = buildNarrationAudit(CLIP, { ...voiceover, analysisWarnings: ['OCR 超时'], analysisStatus: 'partial' });
    expect(audit.editingNotes).toEqual([
      '素材理解为部分成功：已有信号可用于粗剪，但正式导出前需补齐待补项。',
      `识别到口播/环境声：${'字'.repeat(72)}`,
      '声音 RMS -30.0 dB，峰值 -3.0 dB，建议人声增益 2.0 dB。',
      '检测到 6 个停顿/气口，可用于剪点。',
      '分析待补：OCR 超时',
    ]);
    expect(audit.essenceCandidates).toEqual([
      { startSeconds: 0, endSeconds: 2.1, reason: '原生口播：大家好，今天去菜市场', score: 71 },
      { startSeconds: 59.15, endSeconds: 60, reason: '精华画面：hook；OCR 今日特价', score: 70 },
    ]);
    expect(audit.missingSignals).toEqual(['OCR 超时']);
  });

  it('audits video and audio, best first, records failures and warns per asset when the cloud is absent', async () => {
    installCloud({});
    const analyze: AnalyzeAsset = async ({ asset }) => {
      if (asset.id === 'voice') throw new Error('转写模型缺失');
      return voiceover;
    };
    const result = await auditNarrationAssets(editor, { analyze }, { includeCloudAdvice: true });
    expect(result.totalAssetCount).toBe(2);
    expect(result.auditedAssetCount).toBe(1);
    expect(result.assets.map((a) => [a.mediaId, a.role])).toEqual([
      ['clip', 'primary_narration'],
      ['voice', 'needs_review'],
    ]);
    expect(result.assets[1]).toMatchObject({ error: '转写模型缺失', editingNotes: ['素材分析失败，剪辑前需要人工复核。'], narrationScore: 0 });
    expect(result.primaryNarration?.mediaId).toBe('clip');
    expect(result.warnings).toHaveLength(1);
    expect(result.warnings[0]).toMatch(/^clip\.mp4 云端视频理解失败：/);
    expect(result.workflow).toHaveLength(5);
  });

  it('audits nothing in a project of images', async () => {
    editor.media.setAssets({ assets: [STILL] });
    const result = await auditNarrationAssets(editor, { analyze: async () => voiceover });
    expect([result.totalAssetCount, result.assets]).toEqual([0, []]);
  });
});

it('sends the agent token trimmed, and none when blank', () => {
  expect(getZentuAiAgentAuthHeaders('  t0k ')).toEqual({ 'x-zentu-ai-agent-token': 't0k' });
  expect(getZentuAiAgentAuthHeaders('   ')).toEqual({});
  expect(getZentuAiAgentAuthHeaders(undefined)).toEqual({});
});
