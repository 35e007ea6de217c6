// The page's asset analysis as the cloud methods and the AI tools call it, loaded on first use so
// the recognisers stay out of the editor's first load.
import type { AnalyzeAsset } from './cloud-bridge';

export const analyzePageAsset: AnalyzeAsset = async ({ asset, language, modelId, transcriptionTimeoutMs }) => {
  const { analyzeVideoAsset } = await import('../video-analysis');
  return analyzeVideoAsset({ asset, language, modelId, transcriptionTimeoutMs });
};
