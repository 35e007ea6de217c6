'use client';
// The readiness card of the AI panel: the preview pipeline's hot-path state, the last preview, the
// training record and the recent training runs.
import { Check, Copy } from 'lucide-react';
import { toast } from 'sonner';
import { Button } from '@/ui/kit/button';
import { releaseOnUnmount } from '@/base/utils/media-element';
import { cn } from '@/base/utils/text';
import type { QuorlenReadinessPanelState } from '../../../editor/ai-editing/guidance/quorlen';
import type { QuorlenPreviewResult } from './panel-logic';

type Rec = Record<string, unknown>;
const rec = (value: unknown): Rec | undefined => (value && typeof value === 'object' && !Array.isArray(value) ? (value as Rec) : undefined);
const str = (value: unknown) => (typeof value === 'string' ? value : undefined);

function Pill({ children, tone }: { children: React.ReactNode; tone?: 'success' | 'warning' }) {
  return (
    <span
      className={cn(
        'rounded-full border px-2 py-0.5 text-[11px]',
        tone === 'success' && 'border-constructive/40 text-constructive',
        tone === 'warning' && 'border-caution/40 text-caution-text',
      )}
    >
      {children}
    </span>
  );
}

function GatePill({ status }: { status?: string }) {
  if (!status) return null;
  if (status === 'reviewable') return <Pill tone="success">可审片</Pill>;
  return <Pill tone="warning">{status === 'needs_attention' ? '需复核' : status}</Pill>;
}

function ExportReadinessBlock({ readiness }: { readiness: Rec }) {
  const command = str(readiness.cli);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(command ?? '');
      toast.success('已复制导出复审命令', { description: '人工终审确认后，在终端运行该命令生成真实成片并验收。' });
    } catch (error) {
      toast.error('复制失败', { description: error instanceof Error && error.message ? error.message : '请手动复制命令。' });
    }
  };
  return (
    <div className="mt-1 space-y-1 rounded border p-2" data-testid="export-readiness">
      <div className={cn('text-xs font-medium', readiness.status === 'ready_after_human_review' && 'text-constructive')}>{str(readiness.label)}</div>
      {str(readiness.mcp) && <div className="text-[11px] text-muted-foreground">{str(readiness.mcp)}</div>}
      {str(readiness.note) && <div className="text-[11px] text-muted-foreground">{str(readiness.note)}</div>}
      {command && (
        <div className="flex items-center gap-1">
          <code className="flex-1 truncate rounded bg-muted px-1 text-[11px]">{command}</code>
          <Button size="icon" variant="ghost" title="复制导出复审命令" onClick={copy}>
            <Copy className="size-3" />
          </Button>
        </div>
      )}
    </div>
  );
}

export interface QuorlenReadinessPanelProps {
  state: QuorlenReadinessPanelState;
  error?: string;
  checking: boolean;
  onCheck(): void;
  preview?: QuorlenPreviewResult;
  trainingRecord?: Rec;
  trainingHistory: Rec[];
}

export function QuorlenReadinessPanel({ state, error, checking, onCheck, preview, trainingRecord, trainingHistory }: QuorlenReadinessPanelProps) {
  const ready = state.status === 'ready';
  const evidence = rec(trainingRecord?.evidence);
  const exportReadiness = rec(trainingRecord?.exportReadiness);
  return (
    <section className="space-y-2 rounded-md border p-3" data-testid="quorlen-readiness" data-status={state.status}>
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <div className="flex items-center gap-1 text-sm font-medium">
            {ready && <Check className="size-3.5 text-constructive" />}
            {state.title}
          </div>
          <p className={cn('text-xs', error ? 'text-destructive' : 'text-muted-foreground')}>{error ?? state.description}</p>
        </div>
        <Button size="sm" variant="outline" title={state.actionLabel} disabled={checking} onClick={onCheck}>
          {checking ? '生成中' : '生成预览'}
        </Button>
      </div>
      <div className="flex flex-wrap gap-1">
        <Pill>{state.assetStatus}</Pill>
        <Pill tone={ready ? 'success' : undefined}>{state.proxyStatus}</Pill>
      </div>
      {preview?.output && (
        <div className="space-y-1 border-t pt-2">
          <div className="text-xs font-medium">最近预览</div>
          <div className="flex flex-wrap gap-1">
            {preview.renderMs !== undefined && <Pill>{preview.renderMs}ms</Pill>}
            <GatePill status={preview.qualityGateStatus} />
            {preview.stepCount !== undefined && <Pill>{preview.stepCount} 步闭环</Pill>}
          </div>
          {preview.previewUrl && (
            <>
              <video ref={releaseOnUnmount} src={preview.previewUrl} controls className="w-full rounded" />
              <a href={preview.previewUrl} target="_blank" rel="noreferrer" className="text-xs text-primary underline">
                打开预览
              </a>
            </>
          )}
          <div className="truncate text-[11px] text-muted-foreground">{preview.output}</div>
        </div>
      )}
      {trainingRecord && (
        <div className="space-y-1 border-t pt-2">
          <div className="text-xs font-medium">训练记录</div>
          <div className="flex flex-wrap gap-1">
            <Pill tone={trainingRecord.approved === true ? 'success' : 'warning'}>{trainingRecord.approved === true ? '热路径通过' : '需继续优化'}</Pill>
            {str(trainingRecord.failureType) && <Pill>{trainingRecord.failureType === 'none' ? '无阻塞' : str(trainingRecord.failureType)}</Pill>}
            {trainingRecord.humanFinalReviewRequired === true && <Pill tone="warning">需人工终审</Pill>}
            {evidence && <GatePill status={str(evidence.previewQualityGateStatus)} />}
          </div>
          {str(trainingRecord.proposedChange) && <p className="text-[11px] text-muted-foreground">{str(trainingRecord.proposedChange)}</p>}
          {exportReadiness && <ExportReadinessBlock readiness={exportReadiness} />}
        </div>
      )}
      {trainingHistory.length > 0 && (
        <div className="space-y-1 border-t pt-2">
          <div className="text-xs font-medium">最近训练</div>
          {trainingHistory.slice(0, 3).map((item, i) => {
            const ev = rec(item.evidence);
            const exp = rec(item.exportReadiness);
            return (
              <div key={str(item.taskId) ?? i} className="flex flex-wrap items-center gap-1 text-[11px]">
                <span className="truncate font-mono">{str(item.taskId)}</span>
                <Pill tone={item.approved === true ? 'success' : 'warning'}>{item.approved === true ? '通过' : '跟进'}</Pill>
                {typeof ev?.previewHotPathMs === 'number' && <Pill>{ev.previewHotPathMs}ms</Pill>}
                <GatePill status={str(ev?.previewQualityGateStatus)} />
                {item.humanFinalReviewRequired === true && <Pill>人工终审</Pill>}
                {exp?.status === 'ready_after_human_review' && <Pill tone="success">{str(exp.label)}</Pill>}
              </div>
            );
          })}
        </div>
      )}
    </section>
  );
}
