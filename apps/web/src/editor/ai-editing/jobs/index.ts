// Asset summaries, the understanding report, the AI editing schemas and the optional jobs channel.
export * from './types';
export * from './schemas';
export { buildAssetSummaries, buildAssetSummariesWithAnalysis, type BuildAssetSummariesWithAnalysisArgs } from './asset-summaries';
export { summarizeAssetUnderstanding } from './understanding';
export { matchTranscriptOverrides, mergeTranscriptOverride, normalizeTranscriptOverride, describeOverrideSource } from './transcript-overrides';
export { connectAiEditingJobs, createAiEditingJobProcessor, isAiJobsChannelEnabled, postJobSummaries, type AiEditingJobsStatus } from './channel';
export { useOpenClawEditingJobs } from './use-openclaw-editing-jobs';
