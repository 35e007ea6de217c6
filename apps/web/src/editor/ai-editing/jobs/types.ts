// The per-asset summary planners and reviewers read, transcripts supplied from outside, and the job record.
import type { AiEditingVideoAnalysis } from '../video-analysis/types';
import type { AiEditingTranscriptSegment } from '../video-analysis/types';

export interface AiEditingAssetSummary {
  id: string;
  name: string;
  type: 'video' | 'image' | 'audio';
  durationSeconds?: number;
  hasAudio: boolean;
  tags: string[];
  notes?: string;
  transcript?: string;
  analysis?: AiEditingVideoAnalysis;
  analysisWarnings?: string[];
  analysisError?: string;
}

export interface AiEditingTranscriptOverride {
  mediaId?: string;
  assetId?: string;
  name?: string;
  assetName?: string;
  transcript?: string;
  text?: string;
  transcriptSegments?: AiEditingTranscriptSegment[];
  segments?: AiEditingTranscriptSegment[];
  source?: string;
  confirmed?: boolean;
}

export type AiEditingJobStatus = 'pending' | 'claimed' | 'planning' | 'applied' | 'failed';

export interface AiEditingJob {
  id: string;
  clientId: string;
  title: string;
  goal: string;
  script: string;
  skill: string | null;
  assetHints: string[];
  assetSummaries: AiEditingAssetSummary[];
  status: AiEditingJobStatus | string;
  createdAt: string;
  updatedAt: string;
}

export interface AiEditingJobUpdateInput {
  status: AiEditingJobStatus;
  message?: string;
  error?: string;
  projectId?: string;
}

export type AiEditingUnderstandingStatus = 'complete' | 'partial' | 'insufficient';

export interface AiEditingAssetEvidence {
  id: string;
  name: string;
  type: AiEditingAssetSummary['type'];
  status: 'complete' | 'partial' | 'basic' | 'missing';
  hasTranscript: boolean;
  hasFrameEvidence: boolean;
  hasOcr: boolean;
  hasAudioMetrics: boolean;
  hasCloudAdvice: boolean;
  hasAudio: boolean;
  frameCount: number;
  notes: string[];
}

export interface AiEditingAssetUnderstandingReport {
  status: AiEditingUnderstandingStatus;
  agentNextAction: 'plan_with_assets' | 'plan_with_caution' | 'analyze_assets';
  agentNextStep: string;
  totalAssetCount: number;
  analyzedAssetCount: number;
  usableAssetCount: number;
  coverageRatio: number;
  visualAssetCount: number;
  visualUnderstoodCount: number;
  audioAssetCount: number;
  transcribedAssetCount: number;
  cloudAdvisedAssetCount: number;
  ocrAssetCount: number;
  keyframeAssetCount: number;
  audioMetricAssetCount: number;
  missingSignals: string[];
  warnings: string[];
  assetEvidence: AiEditingAssetEvidence[];
}
