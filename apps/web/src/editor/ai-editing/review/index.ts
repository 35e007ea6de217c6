// Reviewing a rough cut: the caption-source check, the quality gate and the local cut review.
export {
  validateCaptionSource,
  sanitizePlanCaptionSources,
  collectUnverifiedTimelineSubtitleIssues,
  formatCaptionSourceIssue,
  normalizeCaptionForMatch,
  type CaptionSourceValidationIssue,
  type CaptionSourceValidationResult,
} from './caption-source';
export { evaluateCutQualityGate, attachCutQualityGate, isHumanReviewWarning, DEFAULT_QUALITY_THRESHOLD } from './quality-gate';
export { buildFallbackCutReview } from './local-review';
export { MIN_REVISED_CUT_SECONDS, TARGET_REVISED_CUT_SECONDS, MAX_REVISED_CUT_SECONDS } from './revised-plan';
