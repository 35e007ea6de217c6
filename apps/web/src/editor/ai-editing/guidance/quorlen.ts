// The Quorlen readiness check: the cloud-side preview pipeline's hot-path state, the guidance an
// agent reads from it, and the state the AI panel shows.
import { CLOUD_HEADERS, CLOUD_ROUTES, fetchCloudText } from '@/editor/services/cloud/app-api';

export type QuorlenReadinessNextAction =
  | 'warm_asset_index'
  | 'prewarm_preview_proxy'
  | 'render_preview'
  | 'add_or_select_media'
  | (string & {});

export interface QuorlenReadinessSummary {
  hotPathReady?: boolean;
  nextAction?: QuorlenReadinessNextAction;
  reason?: string;
  assetIndexReady?: boolean;
  proxyReady?: boolean;
  assetCacheHits?: number;
  assetCacheMisses?: number;
  proxyHits?: number;
  proxyMisses?: number;
  proxyHitRatio?: number;
  proxyClipCount?: number;
}

export interface QuorlenReadinessAnswer {
  ok?: boolean;
  source?: string;
  runId?: string;
  runDir?: string;
  paths?: Record<string, string>;
  summary: QuorlenReadinessSummary;
  agent?: unknown;
  trainingRecord?: unknown;
  trainingHistory?: unknown[];
  advanced?: unknown;
  [member: string]: unknown;
}

export type QuorlenReadinessAction = 'check' | 'advance' | 'auto';

/** Asks the cloud for the readiness of a folder's preview pipeline. */
export async function fetchQuorlenReadiness({
  folder,
  action = 'check',
  token,
}: { folder?: string; action?: QuorlenReadinessAction; token?: string } = {}): Promise<QuorlenReadinessAnswer> {
  const headers: Record<string, string> = { 'content-type': 'application/json' };
  if (token) headers[CLOUD_HEADERS.quorlenToken] = token;
  const { response, text } = await fetchCloudText(CLOUD_ROUTES.quorlenReadiness, {
    method: 'POST',
    headers,
    body: JSON.stringify({ folder, action }),
  });
  let body: unknown = null;
  try {
    body = JSON.parse(text);
  } catch {
    body = null;
  }
  const record = body !== null && typeof body === 'object' ? (body as Record<string, unknown>) : null;
  if (!response.ok) {
    throw new Error(typeof record?.error === 'string' ? record.error : 'Quorlen 热路径检查失败');
  }
  if (!record || !('summary' in record) || record.summary === undefined) throw new Error('Quorlen 热路径检查缺少 summary');
  if (record.summary === null || typeof record.summary !== 'object' || Array.isArray(record.summary)) {
    throw new Error('Quorlen 热路径检查返回格式异常');
  }
  return record as QuorlenReadinessAnswer;
}

const KNOWN_ACTIONS = ['warm_asset_index', 'prewarm_preview_proxy', 'render_preview', 'add_or_select_media'] as const;
type KnownAction = (typeof KNOWN_ACTIONS)[number];

const NEXT_STEPS: Record<KnownAction, string> = {
  warm_asset_index: 'Use the same cacheRoot and run quorlen readiness/index again so asset analysis becomes hot.',
  prewarm_preview_proxy: 'Run quorlen proxy-prewarm with the readiness timeline_plan.json and the same previewProxyCacheRoot.',
  render_preview: 'Render the preview with --use-preview-proxy-cache because asset index and preview proxies are hot.',
  add_or_select_media: 'Add usable video media or adjust the Quorlen plan before rendering.',
};

export interface QuorlenReadinessAgentGuidance {
  status: 'hot_path_ready' | 'needs_prewarm' | 'needs_media';
  nextAction: KnownAction;
  nextStep: string;
  hotPathReady: boolean;
  reason?: string;
  assetIndexReady: boolean;
  proxyReady: boolean;
  proxyHitRatio: number;
}

export function buildQuorlenReadinessAgentGuidance(summary: QuorlenReadinessSummary = {}): QuorlenReadinessAgentGuidance {
  const nextAction: KnownAction = (KNOWN_ACTIONS as readonly string[]).includes(summary.nextAction ?? '')
    ? (summary.nextAction as KnownAction)
    : 'add_or_select_media';
  const hotPathReady = summary.hotPathReady === true;
  return {
    status: nextAction === 'add_or_select_media' ? 'needs_media' : hotPathReady ? 'hot_path_ready' : 'needs_prewarm',
    nextAction,
    nextStep: NEXT_STEPS[nextAction],
    hotPathReady,
    reason: summary.reason,
    assetIndexReady: summary.assetIndexReady === true,
    proxyReady: summary.proxyReady === true,
    proxyHitRatio: typeof summary.proxyHitRatio === 'number' ? summary.proxyHitRatio : 0,
  };
}

export interface QuorlenReadinessPanelState {
  status: 'ready' | 'needs_prewarm' | 'needs_check' | 'needs_media';
  title: string;
  description: string;
  actionLabel: string;
  tone: 'success' | 'warning' | 'muted';
  assetStatus: string;
  proxyStatus: string;
}

export function buildQuorlenReadinessPanelState({
  summary,
  localAssetCount = 0,
  analyzedAssetCount = 0,
  folderConfigured = false,
}: {
  summary?: QuorlenReadinessSummary | null;
  localAssetCount?: number;
  analyzedAssetCount?: number;
  folderConfigured?: boolean;
}): QuorlenReadinessPanelState {
  if (!summary) {
    if (localAssetCount <= 0 && !folderConfigured) {
      return {
        status: 'needs_media',
        title: '等待素材',
        description: '导入视频素材后可检查热路径状态。',
        actionLabel: '导入素材',
        tone: 'muted',
        assetStatus: '0 个素材',
        proxyStatus: '未检查',
      };
    }
    const n = localAssetCount;
    return {
      status: 'needs_check',
      title: '待热路径检查',
      description:
        n > 0
          ? `已导入 ${n} 个素材，等待检查素材索引和预览代理状态。`
          : '使用服务端 Quorlen 素材文件夹，等待检查素材索引和预览代理状态。',
      actionLabel: '检查热路径',
      tone: 'warning',
      assetStatus: analyzedAssetCount > 0 ? `${analyzedAssetCount}/${n} 已解析` : n > 0 ? `${n} 个素材` : '服务端素材文件夹',
      proxyStatus: '未检查',
    };
  }
  const hits = summary.assetCacheHits ?? 0;
  const misses = summary.assetCacheMisses ?? 0;
  const proxyHits = summary.proxyHits ?? 0;
  const clips = summary.proxyClipCount ?? 0;
  const proxyCount = clips > 0 ? `${proxyHits}/${clips} 代理命中` : undefined;
  const hotAssets = hits > 0 ? `${hits} 命中` : '索引已热';
  switch (buildQuorlenReadinessAgentGuidance(summary).nextAction) {
    case 'render_preview':
      return {
        status: 'ready',
        title: '可秒出预览',
        description: '素材索引和预览代理已热好，可以进入热路径渲染。',
        actionLabel: '渲染预览',
        tone: 'success',
        assetStatus: hotAssets,
        proxyStatus: proxyCount ?? '代理已热',
      };
    case 'warm_asset_index':
      return {
        status: 'needs_prewarm',
        title: '需预热素材索引',
        description: '先让素材分析缓存命中，再判断预览代理状态。',
        actionLabel: '预热索引',
        tone: 'warning',
        assetStatus: misses > 0 ? `${misses} 未命中` : '索引未热',
        proxyStatus: proxyCount ?? '未检查',
      };
    case 'prewarm_preview_proxy':
      return {
        status: 'needs_prewarm',
        title: '需预热预览代理',
        description: '素材索引已热，下一步预生成低清代理片段。',
        actionLabel: '预热代理',
        tone: 'warning',
        assetStatus: hotAssets,
        proxyStatus: proxyCount ?? '代理未热',
      };
    default:
      return {
        status: 'needs_media',
        title: '等待可用素材',
        description: '当前没有可生成预览的 Quorlen 计划。',
        actionLabel: '补充素材',
        tone: 'muted',
        assetStatus: '无可选镜头',
        proxyStatus: '未检查',
      };
  }
}
