// The records of one media asset's understanding report, as planners, reviewers and the cloud see them.

export type AiEditingConfidence = 'high' | 'medium' | 'low';
export type AiEditingAnalysisStatus = 'basic' | 'partial' | 'complete';
export type AiEditingFramePurpose = 'hook' | 'evidence' | 'story' | 'context';
export type AiEditingSuggestedUse = 'opening' | 'evidence' | 'audio_only' | 'broll' | 'low_value';

export interface AiEditingVideoFrameInsight {
  timeSeconds: number;
  label: string;
  thumbnailDataUrl?: string;
  text?: string;
  reasons: string[];
  visualValueScore: number;
}

export interface AiEditingVideoFramePackItem {
  timeSeconds: number;
  label: string;
  purpose: AiEditingFramePurpose;
  evidence: string[];
  thumbnailDataUrl?: string;
  ocrText?: string;
  visualValueScore: number;
}

export interface AiEditingTranscriptSegment {
  text: string;
  startSeconds: number;
  endSeconds: number;
}

export interface AiEditingBreathPoint {
  startSeconds: number;
  endSeconds: number;
  label: string;
  confidence: AiEditingConfidence;
}

export interface AiEditingDeleteCandidate {
  startSeconds: number;
  endSeconds: number;
  reason: string;
  confidence: AiEditingConfidence;
}

export interface AiEditingAudioMetrics {
  peak: number;
  peakDb: number;
  rms: number;
  rmsDb: number;
  silenceRatio: number;
  suggestedVoiceVolumeDb: number;
  dynamicRangeHint: 'quiet' | 'loud' | 'balanced';
}

export interface AiEditingAssetValueProfile {
  openingScore: number;
  evidenceScore: number;
  speechScore: number;
  rhythmScore: number;
  overallScore: number;
  bestOpeningFrameTimeSeconds?: number;
  suggestedUse: AiEditingSuggestedUse;
}

export interface AiEditingVideoAnalysis {
  summary: string;
  durationSeconds?: number;
  width?: number;
  height?: number;
  hasAudio: boolean;
  analysisStatus: AiEditingAnalysisStatus;
  analysisWarnings: string[];
  audioMetrics?: AiEditingAudioMetrics;
  frameInsights: AiEditingVideoFrameInsight[];
  transcript?: string;
  transcriptSegments?: AiEditingTranscriptSegment[];
  transcriptSummary?: string;
  ocrText?: string;
  breathPoints: AiEditingBreathPoint[];
  visualSuggestions: string[];
  riskFlags: string[];
  missingSignals: string[];
  framePack: AiEditingVideoFramePackItem[];
  deleteCandidates: AiEditingDeleteCandidate[];
  valueProfile: AiEditingAssetValueProfile;
  directorBrief: string;
}

/** Error text inside warnings: the error's message, the value when it is a string, else "未知错误". */
export function describeAnalysisError(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error !== null && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return '未知错误';
}

/** Seconds with one decimal followed by "s". */
export function formatAnalysisTime(seconds: number): string {
  return `${seconds.toFixed(1)}s`;
}
