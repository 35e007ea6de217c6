// Video analysis: one media asset to its understanding report, with its pure parts and the OCR step.
export * from './types';
export { analyzeVideoAsset, pageVideoAnalysisDeps, BROWSER_FALLBACK_REASON, type VideoAnalysisDeps, type AnalyzeVideoAssetArgs } from './analyze';
export { analyzeAudioMetrics, detectAudioBreathPoints, amplitudeToDb } from './audio-signals';
export { recognizeTextFromImage, setOcrEngineFactory, OCR_LANGUAGES } from './ocr';
export { buildVideoAnalysis, summarizeTranscript } from './report';
export { buildAiVideoAnalysisReport, type AiVideoAnalysisReportSection, type AiVideoAnalysisUsableShot } from './report-sections';
export { FRAME_SAMPLES } from './frames';
export {
  setAnalysisSpeechRecognizer,
  getAnalysisSpeechRecognizer,
  resolveTranscriptionTimeoutMs,
  AI_ANALYSIS_FAST_TRANSCRIPTION_MODEL,
  DEFAULT_TRANSCRIPTION_TIMEOUT_MS,
  type SpeechRecognizer,
} from './transcript';
