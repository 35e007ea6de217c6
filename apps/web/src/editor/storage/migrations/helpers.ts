import type { MigrationResult, ProjectRecord, StorageMigration } from './types';

export type Json = Record<string, unknown>;

export const isRecord = (value: unknown): value is Json =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

export const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** Version of a stored record: its numeric `version`, else 1 with scenes, else 0. */
export function getProjectVersion(project: ProjectRecord): number {
  if (typeof project.version === 'number') return project.version;
  return Array.isArray(project.scenes) && project.scenes.length > 0 ? 1 : 0;
}

export function getProjectId(project: ProjectRecord): string | null {
  if (typeof project.id === 'string' && project.id !== '') return project.id;
  const metadata = project.metadata;
  if (isRecord(metadata) && typeof metadata.id === 'string' && metadata.id !== '') return metadata.id;
  return null;
}

/** Whether the migration run would bring this record to `target`: a project record older than it. */
export function needsMigration(record: unknown, target: number): boolean {
  return isRecord(record) && getProjectId(record) !== null && getProjectVersion(record) < target;
}

export function getProjectName(project: ProjectRecord): string | null {
  if (isRecord(project.metadata) && typeof project.metadata.name === 'string') return project.metadata.name;
  return typeof project.name === 'string' ? project.name : null;
}

export const skip = (project: ProjectRecord, reason: string): MigrationResult => ({ project, skipped: true, reason });

/** The skip tests every step after the first starts with, in order. */
export function standardSkip(project: ProjectRecord, projectId: string | null, from: number, to: number): MigrationResult | null {
  if (!projectId && !getProjectId(project)) return skip(project, 'no project id');
  if (getProjectVersion(project) >= to) return skip(project, `already v${to}`);
  if (from >= 20) {
    if (typeof project.version !== 'number') return skip(project, 'invalid version');
    if (project.version !== from) return skip(project, `not v${from}`);
  }
  return null;
}

/** The tracks of a scene, whether kept as a list (before format 24) or as main/overlay/audio. */
export function sceneTracks(scene: Json): Json[] {
  const tracks = scene.tracks;
  if (Array.isArray(tracks)) return tracks.filter(isRecord);
  if (isRecord(tracks)) {
    const list: unknown[] = [];
    if (Array.isArray(tracks.overlay)) list.push(...tracks.overlay);
    list.push(tracks.main);
    if (Array.isArray(tracks.audio)) list.push(...tracks.audio);
    return list.filter(isRecord);
  }
  return [];
}

export function scenesOf(project: ProjectRecord): Json[] {
  return Array.isArray(project.scenes) ? project.scenes.filter(isRecord) : [];
}

export function forEachTrack(project: ProjectRecord, visit: (track: Json, scene: Json) => void): void {
  for (const scene of scenesOf(project)) for (const track of sceneTracks(scene)) visit(track, scene);
}

export function forEachElement(project: ProjectRecord, visit: (element: Json, track: Json) => void): void {
  forEachTrack(project, (track) => {
    if (!Array.isArray(track.elements)) return;
    for (const element of track.elements) if (isRecord(element)) visit(element, track);
  });
}

/** A step that transforms a deep copy of the record and stamps the target version. */
export function defineStep(
  from: number,
  transform: (project: ProjectRecord, projectId: string) => MigrationResult | void | Promise<MigrationResult | void>,
): StorageMigration {
  const to = from + 1;
  return {
    from,
    to,
    async run({ projectId, project }) {
      const skipped = standardSkip(project, projectId, from, to);
      if (skipped) return skipped;
      const copy = structuredClone(project);
      const id = projectId ?? getProjectId(copy)!;
      const result = await transform(copy, id);
      if (result) {
        if (!result.skipped) result.project.version = to;
        return result;
      }
      copy.version = to;
      return { project: copy, skipped: false };
    },
  };
}

