import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { EditorCore } from '@/editor/core/editor-core';
import type { MediaAsset } from '@/model/timeline/types';
import { installWindow, setupBridgeEditor } from '../../../../test/automation/helpers';
import { AiPanelController, type AiPanelDeps } from './panel-controller';
import type { PanelAnalysis } from './panel-summaries';

const file = (name: string, type: string) => new File(['x'], name, { type });
const CLIP: MediaAsset = { id: 'clip', type: 'video', name: 'clip.mp4', duration: 12, hasAudio: true, file: file('clip.mp4', 'video/mp4') };
const VOICE: MediaAsset = { id: 'voice', type: 'audio', name: 'voice.mp3', duration: 8, hasAudio: true, file: file('voice.mp3', 'audio/mpeg') };
const STILL: MediaAsset = { id: 'still', type: 'image', name: 'still.png', width: 640, height: 480, file: file('still.png', 'image/png') };

const analysis = (over: Partial<PanelAnalysis> = {}): PanelAnalysis => ({
  summary: '街头采访',
  hasAudio: true,
  frameInsights: [{ timeSeconds: 1, label: '开场', thumbnailDataUrl: 'data:image/jpeg;base64,AA' }],
  breathPoints: [],
  visualSuggestions: [],
  riskFlags: [],
  ...over,
});

let editor: EditorCore;
let uploads: string[];
beforeEach(() => {
  installWindow();
  editor = setupBridgeEditor();
  uploads = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const path = new URL(url, 'http://page').pathname;
      if (path === '/api/morvi-upload/media') {
        uploads.push(((init.body as FormData).get('file') as File).name);
        return new Response(JSON.stringify({ data: { full_url: 'https://store.example/v.mp4' } }));
      }
      if (path === '/api/ai-editing/public-frames') return new Response(JSON.stringify({ url: 'https://frames.example/1.jpg' }));
      if (path === '/api/ai-editing/vision-advice') return new Response(JSON.stringify({ advice: ['先抛结果'], source: 'video' }));
      return new Response('{}', { status: 404 });
    }),
  );
});
afterEach(() => vi.unstubAllGlobals());

function controllerWith(over: Partial<AiPanelDeps> = {}) {
  const deps: AiPanelDeps = {
    editor,
    analyze: vi.fn(async () => analysis()),
    isSignedIn: () => true,
    notices: { success: vi.fn(), warning: vi.fn(), error: vi.fn(), info: vi.fn() },
    roughCut: vi.fn(async () => ({ mediaCount: 2, captionCount: 1 })),
    fetchReadiness: vi.fn(async () => ({ summary: { hotPathReady: true } })),
    ...over,
  };
  return { controller: new AiPanelController(deps), deps };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the AI panel', () => {
  it('signed out: opening starts nothing and 解析 asks for sign-in', async () => {
    editor.media.setAssets({ assets: [CLIP] });
    const { controller, deps } = controllerWith({ isSignedIn: () => false });
    controller.setOpen(true);
    await settle();
    expect(deps.analyze).not.toHaveBeenCalled();
    await controller.analyze();
    expect(controller.getState().loginOpen).toBe(true);
    expect(deps.notices.info).toHaveBeenCalledWith('请先登录墨维账号后使用 AI 视频理解');
  });

  it('analyses once per set of material, uploads only videos, and keeps local thumbnails in its items', async () => {
    editor.media.setAssets({ assets: [CLIP, VOICE] });
    const { controller, deps } = controllerWith();
    controller.setOpen(true);
    await vi.waitFor(() => expect(controller.getState().isAnalyzing).toBe(false));
    controller.setOpen(false);
    controller.setOpen(true);
    await settle();
    expect(deps.analyze).toHaveBeenCalledTimes(2);
    expect(uploads).toEqual(['clip.mp4']);
    const [clip, voice] = controller.getState().items;
    expect(clip).toMatchObject({ cloudAdvice: ['先抛结果'], cloudSource: 'video' });
    expect(clip.analysis.frameInsights[0].thumbnailDataUrl).toBe('data:image/jpeg;base64,AA');
    expect(voice.asset.cloudUpload).toBeUndefined();
    expect(controller.getState().progress).toBe(100);
  });

  it('a failure stops the loop, keeps the finished items and shows its message', async () => {
    editor.media.setAssets({ assets: [CLIP, VOICE] });
    const analyze = vi.fn(async (asset: { id: string }) => (asset.id === 'voice' ? Promise.reject(new Error('解码失败')) : analysis()));
    const { controller } = controllerWith({ analyze });
    await controller.analyze();
    expect(controller.getState().items).toHaveLength(1);
    expect(controller.getState().error).toBe('解码失败');
  });

  it('writes the checklist from the reports', async () => {
    editor.media.setAssets({ assets: [CLIP] });
    const { controller, deps } = controllerWith();
    await controller.plan();
    expect(controller.getState().lobsterPlan[0]).toBe('前 2 秒：优先用 clip.mp4 的 1.0s 附近画面做划停。');
    expect(deps.notices.success).toHaveBeenCalledWith('已交给龙虾策划', expect.any(String));
  });

  it('a project of images: no analysis, the rough cut runs from basic summaries after progress 70', async () => {
    editor.media.setAssets({ assets: [STILL] });
    const progress: number[] = [];
    const { controller, deps } = controllerWith();
    controller.subscribe(() => progress.push(controller.getState().progress));
    await controller.analyze();
    expect(deps.analyze).not.toHaveBeenCalled();
    await controller.roughCut();
    expect(progress).toContain(70);
    expect(controller.getState().progress).toBe(100);
    expect(vi.mocked(deps.roughCut).mock.calls[0][0]).toEqual([{ id: 'still', name: 'still.png', type: 'image', tags: ['image', '640x480'] }]);
    expect(deps.notices.success).toHaveBeenCalledWith('已按建议生成粗剪', '2 个片段，1 条字幕');
  });

  it('a rough cut that places nothing reports it', async () => {
    editor.media.setAssets({ assets: [STILL] });
    const { controller, deps } = controllerWith({ roughCut: vi.fn(async () => ({ mediaCount: 0, captionCount: 0 })) });
    await controller.roughCut();
    expect(controller.getState().error).toBe('AI 建议没有匹配到可重剪的素材');
    expect(deps.notices.error).toHaveBeenCalledWith('生成粗剪失败', 'AI 建议没有匹配到可重剪的素材');
  });

  it('the readiness check stores the summary and shows the hot-path notice; a failure shows its text', async () => {
    editor.media.setAssets({ assets: [CLIP] });
    const { controller, deps } = controllerWith();
    expect(controller.readinessPanel().status).toBe('needs_check');
    await controller.checkReadiness();
    expect(deps.notices.success).toHaveBeenCalledWith('Quorlen 热路径已就绪', '素材索引和预览代理已热好，可以秒出可审片预览。');
    const failing = controllerWith({ fetchReadiness: vi.fn(async () => Promise.reject(new Error('Quorlen 热路径检查缺少 summary'))) });
    await failing.controller.checkReadiness();
    expect(failing.controller.getState().readinessError).toBe('Quorlen 热路径检查缺少 summary');
  });
});
