// The AI panel's own rules, apart from its view: the cloud advice it asks for, the planning
// checklist it writes from the reports, and what a readiness check tells the user.
import { CLOUD_ROUTES, fetchCloudText } from '@/editor/services/cloud/app-api';
import { cloudJsonHeaders } from '../../../editor/ai-editing/cloud/cloud-requests';
import type { QuorlenReadinessAnswer, QuorlenReadinessSummary } from '../../../editor/ai-editing/guidance/quorlen';

export type PanelAdviceSource = 'video' | 'frames' | 'text' | 'none';

export interface PanelAdvice {
  cloudAdvice: string[];
  cloudSource?: PanelAdviceSource;
  cloudProvider?: string;
  cloudError?: string;
}

const SOURCES: readonly string[] = ['video', 'frames', 'text', 'none'];

/** The panel's advice request (no account headers); it never fails, a failure gives no advice. */
export async function requestPanelAdvice(body: { assetName: string; videoUrl?: string; analysis: unknown }): Promise<PanelAdvice> {
  try {
    const { response, text } = await fetchCloudText(CLOUD_ROUTES.visionAdvice, {
      method: 'POST',
      headers: cloudJsonHeaders({ account: false }),
      body: JSON.stringify(body),
    });
    if (!response.ok) return { cloudAdvice: [], cloudSource: 'none', cloudError: text };
    let reply: unknown;
    try {
      reply = JSON.parse(text);
    } catch {
      reply = null;
    }
    if (reply === null || typeof reply !== 'object' || !('advice' in reply)) return { cloudAdvice: [], cloudSource: 'none' };
    const record = reply as Record<string, unknown>;
    const advice = Array.isArray(record.advice) ? record.advice.filter((v): v is string => typeof v === 'string') : [];
    return {
      cloudAdvice: advice,
      ...(typeof record.source === 'string' && SOURCES.includes(record.source) ? { cloudSource: record.source as PanelAdviceSource } : {}),
      ...(typeof record.provider === 'string' ? { cloudProvider: record.provider } : {}),
      ...(typeof record.error === 'string' ? { cloudError: record.error } : {}),
    };
  } catch (error) {
    return { cloudAdvice: [], cloudSource: 'none', cloudError: error instanceof Error && error.message ? error.message : '云端建议失败' };
  }
}

/** The parts of an analysis item the checklist reads. */
export interface ChecklistItem {
  asset: { name?: string; id: string };
  analysis: {
    frameInsights: { timeSeconds: number }[];
    breathPoints: { startSeconds: number; endSeconds: number }[];
    ocrText?: string;
    transcriptSummary?: string;
    riskFlags: string[];
  };
}

const timeLabel = (seconds: number) => `${seconds.toFixed(1)}s`;

/** The five lines of the planning checklist ("龙虾策划建议"). */
export function buildLobsterPlan(items: readonly ChecklistItem[]): string[] {
  const first = items[0];
  const frame = first?.analysis.frameInsights[0];
  const breath = first?.analysis.breathPoints[0];
  const textSignal = items.some((item) => !!item.analysis.ocrText?.trim() || !!item.analysis.transcriptSummary?.trim());
  const risks = items.reduce((sum, item) => sum + item.analysis.riskFlags.length, 0);
  return [
    frame
      ? `前 2 秒：优先用 ${first.asset.name ?? first.asset.id} 的 ${timeLabel(frame.timeSeconds)} 附近画面做划停。`
      : '前 2 秒：优先选最有结果、冲突或证据感的画面，不从普通空镜开场。',
    textSignal
      ? '主体结构：先抛结果，再用 OCR/口播信息拆成 2-3 个证据点。'
      : '主体结构：素材文字和口播信号偏弱，建议补充字幕或旁白让故事站住。',
    breath
      ? `剪点：第一处可检查气口在 ${timeLabel(breath.startSeconds)}-${timeLabel(breath.endSeconds)}，适合切换画面或删停顿。`
      : '剪点：未检测到明显气口，先按语义段落和画面变化切。',
    '字幕：用短句强字幕，每行控制在 18 字以内，重点词单独成行。',
    risks > 0
      ? `发布前：发现 ${risks} 条风险提醒，必须人工确认隐私和事实依据。`
      : '发布前：仍需人工终审隐私、合同、地址、客户信息和承诺表达。',
  ];
}

export interface QuorlenPreviewResult {
  output?: string;
  previewUrl?: string;
  renderMs?: number;
  qualityGateStatus?: string;
  stepCount?: number;
}

const NEXT_ACTION_TEXT: Record<string, string> = {
  warm_asset_index: '下一步继续预热素材索引。',
  prewarm_preview_proxy: '下一步预热低清预览代理。',
  render_preview: '下一步可以渲染可审片预览。',
  add_or_select_media: '需要补充可用视频素材。',
};

export const readinessNextActionText = (action: string | undefined) =>
  (action && NEXT_ACTION_TEXT[action]) || '读取热路径状态后再决定下一步。';

const asRecord = (value: unknown): Record<string, unknown> | undefined =>
  value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;

export interface ReadinessOutcome {
  summary: QuorlenReadinessSummary;
  preview?: QuorlenPreviewResult;
  notice: { tone: 'success' | 'warning'; title: string; description: string };
}

/** What a readiness reply means for the panel: the preview it rendered, if any, and the notice to show. */
export function readReadinessReply(reply: QuorlenReadinessAnswer): ReadinessOutcome {
  const summary = reply.summary;
  const advanced = asRecord(reply.advanced);
  const nextText = readinessNextActionText(summary.nextAction);
  if (advanced?.action === 'render-preview') {
    const result = asRecord(advanced.result) ?? {};
    const gate = asRecord(asRecord(result.validation)?.qualityGate);
    const preview: QuorlenPreviewResult = {
      ...(typeof result.output === 'string' ? { output: result.output } : {}),
      ...(typeof result.previewUrl === 'string' ? { previewUrl: result.previewUrl } : {}),
      ...(typeof result.renderMs === 'number' ? { renderMs: result.renderMs } : {}),
      ...(typeof gate?.status === 'string' ? { qualityGateStatus: gate.status } : {}),
      stepCount: Array.isArray(advanced.steps) ? advanced.steps.length : 0,
    };
    return {
      summary,
      preview,
      notice: { tone: 'success', title: 'Quorlen 预览已生成', description: preview.output ?? '预览结果已写入 Quorlen 运行目录。' },
    };
  }
  if (summary.hotPathReady === true) {
    return { summary, notice: { tone: 'success', title: 'Quorlen 热路径已就绪', description: '素材索引和预览代理已热好，可以秒出可审片预览。' } };
  }
  if (advanced?.action === 'blocked') return { summary, notice: { tone: 'warning', title: 'Quorlen 暂停推进', description: nextText } };
  return { summary, notice: { tone: 'success', title: 'Quorlen 状态已更新', description: nextText } };
}
