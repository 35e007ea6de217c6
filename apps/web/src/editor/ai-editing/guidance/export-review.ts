// The desktop's export validation as the cut review reads it: the exported frames it can look at
// and the warnings the validation raised.
import { isImageDataUrl } from '../assets';

export interface ExportValidationIssue {
  code?: string;
  message?: string;
}

export interface ExportValidationFrame {
  index?: number;
  timeSeconds?: number;
  path?: string;
  dataUrl?: string;
  imageUrl?: string;
}

export interface ZentuAiExportValidationReviewInput {
  file?: string;
  status?: string;
  agentStatus?: string;
  agentNextAction?: string;
  validation?: {
    durationSeconds?: number;
    exportReviewNextAction?: string;
    blockingIssues?: ExportValidationIssue[];
    warnings?: ExportValidationIssue[];
  };
  reviewEvidence?: {
    status?: string;
    frameCount?: number;
    frames?: ExportValidationFrame[];
    warnings?: string[];
  };
}

/** One image of the cut the review looks at. */
export interface CutReviewFrame {
  timeSeconds: number;
  label: string;
  thumbnailDataUrl?: string;
  imageUrl?: string;
  ocrText?: string;
}

const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);
const isWebUrl = (value: string | undefined): value is string => !!value && /^https?:\/\//i.test(value);

function framesOf(input: ZentuAiExportValidationReviewInput | null | undefined): unknown[] {
  const frames = input?.reviewEvidence?.frames;
  return Array.isArray(frames) ? frames : [];
}

/** The exported frames a model can see: image data URLs, or web addresses; local paths alone are skipped. */
export function buildCutReviewFramesFromExportValidation(
  input?: ZentuAiExportValidationReviewInput | null,
): CutReviewFrame[] {
  const out: CutReviewFrame[] = [];
  framesOf(input).forEach((raw, i) => {
    const frame = (raw && typeof raw === 'object' ? raw : {}) as ExportValidationFrame;
    const path = text(frame.path);
    const dataCandidate = text(frame.dataUrl) ?? text(frame.imageUrl);
    const dataUrl = isImageDataUrl(dataCandidate) ? dataCandidate : undefined;
    const urlCandidate = text(frame.imageUrl) ?? path;
    const imageUrl = !dataUrl && isWebUrl(urlCandidate) ? urlCandidate : undefined;
    if (!dataUrl && !imageUrl) return;
    const time = Number(frame.timeSeconds);
    out.push({
      timeSeconds: Number.isFinite(time) ? time : 0,
      label: `export-review-frame-${frame.index ?? i + 1}`,
      ...(dataUrl ? { thumbnailDataUrl: dataUrl } : {}),
      ...(imageUrl ? { imageUrl } : {}),
      ...(path ? { ocrText: `export_frame_path=${path}` } : {}),
    });
  });
  return out;
}

function issueLine(prefix: string, issue: unknown): string {
  const record = (issue && typeof issue === 'object' ? issue : {}) as ExportValidationIssue;
  return `${prefix}${text(record.code) || 'unknown'} ${text(record.message) ?? ''}`.trim();
}

const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

/** Warnings from an export validation, each once, in the order the review reports them. */
export function buildExportValidationReviewWarnings(
  input: ZentuAiExportValidationReviewInput | null | undefined,
  usableFrameCount: number,
): string[] {
  if (!input) return [];
  const lines: string[] = [];
  if (input.agentNextAction === 'fix_export') lines.push('导出验收未通过，AI 复审前应先修复导出硬性问题。');
  for (const issue of listOf(input.validation?.blockingIssues)) lines.push(issueLine('导出验收阻塞：', issue));
  for (const issue of listOf(input.validation?.warnings)) lines.push(issueLine('导出验收警告：', issue));
  for (const warning of listOf(input.reviewEvidence?.warnings)) {
    if (typeof warning === 'string') lines.push(`导出复审帧警告：${warning}`);
  }
  if (framesOf(input).length > 0 && usableFrameCount === 0) {
    lines.push(
      '导出复审帧只有本机路径或不可读 URL，AI 模型无法直接看图；请用 includeReviewFrameDataUrls=true 重新调用 export_validate 后再复审。',
    );
  }
  return [...new Set(lines.filter((line) => line.trim() !== ''))];
}
