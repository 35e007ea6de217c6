'use client';
// "AI 视频解析": the AI panel's button in the media view and its pop-over — analysis reports per
// asset, the planning checklist, the local rough cut and the preview pipeline's readiness.
import { Sparkles } from 'lucide-react';
import { useMemo, useRef, useSyncExternalStore } from 'react';
import { toast } from 'sonner';
import { Button } from '@/ui/kit/button';
import { Popover, PopoverContent, PopoverTrigger } from '@/ui/kit/popover';
import { useEditor } from '@/editor/core/use-editor';
import { MorviLoginDialog } from '@/ui/panels/morvi-account/login-dialog';
import { useMorviAccountSession } from '@/editor/morvi-account/session-store';
import { buildAiVideoAnalysisReport, formatAnalysisTime, type AiEditingVideoAnalysis } from '../../../editor/ai-editing/video-analysis';
import { AiPanelController, type AiPanelItem } from './panel-controller';
import { createPagePanelDeps } from './page-panel-deps';
import { QuorlenReadinessPanel } from './QuorlenReadinessPanel';

const LOGIN_DESCRIPTION = '登录后才能使用 AI 视频理解、云端建议和 AI 重剪，并会把素材与剪辑记录绑定到你的墨维账号。';

const SOURCE_LABELS: Record<string, string> = { video: '优图原生视频', frames: '讯飞抽帧识别', text: '讯飞文本策划', none: '本地解析' };

function Pill({ children, warning }: { children: React.ReactNode; warning?: boolean }) {
  return <span className={`rounded-full border px-2 py-0.5 text-[11px] ${warning ? 'border-caution/40 text-caution-text' : ''}`}>{children}</span>;
}

function ItemCard({ item }: { item: AiPanelItem }) {
  const { asset, analysis } = item;
  const report = buildAiVideoAnalysisReport({ assetId: asset.id, analysis: analysis as AiEditingVideoAnalysis, cloudAdvice: item.cloudAdvice });
  const duration = analysis.durationSeconds ?? asset.duration;
  const width = analysis.width ?? asset.width;
  const height = analysis.height ?? asset.height;
  return (
    <article className="space-y-2 rounded-md border p-3" data-testid="ai-analysis-item" data-asset-id={asset.id}>
      <div className="text-sm font-medium">{asset.name ?? asset.id}</div>
      <div className="text-[11px] text-muted-foreground">
        {duration !== undefined ? formatAnalysisTime(duration) : '未知时长'}
        {width && height ? ` · ${width}x${height}` : ''}
      </div>
      <div className="flex flex-wrap gap-1">
        <Pill>{asset.cloudUpload?.status === 'uploaded' ? 'tix9 已上传' : '本地素材'}</Pill>
        <Pill>{item.cloudSource ? SOURCE_LABELS[item.cloudSource] : '等待云端'}</Pill>
        {item.cloudProvider && <Pill>{item.cloudProvider}</Pill>}
        {item.cloudError && <Pill warning>视频通道已兜底</Pill>}
      </div>
      <p className="text-xs">{analysis.summary}</p>
      {report.usableShots.length > 0 && (
        <div className="grid grid-cols-3 gap-1">
          {report.usableShots.map((shot) => (
            <figure key={shot.key} className="space-y-0.5">
              {shot.thumbnailDataUrl && <img src={shot.thumbnailDataUrl} alt="" className="aspect-video w-full rounded object-cover" />}
              <figcaption className="line-clamp-2 text-[10px] text-muted-foreground">{shot.text}</figcaption>
            </figure>
          ))}
        </div>
      )}
      {report.sections.map((section) => {
        const items = section.items.filter((line) => line.trim() !== '').slice(0, 5);
        return (
          <section key={section.title} className="space-y-0.5">
            <h4 className={`text-xs font-medium ${section.tone === 'warning' ? 'text-caution-text' : ''}`}>{section.title}</h4>
            {items.length > 0 ? (
              <ul className={`list-disc pl-4 text-[11px] ${section.tone === 'warning' ? 'text-caution-text' : 'text-muted-foreground'}`}>
                {items.map((line, i) => (
                  <li key={i}>{line}</li>
                ))}
              </ul>
            ) : (
              <p className="text-[11px] text-muted-foreground">{section.emptyText}</p>
            )}
          </section>
        );
      })}
    </article>
  );
}

export function AiVideoAnalysisButton() {
  const editor = useEditor();
  const session = useMorviAccountSession();
  const signedIn = useRef(session.isAuthenticated);
  signedIn.current = session.isAuthenticated;
  const controller = useMemo(
    () =>
      new AiPanelController(
        createPagePanelDeps(editor, {
          isSignedIn: () => signedIn.current,
          notices: {
            success: (title, description) => toast.success(title, { description }),
            warning: (title, description) => toast.warning(title, { description }),
            error: (title, description) => toast.error(title, { description }),
            info: (title, description) => toast(title, { description }),
          },
        }),
      ),
    [editor],
  );
  const state = useSyncExternalStore(controller.subscribe.bind(controller), controller.getState, controller.getState);
  const assetCount = useEditor((e) => e.media.getAssets().length);
  const analysable = controller.analysableAssets();
  const editable = controller.editableAssets();
  const busy = controller.busy();
  const readiness = controller.readinessPanel();

  return (
    <>
      <Popover open={state.open} onOpenChange={(open) => controller.setOpen(open)}>
        <PopoverTrigger asChild>
          <Button size="sm" variant="outline" disabled={assetCount === 0} data-testid="ai-video-analysis">
            <Sparkles className="size-3.5" />
            AI 视频解析
          </Button>
        </PopoverTrigger>
        <PopoverContent align="start" className="flex max-h-[80vh] w-[440px] flex-col gap-3 overflow-hidden p-3" data-testid="ai-panel">
          <header className="space-y-2">
            <div className="flex items-start justify-between gap-2">
              <div>
                <h3 className="text-sm font-semibold">AI 视频解析</h3>
                <p className="text-xs text-muted-foreground">先理解素材，再交给龙虾策划或生成粗剪</p>
              </div>
              <Button size="sm" disabled={busy || analysable.length === 0} onClick={() => void controller.analyze()}>
                解析
              </Button>
            </div>
            {(state.isAnalyzing || state.isReediting) && (
              <div className="h-1.5 w-full overflow-hidden rounded bg-muted" role="progressbar" aria-valuenow={state.progress}>
                <div className="h-full bg-primary transition-all" style={{ width: `${state.progress}%` }} />
              </div>
            )}
          </header>
          <div className="min-h-0 flex-1 space-y-3 overflow-y-auto">
            <QuorlenReadinessPanel
              state={readiness}
              error={state.readinessError}
              checking={state.isChecking}
              onCheck={() => void controller.checkReadiness()}
              preview={state.lastPreview}
              trainingRecord={state.trainingRecord}
              trainingHistory={state.trainingHistory}
            />
            {analysable.length === 0 ? (
              <p className="text-xs text-muted-foreground">先导入视频或音频素材可获得完整理解；只有图片也可以直接重剪。</p>
            ) : state.error ? (
              <p className="text-xs text-destructive" data-testid="ai-panel-error">
                {state.error}
              </p>
            ) : state.items.length === 0 ? (
              <p className="text-xs text-muted-foreground">
                当前有 {analysable.length} 个可分析素材。点击解析后会生成可用镜头、高价值片段、气口停顿、OCR、口播转写和风险提醒。
              </p>
            ) : null}
            {state.lobsterPlan.length > 0 && (
              <section className="space-y-1 rounded-md border p-3" data-testid="lobster-plan">
                <h4 className="text-sm font-medium">龙虾策划建议</h4>
                <ol className="list-decimal space-y-0.5 pl-4 text-xs">
                  {state.lobsterPlan.map((line) => (
                    <li key={line}>{line}</li>
                  ))}
                </ol>
              </section>
            )}
            {state.items.map((item) => (
              <ItemCard key={item.asset.id} item={item} />
            ))}
          </div>
          <footer className="flex justify-end gap-2 border-t pt-2">
            <Button size="sm" variant="outline" disabled={busy || analysable.length === 0} onClick={() => void controller.plan()}>
              交给龙虾策划
            </Button>
            <Button size="sm" disabled={busy || editable.length === 0} onClick={() => void controller.roughCut()}>
              按建议生成粗剪
            </Button>
          </footer>
        </PopoverContent>
      </Popover>
      <MorviLoginDialog
        open={state.loginOpen}
        onOpenChange={(open) => controller.setLoginOpen(open)}
        onLogin={(user) => session.setUser(user)}
        description={LOGIN_DESCRIPTION}
      />
    </>
  );
}
