import { deleteDatabase, type IndexedDBAdapter } from '../indexeddb-adapter';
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
  projects: IndexedDBAdapter<ProjectRecord>;
  onProgress?: (progress: MigrationProgress) => void;
  minDisplayMs?: number;
  sleep?: (ms: number) => Promise<void>;
}

/**
 * What a run did: how many records it migrated, and the records as it read them before migrating,
 * which are still the stored ones when it migrated none.
 */
export interface StorageMigrationRun {
  migratedCount: number;
  records: ProjectRecord[];
}

/**
 * Brings every stored project to the newest format, one step at a time. Each applied step is
 * written before the next runs, so an interruption resumes from the last written version; work
 * that removes old data runs only after the record carrying its migrated form is stored.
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
  const records = await projects.getAll();
  const sorted = [...steps].sort((a, b) => a.from - b.from);
  const target = sorted.length > 0 ? sorted[sorted.length - 1].to : 0;
  let migratedCount = 0;
  let startedAt: number | null = null;

  for (const record of records) {
    if (!needsMigration(record, target)) continue;
    const projectId = getProjectId(record)!;
    let version = getProjectVersion(record);
    startedAt ??= Date.now();
    onProgress?.({ isMigrating: true, fromVersion: version, toVersion: target, projectName: getProjectName(record) });
    let current: ProjectRecord = record;
    for (const step of sorted) {
      if (step.from !== version) continue;
      let result;
      try {
        result = await step.run({ projectId, project: current });
      } catch (error) {
        // A step that cannot handle this record leaves it at its version; opening it is then refused.
        console.error(`Migration v${step.from}→v${step.to} failed for project ${projectId}:`, error);
        break;
      }
      if (result.skipped) break;
      await projects.set({ key: projectId, value: result.project });
      if (result.afterWrite) await result.afterWrite();
      current = result.project;
      migratedCount += 1;
      version = step.to;
    }
  }

  if (migratedCount > 0 && startedAt !== null) {
    const elapsed = Date.now() - startedAt;
    if (elapsed < minDisplayMs) await sleep(minDisplayMs - elapsed);
  }
  if (startedAt !== null) onProgress?.({ isMigrating: false, fromVersion: null, toVersion: null, projectName: null });
  return { migratedCount, records };
}
