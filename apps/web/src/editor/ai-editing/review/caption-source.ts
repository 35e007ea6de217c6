// Whether a caption is backed by a transcript or the confirmed script, for plans and for captions
// already on the timeline. Pure.
import { isBlankText } from '@/base/utils/blank-text';
import type { AiEditingCutReviewSnapshot, AiEditingPlan, AiEditingPlanSegment } from '../jobs/schemas';
import type { AiEditingAssetSummary } from '../jobs/types';

export interface CaptionSourceValidationIssue {
  segmentIndex?: number;
  caption: string;
  reason: string;
  sourceAssetName?: string;
}

export interface CaptionSourceValidationResult {
  valid: boolean;
  sourceAsset?: AiEditingAssetSummary;
  evidenceLabel?: string;
  issue?: CaptionSourceValidationIssue;
}

/** Lower-cased, without whitespace, punctuation or symbols. */
export function normalizeCaptionForMatch(text: string): string {
  return text.toLowerCase().replace(/[\s\p{P}\p{S}]/gu, '');
}

function evidenceOf(summary: AiEditingAssetSummary): Array<{ text: string; label: string }> {
  const list: Array<{ text: string; label: string }> = [];
  (summary.analysis?.transcriptSegments ?? []).forEach((s, i) => list.push({ text: s.text, label: `转写片段 ${i + 1}` }));
  if (summary.analysis?.transcript) list.push({ text: summary.analysis.transcript, label: '完整转写' });
  if (summary.transcript) list.push({ text: summary.transcript, label: '素材转写' });
  return list.filter((e) => !isBlankText(e.text ?? ''));
}

export function validateCaptionSource({
  caption,
  segment,
  assetSummaries,
  linkedAsset,
  confirmedScript,
  segmentIndex,
}: {
  caption: string;
  segment?: Partial<AiEditingPlanSegment>;
  assetSummaries: ReadonlyArray<AiEditingAssetSummary>;
  linkedAsset?: AiEditingAssetSummary;
  confirmedScript?: string;
  segmentIndex?: number;
}): CaptionSourceValidationResult {
  if (isBlankText(caption)) return { valid: true };
  const trimmed = caption.trim();
  const needle = normalizeCaptionForMatch(trimmed);
  if (needle !== '' && (confirmedScript ?? '').trim() !== '' && normalizeCaptionForMatch(confirmedScript ?? '').includes(needle)) {
    return { valid: true, evidenceLabel: '确认脚本' };
  }
  const explicitRequested = Boolean(segment?.captionSourceAssetId || segment?.captionSourceAssetName);
  const explicit = !explicitRequested
    ? undefined
    : segment?.captionSourceAssetId
      ? assetSummaries.find((s) => s.id === segment.captionSourceAssetId)
      : assetSummaries.find((s) => s.name === segment?.captionSourceAssetName);
  const linked =
    linkedAsset ??
    (segment?.assetId ? assetSummaries.find((s) => s.id === segment.assetId) : undefined) ??
    (segment?.assetName ? assetSummaries.find((s) => s.name === segment.assetName) : undefined);
  const candidates: AiEditingAssetSummary[] = explicitRequested
    ? explicit ? [explicit] : []
    : [...(linked ? [linked] : []), ...assetSummaries.filter((s) => s !== linked)];
  if (needle !== '') {
    for (const asset of candidates) {
      const match = evidenceOf(asset).find((e) => normalizeCaptionForMatch(e.text).includes(needle));
      if (match) return { valid: true, sourceAsset: asset, evidenceLabel: `${asset.name} ${match.label}` };
    }
  }
  const reason = explicitRequested
    ? explicit ? '字幕不在指定来源素材转写中' : '指定字幕来源素材不存在'
    : (confirmedScript ?? '').trim() !== '' ? '确认脚本和素材转写均未包含该字幕' : '缺少确认脚本或素材转写来源';
  const sourceAssetName = explicitRequested ? (explicit?.name ?? segment?.captionSourceAssetName) : linked?.name;
  return {
    valid: false,
    issue: {
      ...(segmentIndex !== undefined ? { segmentIndex } : {}),
      caption: trimmed,
      reason,
      ...(sourceAssetName ? { sourceAssetName } : {}),
    },
  };
}

/** The plan with every unbacked caption (and its source fields) removed; the segments stay. */
export function sanitizePlanCaptionSources({
  plan,
  assetSummaries,
  confirmedScript,
}: {
  plan: AiEditingPlan;
  assetSummaries: ReadonlyArray<AiEditingAssetSummary>;
  confirmedScript?: string;
}): { plan: AiEditingPlan; issues: CaptionSourceValidationIssue[] } {
  const issues: CaptionSourceValidationIssue[] = [];
  const timeline = plan.timeline.map((segment, index) => {
    if (isBlankText(segment.caption ?? '')) return segment;
    const result = validateCaptionSource({ caption: segment.caption ?? '', segment, assetSummaries, confirmedScript, segmentIndex: index });
    if (result.valid) return segment;
    if (result.issue) issues.push(result.issue);
    const { caption: _c, captionSourceAssetId: _i, captionSourceAssetName: _n, ...rest } = segment;
    return rest;
  });
  return { plan: { ...plan, timeline }, issues };
}

export function collectUnverifiedTimelineSubtitleIssues({
  snapshot,
  assetSummaries,
  confirmedScript,
  limit = 5,
}: {
  snapshot: Partial<AiEditingCutReviewSnapshot> | undefined;
  assetSummaries: ReadonlyArray<AiEditingAssetSummary>;
  confirmedScript?: string;
  limit?: number;
}): CaptionSourceValidationIssue[] {
  const texts = (snapshot?.timeline?.overlay ?? []).filter((e) => e.type === 'text' && !isBlankText(e.text ?? ''));
  const issues: CaptionSourceValidationIssue[] = [];
  texts.forEach((element, index) => {
    const result = validateCaptionSource({ caption: element.text ?? '', assetSummaries, confirmedScript, segmentIndex: index });
    if (!result.valid && result.issue) issues.push(result.issue);
  });
  return issues.slice(0, limit);
}

export function formatCaptionSourceIssue({ issue }: { issue: CaptionSourceValidationIssue }): string {
  return [`"${issue.caption.slice(0, 32)}"`, issue.sourceAssetName ? `素材 ${issue.sourceAssetName}` : '', issue.reason]
    .filter((p) => p !== '')
    .join('；');
}
