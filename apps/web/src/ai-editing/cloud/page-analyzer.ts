// The page's asset analysis as the cloud methods and the AI workflow call it.
import type { AnalyzeAsset } from './cloud-bridge';

export const analyzePageAsset: AnalyzeAsset = async () => {
  throw new Error('视频分析不可用');
};
