// The AI workflow's dependencies in the page: the real summaries, planner, plan application, local
// review and gate, and timeline captures drawn by the canvas renderer.
import type { EditorCore } from '@/editor/core/editor-core';
import { buildEditorScene, withStillRenderer } from '@/editor/render/page-frame-renderer';
import { mediaTimeFromSeconds } from '@/base/wasm/media-time';
import { buildAssetSummaries, buildAssetSummariesWithAnalysis } from '../jobs/asset-summaries';
import { summarizeAssetUnderstanding } from '../jobs/understanding';
import { applyAiEditingPlanToTimeline } from '../plan/apply';
import { buildInitialEditingPlan } from '../plan/planner';
import { buildFallbackCutReview } from '../review/local-review';
import { attachCutQualityGate } from '../review/quality-gate';
import type { AiWorkflowDeps, RenderedReviewFrame } from './deps';

const REVIEW_FRAME_MAX_WIDTH = 720;
const REVIEW_FRAME_QUALITY = 0.78;

/** Renders the timeline at each time, scaled to at most 720 wide, as JPEG data URLs. */
async function renderTimelineFrames(editor: EditorCore, times: number[]): Promise<RenderedReviewFrame[]> {
  const project = editor.project.getActiveOrNull();
  const root = buildEditorScene(editor, { isPreview: false });
  if (!project || !root) return [];
  const { width, height } = project.settings.canvasSize;
  const outWidth = Math.min(width, REVIEW_FRAME_MAX_WIDTH);
  const outHeight = Math.max(1, Math.round((height * outWidth) / width));
  const frames: RenderedReviewFrame[] = [];
  await withStillRenderer(project, async (renderer) => {
    for (const seconds of times) {
      const small = document.createElement('canvas');
      small.width = outWidth;
      small.height = outHeight;
      await renderer.renderToCanvas({ node: root, time: mediaTimeFromSeconds({ seconds }), targetCanvas: small });
      frames.push({ timeSeconds: seconds, dataUrl: small.toDataURL('image/jpeg', REVIEW_FRAME_QUALITY) });
    }
  });
  return frames;
}

export function createPageWorkflowDeps(): AiWorkflowDeps {
  return {
    buildAssetSummaries,
    buildAssetSummariesWithAnalysis,
    summarizeAssetUnderstanding,
    buildInitialEditingPlan,
    applyAiEditingPlanToTimeline,
    buildFallbackCutReview,
    attachCutQualityGate,
    renderTimelineFrames,
    hasDocument: () => typeof document !== 'undefined',
    now: () => Date.now(),
  };
}
