export type ProjectRecord = Record<string, unknown>;

export interface MigrationResult {
  project: ProjectRecord;
  skipped: boolean;
  reason?: string;
  /** Work to do once the migrated record is safely written (e.g. deleting legacy databases). */
  afterWrite?: () => Promise<void>;
}

export interface StorageMigration {
  from: number;
  to: number;
  run(args: { projectId: string | null; project: ProjectRecord }): Promise<MigrationResult> | MigrationResult;
}

export interface MigrationProgress {
  isMigrating: boolean;
  fromVersion: number | null;
  toVersion: number | null;
  projectName: string | null;
}
