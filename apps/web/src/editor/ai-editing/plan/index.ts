// The editing plan: the local director and the applier that puts a plan on the timeline.
export { buildInitialEditingPlan, splitTextCaptions, TARGET_SHORT_VIDEO_SECONDS, MIN_PRIMARY_SECONDS, MAX_PRIMARY_SECONDS, type AiEditingPlanJob } from './planner';
export { applyAiEditingPlanToTimeline, matchPlanAsset, planSourceRange, type ApplyAiEditingPlanResult } from './apply';
export { cleanCaptionText, clampGainDb, sortPlanSegments, timeLabel, uniqueTexts } from './text';
export { aiEditingPlanSchema, aiEditingPlanSegmentSchema, parseAiEditingPlan, type AiEditingPlan, type AiEditingPlanSegment } from '../jobs/schemas';
