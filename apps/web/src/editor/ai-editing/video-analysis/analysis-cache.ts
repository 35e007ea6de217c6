// Analyses kept for the page's run, so that an unchanged file is analysed once however often the
// workflow and its reviews ask: keyed by the file's path (the asset's id when it came from no
// path), size and modification time, with the asset fields and options the analysis reads.
// An analysis that ran into a time-out is not kept: the next request tries again.
import type { MediaAsset } from '@/model/timeline/types';
import { resolveTranscriptionTimeoutMs } from './transcript';
import type { AiEditingVideoAnalysis } from './types';

export const ANALYSIS_CACHE_LIMIT = 24;

export interface AnalysisOptions {
  language?: string;
  modelId?: string;
  transcriptionTimeoutMs?: number;
}

type SourcedAsset = MediaAsset & { source?: { type?: string; path?: string } };

/** The cache key of an asset's analysis, or null when the asset has no file to analyse. */
export function analysisCacheKey(asset: MediaAsset, options: AnalysisOptions): string | null {
  const file = asset.file;
  if (!file) return null;
  const source = (asset as SourcedAsset).source;
  const where = typeof source?.path === 'string' && source.path !== '' ? `path:${source.path}` : `media:${asset.id}`;
  const modified = (file as Partial<File>).lastModified ?? null;
  return JSON.stringify([
    where,
    file.size,
    modified,
    asset.name ?? null,
    asset.type,
    asset.hasAudio ?? null,
    asset.duration ?? null,
    asset.width ?? null,
    asset.height ?? null,
    options.language ?? 'auto',
    options.modelId ?? null,
    resolveTranscriptionTimeoutMs(options.transcriptionTimeoutMs),
  ]);
}

/** A warning that says a stage gave up on time: the same file may well succeed on the next try. */
export function isTimeOutWarning(warning: string): boolean {
  return /超时|超过 \d+ 秒/.test(warning);
}

export class AnalysisCache {
  private readonly entries = new Map<string, Promise<AiEditingVideoAnalysis>>();

  constructor(private readonly limit = ANALYSIS_CACHE_LIMIT) {}

  /**
   * The kept analysis for `key`, else `analyse()`'s (shared by requests that come while it runs).
   * Every caller gets its own copy.
   */
  async get(key: string, analyse: () => Promise<AiEditingVideoAnalysis>): Promise<AiEditingVideoAnalysis> {
    let entry = this.entries.get(key);
    if (entry) {
      this.entries.delete(key);
    } else {
      entry = analyse();
      entry.then(
        (analysis) => {
          if (analysis.analysisWarnings.some(isTimeOutWarning)) this.forget(key, entry);
        },
        () => this.forget(key, entry),
      );
    }
    this.entries.set(key, entry);
    while (this.entries.size > this.limit) this.entries.delete(this.entries.keys().next().value as string);
    return structuredClone(await entry);
  }

  /** Whether an analysis for `key` is kept (or running). */
  has(key: string | null): boolean {
    return key !== null && this.entries.has(key);
  }

  clear(): void {
    this.entries.clear();
  }

  private forget(key: string, entry: Promise<AiEditingVideoAnalysis> | undefined): void {
    if (this.entries.get(key) === entry) this.entries.delete(key);
  }
}

/** The page's cache, for the analyses that run with the page's own stages. */
export const pageAnalysisCache = new AnalysisCache();
