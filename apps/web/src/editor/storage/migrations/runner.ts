import { deleteDatabase } from '../indexeddb-adapter';
import { formatFactsOf, type ProjectListEntry } from '../project-list-entry';
import type { ProjectStore } from '../project-store';
import { getProjectId, getProjectName, getProjectVersion, needsMigration } from './helpers';
import { earlySteps } from './steps-early';
import { lateSteps } from './steps-late';
import type { MigrationProgress, ProjectRecord, StorageMigration } from './types';

export const CURRENT_PROJECT_VERSION = 31;
export const migrations: StorageMigration[] = [...earlySteps, ...lateSteps];

/** The migration dialog stays at least this long once a record was migrated, so it can be read. */
export const MIN_MIGRATION_DISPLAY_MS = 1000;
export const LEGACY_META_DB = 'video-editor-meta';

let legacyMetaDeleted = false;

export interface RunStorageMigrationsOptions {
  migrations: StorageMigration[];
  projects: Pick<ProjectStore, 'entries' | 'get' | 'set' | 'noteRefused'>;
  onProgress?: (progress: MigrationProgress) => void;
  minDisplayMs?: number;
  sleep?: (ms: number) => Promise<void>;
}

/** What a run did: how many steps it applied, and why it left each record it could not bring to the newest format. */
export interface StorageMigrationRun {
  migratedCount: number;
  refused: Map<string, string>;
}

/** Whether the list entry of a record says it is older than `target` and names its project. */
const entryNeedsMigration = (entry: ProjectListEntry, target: number): boolean => entry.named && entry.format < target;

/**
 * Brings every stored project to the newest format, one step at a time. Only the records whose
 * list entries say they are older are read. Each applied step is written before the next runs, so
 * an interruption resumes from the last written version; work that removes old data runs only
 * after the record carrying its migrated form is stored. A record a step skips or fails on stays
 * as it is, and its entry notes why (the next run tries it again).
 */
export async function runStorageMigrations({
  migrations: steps,
  projects,
  onProgress,
  minDisplayMs = MIN_MIGRATION_DISPLAY_MS,
  sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
}: RunStorageMigrationsOptions): Promise<StorageMigrationRun> {
  // The legacy database is unrelated to the projects store: its deletion runs beside the reads
  // rather than before them.
  if (!legacyMetaDeleted) {
    legacyMetaDeleted = true;
    void deleteDatabase({ dbName: LEGACY_META_DB }).catch(() => {});
  }
  const sorted = [...steps].sort((a, b) => a.from - b.from);
  const target = sorted.length > 0 ? sorted[sorted.length - 1].to : 0;
  const older = (await projects.entries()).filter((entry) => entryNeedsMigration(entry, target));
  const refused = new Map<string, string>();
  let migratedCount = 0;
  let startedAt: number | null = null;

  for (const { id: key } of older) {
    const record = await projects.get(key);
    if (!record || !needsMigration(record, target)) continue;
    const projectId = getProjectId(record)!;
    let version = getProjectVersion(record);
    startedAt ??= Date.now();
    onProgress?.({ isMigrating: true, fromVersion: version, toVersion: target, projectName: getProjectName(record) });
    let current: ProjectRecord = record;
    let refusal: string | null = null;
    for (const step of sorted) {
      if (step.from !== version) continue;
      let result;
      try {
        result = await step.run({ projectId, project: current });
      } catch (error) {
        // A step that cannot handle this record leaves it at its version; opening it is then refused.
        console.error(`Migration v${step.from}→v${step.to} failed for project ${projectId}:`, error);
        refusal = `the upgrade from version ${step.from} to ${step.to} failed: ${error instanceof Error ? error.message : String(error)}`;
        break;
      }
      if (result.skipped) {
        refusal = `the upgrade from version ${step.from} to ${step.to} refused it: ${result.reason ?? 'skipped'}`;
        break;
      }
      await projects.set({ key, value: result.project });
      if (result.afterWrite) await result.afterWrite();
      current = result.project;
      migratedCount += 1;
      version = step.to;
    }
    if (refusal !== null) {
      refused.set(key, refusal);
      await projects.noteRefused(key, formatFactsOf(current), refusal);
    }
  }

  if (migratedCount > 0 && startedAt !== null) {
    const elapsed = Date.now() - startedAt;
    if (elapsed < minDisplayMs) await sleep(minDisplayMs - elapsed);
  }
  if (startedAt !== null) onProgress?.({ isMigrating: false, fromVersion: null, toVersion: null, projectName: null });
  return { migratedCount, refused };
}
