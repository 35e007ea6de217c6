// What a project keeps beside its record (its media records' database, its media files' folder in
// the origin-private file system and that folder's fallback database) and how it goes: after the
// record, when the project is deleted, and, for what that deletion could not remove (a database
// another document held past the time limit) or what older builds left for deleted projects, in
// a sweep at a later start.
import { deleteDatabase } from './indexeddb-adapter';
import { isNotFound } from './opfs-adapter';
import { filesFallbackDbName, mediaDbName, mediaFilesDirectory } from './project-list';

const MEDIA_DB = /^video-editor-media-(.+)$/;
const FILES_FALLBACK_DB = /^media-files-(.+)-fallback$/;
const FILES_DIRECTORY = /^media-files-(.+)$/;

async function removeDirectory(root: FileSystemDirectoryHandle | null, name: string): Promise<void> {
  if (!root) return;
  try {
    await root.removeEntry(name, { recursive: true });
  } catch (error) {
    if (!isNotFound(error)) throw error;
  }
}

/** Runs every removal, each whether or not another failed; fails naming all that failed. */
async function removeAll(removals: ReadonlyArray<[string, () => Promise<void>]>): Promise<void> {
  const settled = await Promise.allSettled(removals.map(([, remove]) => remove()));
  const failed = settled.flatMap((outcome, i) =>
    outcome.status === 'rejected' ? [`${removals[i][0]}: ${outcome.reason instanceof Error ? outcome.reason.message : String(outcome.reason)}`] : [],
  );
  if (failed.length > 0) throw new Error(`Not removed: ${failed.join('; ')}`);
}

/**
 * Removes what a project keeps beside its record: both its databases and its files folder, each
 * tried whatever became of the others. Call it once the record is gone: what stays (a database
 * held past the limit, which the browser still deletes once its holder lets go) is swept at the
 * next start.
 */
export function removeProjectStorage(projectId: string, root: FileSystemDirectoryHandle | null): Promise<void> {
  const directory = mediaFilesDirectory(projectId);
  return removeAll([
    [mediaDbName(projectId), () => deleteDatabase({ dbName: mediaDbName(projectId) })],
    [filesFallbackDbName(directory), () => deleteDatabase({ dbName: filesFallbackDbName(directory) })],
    [directory, () => removeDirectory(root, directory)],
  ]);
}

async function folderNames(root: FileSystemDirectoryHandle | null): Promise<string[]> {
  const keys = (root as unknown as { keys?: () => AsyncIterable<string> } | null)?.keys;
  if (!root || typeof keys !== 'function') return [];
  const names: string[] = [];
  for await (const name of keys.call(root)) names.push(name);
  return names;
}

/**
 * Removes the databases and files folders of projects that have no record: what a deletion left
 * and what older builds left for deleted projects. What exists is looked at before the records
 * are read, and a project's record is stored before anything beside it is made, so a project made
 * meanwhile is never taken for a deleted one. Answers the ids of the projects swept; when the
 * records cannot be read, nothing is removed.
 */
export async function sweepLeftovers({
  root,
  storedIds,
}: {
  root: FileSystemDirectoryHandle | null;
  storedIds: () => Promise<string[]>;
}): Promise<string[]> {
  const databases = typeof indexedDB.databases === 'function' ? (await indexedDB.databases()).map((info) => info.name ?? '') : [];
  const folders = await folderNames(root);
  const stored = new Set(await storedIds());
  const removals: Array<[string, () => Promise<void>]> = [];
  const swept = new Set<string>();
  const leftover = (name: string, pattern: RegExp): boolean => {
    const id = pattern.exec(name)?.[1];
    if (id === undefined || stored.has(id)) return false;
    swept.add(id);
    return true;
  };
  for (const name of databases) {
    if (leftover(name, MEDIA_DB) || leftover(name, FILES_FALLBACK_DB)) removals.push([name, () => deleteDatabase({ dbName: name })]);
  }
  for (const name of folders) {
    if (leftover(name, FILES_DIRECTORY)) removals.push([name, () => removeDirectory(root, name)]);
  }
  await removeAll(removals);
  return [...swept];
}
