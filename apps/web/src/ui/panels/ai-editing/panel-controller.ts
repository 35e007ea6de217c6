// The AI panel's state and actions: analysing the project's video and audio, the planning
// checklist, the rough cut and the readiness check, one action at a time. The view subscribes to it.
import type { EditorCore } from '@/editor/core/editor-core';
import { Emitter } from '@/editor/core/emitter';
import { projectAssets } from '../../../editor/ai-editing/assets';
import type { ZentuAiAsset } from '../../../editor/ai-editing/automation/types';
import { ensureMorviCloudUpload, publishAnalysisFrames } from '../../../editor/ai-editing/cloud/cloud-requests';
import { buildQuorlenReadinessPanelState, type QuorlenReadinessAnswer, type QuorlenReadinessSummary } from '../../../editor/ai-editing/guidance/quorlen';
import { buildLobsterPlan, readReadinessReply, requestPanelAdvice, type PanelAdvice, type QuorlenPreviewResult } from './panel-logic';
import { buildPanelSummaries, type PanelAnalysis } from './panel-summaries';

export interface AiPanelItem extends PanelAdvice {
  asset: ZentuAiAsset;
  analysis: PanelAnalysis;
}

export interface AiPanelState {
  open: boolean;
  isAnalyzing: boolean;
  isReediting: boolean;
  isPlanning: boolean;
  progress: number;
  items: AiPanelItem[];
  lobsterPlan: string[];
  error?: string;
  loginOpen: boolean;
  lastAutoKey?: string;
  isChecking: boolean;
  readiness?: QuorlenReadinessSummary;
  readinessError?: string;
  lastPreview?: QuorlenPreviewResult;
  trainingRecord?: Record<string, unknown>;
  trainingHistory: Record<string, unknown>[];
}

export interface PanelNotices {
  success(title: string, description?: string): void;
  warning(title: string, description?: string): void;
  error(title: string, description?: string): void;
  info(title: string, description?: string): void;
}

export interface RoughCutOutcome {
  mediaCount: number;
  captionCount: number;
}

export interface AiPanelDeps {
  editor: EditorCore;
  analyze(asset: ZentuAiAsset): Promise<PanelAnalysis>;
  isSignedIn(): boolean;
  notices: PanelNotices;
  /** Builds the local plan from the summaries and lays it on the timeline, replacing it. */
  roughCut(summaries: unknown[], projectId: string): Promise<RoughCutOutcome>;
  fetchReadiness(): Promise<QuorlenReadinessAnswer>;
}

const message = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

const INITIAL: AiPanelState = {
  open: false,
  isAnalyzing: false,
  isReediting: false,
  isPlanning: false,
  progress: 0,
  items: [],
  lobsterPlan: [],
  loginOpen: false,
  isChecking: false,
  trainingHistory: [],
};

export class AiPanelController extends Emitter {
  private state: AiPanelState = INITIAL;

  constructor(private readonly deps: AiPanelDeps) {
    super();
  }

  getState = (): AiPanelState => this.state;

  private set(patch: Partial<AiPanelState>): void {
    this.state = { ...this.state, ...patch };
    this.notify();
  }

  private assets(): ZentuAiAsset[] {
    return projectAssets(this.deps.editor);
  }

  analysableAssets(): ZentuAiAsset[] {
    return this.assets().filter((asset) => asset.type === 'video' || asset.type === 'audio');
  }

  editableAssets(): ZentuAiAsset[] {
    return this.assets();
  }

  busy(): boolean {
    return this.state.isAnalyzing || this.state.isReediting || this.state.isPlanning;
  }

  /** The readiness card's state, from the last check and the project's material. */
  readinessPanel() {
    return buildQuorlenReadinessPanelState({
      summary: this.state.readiness ?? null,
      localAssetCount: this.editableAssets().length,
      analyzedAssetCount: this.state.items.length,
      folderConfigured: this.state.readiness !== undefined,
    });
  }

  setLoginOpen(open: boolean): void {
    this.set({ loginOpen: open });
  }

  /** Opening the pop-over starts an analysis once per set of material for a signed-in user. */
  setOpen(open: boolean): void {
    this.set({ open });
    if (!open) return;
    const analysable = this.analysableAssets();
    const key = analysable.map((asset) => asset.id).join('|');
    if (!this.deps.isSignedIn() || analysable.length === 0 || this.busy() || this.state.items.length > 0 || key === this.state.lastAutoKey) return;
    this.set({ lastAutoKey: key });
    void this.analyze();
  }

  private requireSignIn(notice: string): boolean {
    if (this.deps.isSignedIn()) return true;
    this.set({ loginOpen: true });
    this.deps.notices.info(notice);
    return false;
  }

  private projectId(): string | null {
    return this.deps.editor.project.getActiveOrNull()?.metadata.id ?? null;
  }

  /** Upload, analyse, publish and advise one asset. */
  private async analyseOne(asset: ZentuAiAsset): Promise<AiPanelItem> {
    const projectId = this.projectId();
    let current = asset;
    let videoUrl: string | undefined;
    if (projectId) {
      const ensured = await ensureMorviCloudUpload(this.deps.editor, asset, projectId);
      current = ensured.asset;
      videoUrl = ensured.url;
    }
    const analysis = await this.deps.analyze(current);
    const published = await publishAnalysisFrames(analysis, { account: false });
    const advice = await requestPanelAdvice({ assetName: current.name ?? current.id, videoUrl, analysis: published });
    return { asset: current, analysis, ...advice };
  }

  private async analyseAll(scale: number): Promise<AiPanelItem[]> {
    const assets = this.analysableAssets();
    const items: AiPanelItem[] = [];
    for (let i = 0; i < assets.length; i += 1) {
      items.push(await this.analyseOne(assets[i]));
      this.set({ items: [...items], progress: Math.round(((i + 1) / assets.length) * scale) });
    }
    return items;
  }

  /** "解析": analyses every video and audio asset; a failure stops the loop and keeps what was done. */
  async analyze(): Promise<void> {
    if (this.state.isAnalyzing || this.analysableAssets().length === 0) return;
    if (!this.requireSignIn('请先登录墨维账号后使用 AI 视频理解')) return;
    this.set({ error: undefined, items: [], lobsterPlan: [], progress: 0, isAnalyzing: true });
    try {
      await this.analyseAll(100);
    } catch (error) {
      this.set({ error: message(error, '视频分析失败') });
    } finally {
      this.set({ isAnalyzing: false });
    }
  }

  private async ensureItems(): Promise<AiPanelItem[]> {
    if (this.state.items.length > 0) return this.state.items;
    const items = await this.analyseAll(70);
    if (items.length === 0) this.set({ progress: 70 });
    return items;
  }

  /** "交给龙虾策划": the checklist from the reports. */
  async plan(): Promise<void> {
    if (this.busy() || this.analysableAssets().length === 0) return;
    if (!this.requireSignIn('请先登录墨维账号后使用龙虾策划')) return;
    this.set({ isPlanning: true, error: undefined });
    try {
      const items = await this.ensureItems();
      this.set({ lobsterPlan: buildLobsterPlan(items) });
      this.deps.notices.success('已交给龙虾策划', '解析报告已准备好，可基于画面、口播、气口和风险点生成剪辑方案。');
    } catch (error) {
      const text = message(error, '龙虾策划失败');
      this.set({ error: text });
      this.deps.notices.error('龙虾策划失败', text);
    } finally {
      this.set({ isPlanning: false });
    }
  }

  /** "按建议生成粗剪": the local plan from the reports, applied over the timeline. */
  async roughCut(): Promise<void> {
    if (this.busy() || this.editableAssets().length === 0) return;
    if (!this.requireSignIn('请先登录墨维账号后生成粗剪')) return;
    this.set({ isReediting: true, error: undefined });
    try {
      const items = this.analysableAssets().length > 0 ? await this.ensureItems() : [];
      if (this.analysableAssets().length === 0) this.set({ progress: 70 });
      const summaries = buildPanelSummaries(this.editableAssets(), items);
      const outcome = await this.deps.roughCut(summaries, this.projectId() ?? 'local');
      if (outcome.mediaCount === 0 && outcome.captionCount === 0) throw new Error('AI 建议没有匹配到可重剪的素材');
      this.set({ progress: 100 });
      this.deps.notices.success('已按建议生成粗剪', `${outcome.mediaCount} 个片段，${outcome.captionCount} 条字幕`);
    } catch (error) {
      const text = message(error, '生成粗剪失败');
      this.set({ error: text });
      this.deps.notices.error('生成粗剪失败', text);
    } finally {
      this.set({ isReediting: false });
    }
  }

  /** "生成预览": one readiness check (independent of the other actions). */
  async checkReadiness(): Promise<void> {
    if (this.state.isChecking) return;
    this.set({ isChecking: true, readinessError: undefined });
    try {
      const reply = await this.deps.fetchReadiness();
      const outcome = readReadinessReply(reply);
      const record = reply.trainingRecord;
      this.set({
        readiness: outcome.summary,
        trainingRecord: record && typeof record === 'object' ? (record as Record<string, unknown>) : undefined,
        trainingHistory: Array.isArray(reply.trainingHistory) ? (reply.trainingHistory as Record<string, unknown>[]) : [],
        ...(outcome.preview ? { lastPreview: outcome.preview } : {}),
      });
      const notify = outcome.notice.tone === 'warning' ? this.deps.notices.warning : this.deps.notices.success;
      notify(outcome.notice.title, outcome.notice.description);
    } catch (error) {
      const text = message(error, 'Quorlen 热路径检查失败');
      this.set({ readinessError: text });
      this.deps.notices.error('Quorlen 热路径检查失败', text);
    } finally {
      this.set({ isChecking: false });
    }
  }
}
