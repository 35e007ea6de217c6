// Images of the cut for its review: the timeline rendered at a few times, or — when that gives
// nothing — the main track's own thumbnails.
import type { EditorCore } from '@/editor/core/editor-core';
import { buildProjectSnapshot } from '../automation/snapshot';
import type { CutReviewFrame } from '../guidance/export-review';
import type { AiEditingAssetSummary } from '../jobs/types';
import { isImageDataUrl, roundToTenth } from '../assets';
import type { AiWorkflowDeps } from './deps';
import { reviewFrameTimes } from './review-snapshot';

/** The main track's video and image shots as frames: each asset's thumbnail, else its analysis frame nearest the shot's source start. */
export function assetFallbackFrames(editor: EditorCore, summaries: readonly AiEditingAssetSummary[]): CutReviewFrame[] {
  const snapshot = buildProjectSnapshot(editor);
  const assets = new Map(editor.media.getAssets().map((asset) => [asset.id, asset]));
  const analyses = new Map(summaries.map((summary) => [summary.id, summary.analysis]));
  const frames: CutReviewFrame[] = [];
  const shots = snapshot.timeline.main.filter((el) => el.type === 'video' || el.type === 'image').sort((a, b) => a.startSeconds - b.startSeconds);
  for (const shot of shots) {
    if (frames.length >= 4) break;
    const asset = shot.mediaId ? assets.get(shot.mediaId) : undefined;
    let image = isImageDataUrl(asset?.thumbnailUrl) ? asset.thumbnailUrl : undefined;
    if (!image && shot.mediaId) {
      const analysis = analyses.get(shot.mediaId);
      const candidates = [...(analysis?.framePack ?? []), ...(analysis?.frameInsights ?? [])].filter((f) => isImageDataUrl(f.thumbnailDataUrl));
      const nearest = candidates.sort(
        (a, b) => Math.abs(a.timeSeconds - shot.sourceStartSeconds) - Math.abs(b.timeSeconds - shot.sourceStartSeconds),
      )[0];
      image = nearest?.thumbnailDataUrl;
    }
    if (!image) continue;
    const time = roundToTenth(shot.startSeconds);
    frames.push({ timeSeconds: time, label: `timeline-asset-fallback-${time}s`, thumbnailDataUrl: image });
  }
  return frames;
}

export async function captureTimelineReviewFrames(
  editor: EditorCore,
  deps: Pick<AiWorkflowDeps, 'renderTimelineFrames' | 'hasDocument'>,
  summaries: readonly AiEditingAssetSummary[],
): Promise<{ frames: CutReviewFrame[]; warnings: string[] }> {
  const project = editor.project.getActiveOrNull();
  const duration = project ? buildProjectSnapshot(editor).project.durationSeconds : 0;
  if (!project || duration <= 0 || !deps.hasDocument()) {
    return { frames: [], warnings: ['成片预览截图不可用：项目未激活、时间线为空或浏览器环境不可用。'] };
  }
  try {
    const rendered = await deps.renderTimelineFrames(editor, reviewFrameTimes(duration));
    const frames = rendered.map((frame) => {
      const time = roundToTenth(frame.timeSeconds);
      return { timeSeconds: time, label: `timeline-${time}s`, thumbnailDataUrl: frame.dataUrl };
    });
    if (frames.length > 0) return { frames, warnings: [] };
    const fallback = assetFallbackFrames(editor, summaries);
    return {
      frames: fallback,
      warnings: [
        fallback.length > 0
          ? '成片预览截图未产出帧，已使用主轨素材缩略图作为审片兜底帧。'
          : '成片预览截图未产出帧，审片只能使用时间线结构。',
      ],
    };
  } catch (error) {
    console.error('[zentu-ai] Failed to capture cut review frames:', error);
    const fallback = assetFallbackFrames(editor, summaries);
    return {
      frames: fallback,
      warnings: [
        `成片预览截图失败：${error instanceof Error && error.message ? error.message : '未知错误'}`,
        fallback.length > 0 ? '已使用主轨素材缩略图作为审片兜底帧。' : '没有可用主轨素材缩略图，审片只能使用时间线结构。',
      ],
    };
  }
}
