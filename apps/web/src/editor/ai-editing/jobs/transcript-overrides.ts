// Transcripts an agent supplies for an asset: matched to assets, normalised, and merged into an
// analysis where the page produced no transcript of its own.
import type { AiEditingTranscriptSegment, AiEditingVideoAnalysis } from '../video-analysis/types';
import type { AiEditingTranscriptOverride } from './types';

export interface NormalizedTranscriptOverride {
  transcript: string;
  segments: AiEditingTranscriptSegment[];
  source: string;
  confirmed: boolean;
}

const normName = (value: string) => value.trim().toLowerCase();

function normalizeSegments(list: unknown): AiEditingTranscriptSegment[] {
  if (!Array.isArray(list)) return [];
  const kept: AiEditingTranscriptSegment[] = [];
  for (const raw of list) {
    if (!raw || typeof raw !== 'object') continue;
    const segment = raw as Record<string, unknown>;
    const text = typeof segment.text === 'string' ? segment.text.trim() : '';
    const rawStart = Number(segment.startSeconds);
    const rawEnd = Number(segment.endSeconds);
    if (!Number.isFinite(rawStart) || !Number.isFinite(rawEnd)) continue;
    const start = Math.max(0, rawStart);
    const end = Math.max(start, rawEnd);
    if (text !== '' && end - start >= 0.05) kept.push({ text, startSeconds: start, endSeconds: end });
  }
  return kept.sort((a, b) => a.startSeconds - b.startSeconds);
}

/** "{source}（confirmed）" or "{source}（需确认）"; a blank source reads "external_transcript". */
export function describeOverrideSource(override: Pick<NormalizedTranscriptOverride, 'source' | 'confirmed'>): string {
  const source = override.source.trim() || 'external_transcript';
  return `${source}${override.confirmed ? '（confirmed）' : '（需确认）'}`;
}

export function normalizeTranscriptOverride(override: AiEditingTranscriptOverride): NormalizedTranscriptOverride | null {
  const segments = normalizeSegments(override.transcriptSegments ?? override.segments);
  const given = typeof override.transcript === 'string' ? override.transcript : typeof override.text === 'string' ? override.text : '';
  const transcript = given.trim() || segments.map((s) => s.text).join(' ').trim();
  if (transcript === '') return null;
  return {
    transcript,
    segments,
    source: typeof override.source === 'string' ? override.source : '',
    confirmed: override.confirmed === true,
  };
}

/** Asset id → its override; by id first, else by trimmed lower-cased name (the last asset of a shared name). */
export function matchTranscriptOverrides(
  overrides: ReadonlyArray<AiEditingTranscriptOverride> | undefined,
  assets: ReadonlyArray<{ id: string; name: string }>,
): Map<string, NormalizedTranscriptOverride> {
  const map = new Map<string, NormalizedTranscriptOverride>();
  for (const override of overrides ?? []) {
    if (!override || typeof override !== 'object') continue;
    const id = override.mediaId ?? override.assetId;
    let assetId = typeof id === 'string' && assets.some((a) => a.id === id) ? id : undefined;
    if (!assetId) {
      const name = override.name ?? override.assetName;
      if (typeof name === 'string') {
        const target = normName(name);
        const matches = assets.filter((a) => normName(a.name) === target);
        assetId = matches.at(-1)?.id;
      }
    }
    if (!assetId) continue;
    const normalized = normalizeTranscriptOverride(override);
    if (normalized) map.set(assetId, normalized);
  }
  return map;
}

/** The analysis with the override merged in; a local transcript always wins and only gains a warning. */
export function mergeTranscriptOverride(analysis: AiEditingVideoAnalysis, override: NormalizedTranscriptOverride): AiEditingVideoAnalysis {
  const description = describeOverrideSource(override);
  if ((analysis.transcript ?? '').trim() !== '') {
    return { ...analysis, analysisWarnings: [...analysis.analysisWarnings, `已收到外部转写，但保留本地原生转写优先：${description}`] };
  }
  const collapsed = override.transcript.replace(/\s+/g, ' ').trim();
  const summary = collapsed.length > 72 ? `${collapsed.slice(0, 72)}...` : collapsed;
  const merged: AiEditingVideoAnalysis = {
    ...analysis,
    transcript: override.transcript,
    transcriptSummary: summary,
    analysisStatus: analysis.analysisStatus === 'basic' ? 'partial' : analysis.analysisStatus,
    analysisWarnings: [...analysis.analysisWarnings, `本地转写不可用，已采用可追溯外部转写：${description}`],
    riskFlags: [
      ...analysis.riskFlags,
      override.confirmed ? '外部转写已标记为用户/代理确认，可作为字幕来源。' : '外部转写未标记 confirmed，导出前需人工确认字幕准确性。',
    ],
  };
  if (override.segments.length) merged.transcriptSegments = override.segments;
  else delete merged.transcriptSegments;
  return merged;
}
