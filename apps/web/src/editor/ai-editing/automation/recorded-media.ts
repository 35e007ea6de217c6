// The media the engine's fallback bridge recorded in a project's record (its metadata-only list, a
// record member the editor carries through saves) brought into the editor's media store as the
// project opens: each entry the store lacks is imported from the path or address it names, under
// its recorded id, so the clips that name it find it, and outside the undo history. The entries
// the store holds then leave the record's list; those that could not be read (a folder not
// authorized in this run, a file gone) stay for the next open.
import type { EditorCore } from '@/editor/core/editor-core';
import type { ImportMediaDeps } from './import-media';
import type { StorageService } from '@/editor/storage/storage-service';
import { isRecord } from './input';
import type { ZentuAiMediaInput } from './types';

/** The import item of a recorded entry whose source can be read again, else null. */
function itemOf(entry: Record<string, unknown>): ZentuAiMediaInput | null {
  const source = isRecord(entry.source) ? entry.source : {};
  const item: Record<string, unknown> = { id: entry.id, name: entry.name, type: entry.type, mimeType: entry.mimeType };
  if (source.type === 'tauriPath' && typeof source.path === 'string') item.tauriPath = source.path;
  else if (source.type === 'localPath' && typeof source.path === 'string') item.localPath = source.path;
  else if (source.type === 'url' && typeof source.url === 'string') item.url = source.url;
  else return null;
  return item as unknown as ZentuAiMediaInput;
}

export async function adoptRecordedMedia(editor: EditorCore, storage: StorageService, projectId: string, deps: ImportMediaDeps = {}): Promise<void> {
  const record = (await storage.loadProjectRecord({ id: projectId })) as { media?: unknown } | null;
  const listed = (Array.isArray(record?.media) ? record.media : []).filter(
    (entry): entry is Record<string, unknown> & { id: string } => isRecord(entry) && typeof entry.id === 'string',
  );
  if (listed.length === 0) return;
  const held = () => new Set(editor.media.getAssets().map((asset) => asset.id));
  const present = held();
  const items = listed.filter((entry) => !present.has(entry.id)).flatMap((entry) => itemOf(entry) ?? []);
  if (items.length > 0) {
    const { importMedia } = await import('./import-media');
    // Another project may have been opened meanwhile; then this one waits for its next open.
    if (editor.project.getActiveOrNull()?.metadata.id !== projectId) return;
    // A file gone since is left out (and stays listed for a later open); the others come in.
    const result = await importMedia(editor, { media: items }, { ...deps, keepIds: true, undoable: false, leaveOutMissingFiles: true });
    for (const failure of result.failed) console.warn(`[zentu-ai] recorded media ${failure.name} not brought in: ${failure.reason}`);
  }
  const now = held();
  const reached = new Set(listed.map((entry) => entry.id).filter((id) => now.has(id)));
  if (reached.size > 0) await storage.dropRecordedMedia({ projectId, ids: reached });
}
