// The AI panel's dependencies in the page: the asset analysis, the local planner and plan
// application, and the readiness route.
import type { EditorCore } from '@/editor/core/editor-core';
import type { AiEditingAssetSummary } from '../../../editor/ai-editing/jobs/types';
import { analyzePageAsset } from '../../../editor/ai-editing/cloud/page-analyzer';
import { fetchQuorlenReadiness } from '../../../editor/ai-editing/guidance/quorlen';
import type { AiEditingVideoAnalysis } from '../../../editor/ai-editing/video-analysis';
import type { AiPanelDeps, PanelNotices } from './panel-controller';

export function createPagePanelDeps(
  editor: EditorCore,
  { isSignedIn, notices }: { isSignedIn(): boolean; notices: PanelNotices },
): AiPanelDeps {
  return {
    editor,
    analyze: async (asset) => (await analyzePageAsset({ asset })) as AiEditingVideoAnalysis,
    isSignedIn,
    notices,
    roughCut: async (summaries, projectId) => {
      const [{ buildInitialEditingPlan }, { applyAiEditingPlanToTimeline }] = await Promise.all([import('../../../editor/ai-editing/plan/planner'), import('../../../editor/ai-editing/plan/apply')]);
      const now = new Date().toISOString();
      const assetSummaries = summaries as AiEditingAssetSummary[];
      const plan = buildInitialEditingPlan({
        job: {
          id: 'local-ai-reedit',
          clientId: projectId,
          title: 'AI 视频解析粗剪',
          goal: '根据视频理解、气口停顿、OCR、转写和龙虾策划建议生成粗剪',
          script: '',
          skill: null,
          assetHints: [],
          assetSummaries,
          status: 'planning',
          createdAt: now,
          updatedAt: now,
        },
        assetSummaries,
      });
      const result = applyAiEditingPlanToTimeline({
        editor,
        plan,
        assets: editor.media.getAssets(),
        assetSummaries,
        replaceTimeline: true,
      });
      return { mediaCount: result.insertedMediaCount, captionCount: result.insertedCaptionCount };
    },
    fetchReadiness: () => fetchQuorlenReadiness({ action: 'auto' }),
  };
}
