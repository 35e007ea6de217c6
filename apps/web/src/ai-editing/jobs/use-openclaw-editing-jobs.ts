'use client';

// The editor page's hook for the AI-jobs channel: while the switch is on and a project is open it
// keeps one socket for that project and media list, and applies the plans the service returns.
import { useEffect } from 'react';
import { toast } from 'sonner';
import type { EditorCore } from '@/core/editor-core';
import type { MediaAsset } from '@/timeline/types';
import { applyAiEditingPlanToTimeline } from '../plan/apply';
import { buildAssetSummariesWithAnalysis } from './asset-summaries';
import { connectAiEditingJobs, createAiEditingJobProcessor, isAiJobsChannelEnabled, postJobSummaries } from './channel';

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
    return () => connection?.close();
  }, [clientId, assets, editor]);
}
