// The report cards of one analysed asset: its usable shots and eight titled sections for the AI panel.
import { formatAnalysisTime, type AiEditingVideoAnalysis } from './types';

export interface AiVideoAnalysisUsableShot {
  key: string;
  text: string;
  thumbnailDataUrl?: string;
}

export interface AiVideoAnalysisReportSection {
  title: string;
  items: string[];
  emptyText: string;
  tone?: 'warning';
}

export function buildAiVideoAnalysisReport({
  assetId,
  analysis,
  cloudAdvice = [],
}: {
  assetId: string;
  analysis: AiEditingVideoAnalysis;
  cloudAdvice?: string[];
}): { usableShots: AiVideoAnalysisUsableShot[]; sections: AiVideoAnalysisReportSection[] } {
  const usableShots = analysis.frameInsights.map((frame) => ({
    key: `${assetId}-${frame.timeSeconds}`,
    text: `${formatAnalysisTime(frame.timeSeconds)} ${frame.label}${frame.text ? `：${frame.text}` : ''}`,
    ...(frame.thumbnailDataUrl ? { thumbnailDataUrl: frame.thumbnailDataUrl } : {}),
  }));
  const first = analysis.frameInsights[0];
  const transcriptText = analysis.transcriptSummary ?? analysis.transcript;
  const compact = (items: Array<string | false | undefined>) => items.filter((i): i is string => typeof i === 'string' && i !== '');

  const sections: AiVideoAnalysisReportSection[] = [
    { title: '可用镜头', items: usableShots.map((s) => s.text), emptyText: '没有提取到关键帧，可先作为音频或人工素材使用。' },
    {
      title: '高价值片段',
      items: compact([
        first && `${formatAnalysisTime(first.timeSeconds)} 附近可作为开头或证据镜头`,
        analysis.ocrText && '画面里有可提炼成字幕的文字信息',
        analysis.transcriptSummary && '音频里有可转成字幕和剪点依据的口播',
        ...cloudAdvice.slice(0, 2),
      ]),
      emptyText: '暂未发现明确高价值信号，需要人工判断画面价值。',
    },
    {
      title: '建议删除片段',
      items: compact([
        ...analysis.missingSignals.map((signal) => `缺口提示：${signal}`),
        analysis.breathPoints.length > 0 && '长停顿之间的重复口播和空白段建议人工复查后删除',
      ]),
      emptyText: '没有明显建议删除段，仍需人工检查重复和空镜。',
    },
    {
      title: '气口/停顿点',
      items: analysis.breathPoints.map((p) => `${formatAnalysisTime(p.startSeconds)}-${formatAnalysisTime(p.endSeconds)} ${p.label}`),
      emptyText: '没有检测到明显气口，建议按语义或画面变化剪。',
    },
    { title: 'OCR 文字', items: compact([analysis.ocrText]), emptyText: '画面中暂未识别到清晰文字。' },
    { title: '口播转写', items: compact([transcriptText]), emptyText: '没有识别到口播，可补充旁白或只做画面剪辑。' },
    { title: '风险提醒', items: [...analysis.riskFlags], emptyText: '暂无明显风险，发布前仍需检查隐私和事实依据。', tone: 'warning' },
    {
      title: '推荐剪辑结构',
      items: compact([
        '前 2 秒使用结果、冲突或证据镜头建立看点',
        ...analysis.visualSuggestions.slice(0, 3),
        analysis.transcriptSummary && '中段按口播信息点切分字幕和画面',
        analysis.breathPoints.length > 0 && '优先在气口停顿处切换镜头',
      ]),
      emptyText: '素材信号不足，建议先补充口播、现场或证据镜头。',
    },
  ];
  return { usableShots, sections };
}

export { formatAnalysisTime };
