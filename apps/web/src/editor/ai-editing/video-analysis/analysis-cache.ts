// Analyses kept for the page's run, so that an unchanged file is analysed once however often the
// workflow and its reviews ask, in this project or another that imported it too: keyed by the
// file's path with the size and modification time recorded when it was imported (a medium from no
// path, or recorded without them, by its own id and stored copy), with the asset fields and
// options the analysis reads. An analysis that ran into a time-out is not kept: the next request
// tries again. One whose transcription failed is kept only while the speech setup it met (the
// recogniser and the models installed) is unchanged: a model installed since is tried on the next
// request.
import type { MediaAsset } from '@/model/timeline/types';
import { pageSpeechSetupStamp } from './speech-setup';
import { isTranscriptionFailureWarning, resolveTranscriptionTimeoutMs } from './transcript';
import type { AiEditingVideoAnalysis } from './types';

export const ANALYSIS_CACHE_LIMIT = 24;

export interface AnalysisOptions {
  language?: string;
  modelId?: string;
  transcriptionTimeoutMs?: number;
}

type SourcedAsset = MediaAsset & { source?: { type?: string; path?: string; size?: unknown; modifiedMs?: unknown } };

/**
 * The file an asset was read from: its path with the size and modification time the import found
 * there, or, without them, the asset itself (its stored copy's size and time, which are its own).
 */
function fileIdentity(asset: MediaAsset, file: Blob): [string, number, number | null] {
  const source = (asset as SourcedAsset).source;
  const path = typeof source?.path === 'string' && source.path !== '' ? source.path : null;
  if (path !== null && typeof source?.size === 'number' && typeof source.modifiedMs === 'number') return [`path:${path}`, source.size, source.modifiedMs];
  return [`media:${asset.id}`, file.size, (file as Partial<File>).lastModified ?? null];
}

/** The cache key of an asset's analysis, or null when the asset has no file to analyse. */
export function analysisCacheKey(asset: MediaAsset, options: AnalysisOptions): string | null {
  const file = asset.file;
  if (!file) return null;
  return JSON.stringify([
    ...fileIdentity(asset, file),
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

/** The state of what an analysis's speech step depends on besides the file, for the options it runs with. */
export type SpeechSetupStamp = (options: AnalysisOptions) => Promise<string>;

interface Entry {
  analysis: Promise<AiEditingVideoAnalysis>;
  /** The speech setup when the analysis started (null without a stamp). */
  setup: Promise<string> | null;
}

export class AnalysisCache {
  private readonly entries = new Map<string, Entry>();

  constructor(
    private readonly limit = ANALYSIS_CACHE_LIMIT,
    private readonly speechSetup: SpeechSetupStamp | null = null,
  ) {}

  /**
   * The kept analysis for `key`, else `analyse()`'s (shared by requests that come while it runs).
   * Every caller gets its own copy.
   */
  async get(
    key: string,
    analyse: () => Promise<AiEditingVideoAnalysis>,
    options: AnalysisOptions = {},
  ): Promise<AiEditingVideoAnalysis> {
    let entry = this.entries.get(key);
    if (entry && (await this.outdated(entry, options))) {
      this.forget(key, entry);
      entry = this.entries.get(key);
    }
    if (entry) {
      this.entries.delete(key);
    } else {
      entry = this.start(key, analyse, options);
    }
    this.entries.set(key, entry);
    while (this.entries.size > this.limit) this.entries.delete(this.entries.keys().next().value as string);
    return structuredClone(await entry.analysis);
  }

  /** Whether an analysis for `key` is kept (or running). */
  has(key: string | null): boolean {
    return key !== null && this.entries.has(key);
  }

  clear(): void {
    this.entries.clear();
  }

  private start(key: string, analyse: () => Promise<AiEditingVideoAnalysis>, options: AnalysisOptions): Entry {
    // The setup is read before the analysis runs: a model installed while it runs counts as a change.
    const setup = this.speechSetup ? this.speechSetup(options).catch(() => 'unknown') : null;
    const entry: Entry = { setup, analysis: setup ? setup.then(analyse) : analyse() };
    entry.analysis.then(
      (analysis) => {
        if (analysis.analysisWarnings.some(isTimeOutWarning)) this.forget(key, entry);
      },
      () => this.forget(key, entry),
    );
    return entry;
  }

  /** A finished analysis whose transcription failed, made before the speech setup changed. */
  private async outdated(entry: Entry, options: AnalysisOptions): Promise<boolean> {
    if (!this.speechSetup || !entry.setup) return false;
    const analysis = await entry.analysis.catch(() => null);
    if (!analysis || !analysis.analysisWarnings.some(isTranscriptionFailureWarning)) return false;
    const [then, now] = await Promise.all([entry.setup, this.speechSetup(options).catch(() => 'unknown')]);
    return then !== now;
  }

  private forget(key: string, entry: Entry | undefined): void {
    if (this.entries.get(key) === entry) this.entries.delete(key);
  }
}

/** The page's cache, for the analyses that run with the page's own stages. */
export const pageAnalysisCache = new AnalysisCache(ANALYSIS_CACHE_LIMIT, pageSpeechSetupStamp);
