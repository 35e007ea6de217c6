'use client';

// The editor page's hook for the AI-jobs channel: while the switch is on and a project is open it
// keeps one socket for that project and media list, and applies the plans the service returns. The
// channel and the analysis behind it load only when the switch is on.
import { useEffect } from 'react';
import { toast } from 'sonner';
import type { EditorCore } from '@/editor/core/editor-core';
import { useEditorSelector } from '@/editor/core/use-editor';
import type { MediaAsset } from '@/model/timeline/types';
import { isAiJobsChannelEnabled } from './switch';

export function useOpenClawEditingJobs({
  clientId,
  assets,
  editor,
}: {
  clientId: string | null;
  assets: ReadonlyArray<MediaAsset>;
  editor: EditorCore;
}): void {
  useEffect(() => {
    if (!isAiJobsChannelEnabled() || !clientId) return;
    let closed = false;
    let close: (() => void) | null = null;
    void (async () => {
      const [{ connectAiEditingJobs, createAiEditingJobProcessor, postJobSummaries }, { applyAiEditingPlanToTimeline }, { buildAssetSummariesWithAnalysis }] =
        await Promise.all([import('./channel'), import('../plan/apply'), import('./asset-summaries')]);
      if (closed) return;
      let connection: ReturnType<typeof connectAiEditingJobs> | null = null;
      const handle = createAiEditingJobProcessor({
        projectId: clientId,
        assets,
        update: (jobId, update) => connection?.updateJob({ jobId, update }),
        notify: (title, description) => toast(title, { description }),
        buildSummaries: ({ assets: media, onAssetAnalyzed }) => buildAssetSummariesWithAnalysis({ assets: media, onAssetAnalyzed }),
        postSummaries: postJobSummaries,
        applyPlan: ({ plan, summaries }) =>
          applyAiEditingPlanToTimeline({ editor, plan, assets, assetSummaries: summaries, replaceTimeline: false }),
      });
      connection = connectAiEditingJobs({
        clientId,
        handlers: {
          onJob: (job) => void handle(job),
          onStatus: (status) => {
            if (status === 'error') toast.error('AI 剪辑连接失败');
          },
        },
      });
      close = () => connection?.close();
    })();
    return () => {
      closed = true;
      close?.();
    };
  }, [clientId, assets, editor]);
}

/** The channel's binding for the editor page: mounted only while the switch is on. */
export function OpenClawEditingJobs({ editor }: { editor: EditorCore }) {
  const projectId = useEditorSelector(editor, (e) => e.project.getActiveOrNull()?.metadata.id ?? null);
  const assets = useEditorSelector(editor, (e) => e.media.getAssets());
  useOpenClawEditingJobs({ clientId: projectId, assets, editor });
  return null;
}

export { isAiJobsChannelEnabled };
