// What a failed or refused media write leaves in a live project's media stores, and how it goes:
// removed at once (tried a few times), and what cannot go then at the next start. A note kept in
// localStorage says where to look, so that a start opens the media databases only of the projects
// that may hold something left, never every project's (the web view keeps every database a page
// opened open for the page's life):
// - `copying`: a project this page was writing media bytes into. A page that ended mid-write leaves
//   bytes no media record names (a medium's record is written after its bytes, and the bytes are
//   read only through it): the start removes those.
// - `remove`: media (record and bytes) that belong to no call's answer (a refused or failed copy)
//   and could not be removed when they were let go. The note is made before the first try, so a
//   page that ends on the way leaves it too.
// The start never removes what the project's stored record names (a clip of the medium, or an
// entry of the fallback bridge's media list), nor anything of a project this page is using.
import type { StorageService } from './storage-service';

export const MEDIA_LEFTOVERS_KEY = 'vistrel-media-leftovers';

/** Where the start looks: by project id, whether bytes were being written, and which media must go. */
export interface LeftoverNote {
  copying?: true;
  remove?: string[];
}
export type LeftoverNotes = Record<string, LeftoverNote>;

/** The notes' store: localStorage in the page (a failure to write is logged; the next start then looks nowhere new). */
export interface LeftoverNoteStore {
  read(): LeftoverNotes;
  write(notes: LeftoverNotes): void;
}

export function localLeftoverNotes(key = MEDIA_LEFTOVERS_KEY): LeftoverNoteStore {
  return {
    read() {
      try {
        const text = typeof localStorage === 'undefined' ? null : localStorage.getItem(key);
        const parsed: unknown = text ? JSON.parse(text) : {};
        return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? (parsed as LeftoverNotes) : {};
      } catch {
        return {};
      }
    },
    write(notes) {
      try {
        if (typeof localStorage === 'undefined') return;
        if (Object.keys(notes).length === 0) localStorage.removeItem(key);
        else localStorage.setItem(key, JSON.stringify(notes));
      } catch (error) {
        console.error('[storage] could not note where media may be left over:', error);
      }
    },
  };
}

/** Changes one project's note, dropping what is empty. */
export function changeNote(store: LeftoverNoteStore, projectId: string, change: (note: LeftoverNote) => LeftoverNote): void {
  const notes = store.read();
  const next = change({ ...notes[projectId] });
  const kept: LeftoverNote = {
    ...(next.copying ? { copying: true as const } : {}),
    ...(next.remove && next.remove.length > 0 ? { remove: [...new Set(next.remove)] } : {}),
  };
  if (Object.keys(kept).length === 0) delete notes[projectId];
  else notes[projectId] = kept;
  store.write(notes);
}

/** Waits between tries of a removal. */
export const REMOVAL_RETRY_DELAYS_MS = [100, 500];

/** Runs `remove` until it succeeds, waiting `delaysMs` between tries; rethrows the last failure. */
export async function withRetries(remove: () => Promise<void>, delaysMs: ReadonlyArray<number> = REMOVAL_RETRY_DELAYS_MS): Promise<void> {
  for (let attempt = 0; ; attempt += 1) {
    try {
      await remove();
      return;
    } catch (error) {
      if (attempt >= delaysMs.length) throw error;
      await new Promise((resolve) => setTimeout(resolve, delaysMs[attempt]));
    }
  }
}

/** Runs every removal whatever became of the others (a record's and its bytes'); fails with the first failure. */
export async function removeEach(removals: ReadonlyArray<() => Promise<void>>): Promise<void> {
  const settled = await Promise.allSettled(removals.map((remove) => remove()));
  const failed = settled.find((outcome): outcome is PromiseRejectedResult => outcome.status === 'rejected');
  if (failed) throw failed.reason;
}

/** The media ids a stored project record names: its clips' media, in every scene, and the fallback bridge's media list. */
export function namedMediaIds(record: unknown): Set<string> {
  const named = new Set<string>();
  const visit = (value: unknown): void => {
    if (Array.isArray(value)) {
      for (const item of value) visit(item);
    } else if (typeof value === 'object' && value !== null) {
      for (const [key, member] of Object.entries(value)) {
        if (key === 'mediaId' && typeof member === 'string') named.add(member);
        else visit(member);
      }
    }
  };
  if (typeof record !== 'object' || record === null) return named;
  const { scenes, media } = record as { scenes?: unknown; media?: unknown };
  visit(scenes);
  if (Array.isArray(media)) {
    for (const entry of media) {
      const id = (entry as { id?: unknown } | null)?.id;
      if (typeof id === 'string') named.add(id);
    }
  }
  return named;
}

/**
 * Removes what the notes say may be left in live projects' media stores, and forgets each note
 * once done: bytes no media record names (where a write was under way), and the media noted to
 * go. Never what the project's stored record names, nor anything while `inUse` says this page is
 * using the project or the medium (asked again right before each removal); a project without a
 * record is left to the sweep of deleted projects. A removal that fails keeps its note for the
 * next start. Answers the removed media, by project.
 */
export async function sweepMediaLeftovers({
  storage,
  notes,
  inUse,
  lookedAt = () => {},
}: {
  storage: Pick<StorageService, 'projects' | 'mediaFiles' | 'mediaRecordIds' | 'loadProjectRecord' | 'deleteMediaRecord' | 'deleteMediaFile'>;
  notes: LeftoverNoteStore;
  inUse: (projectId: string, mediaId?: string) => boolean;
  /** Told of each project whose bytes no record claims are all gone (or that has no record left). */
  lookedAt?: (projectId: string) => void;
}): Promise<Record<string, string[]>> {
  const noted = notes.read();
  const projectIds = Object.keys(noted);
  const swept: Record<string, string[]> = {};
  if (projectIds.length === 0) return swept;
  const live = new Set(await storage.projects.list());
  for (const projectId of projectIds) {
    if (!live.has(projectId)) {
      changeNote(notes, projectId, () => ({}));
      lookedAt(projectId);
      continue;
    }
    if (inUse(projectId)) continue;
    const note = noted[projectId];
    const named = namedMediaIds(await storage.loadProjectRecord({ id: projectId }));
    const removed: string[] = [];
    let failed = false;
    const removeIf = async (id: string, removals: Array<() => Promise<void>>) => {
      if (named.has(id) || inUse(projectId, id)) return false;
      try {
        await removeEach(removals);
        removed.push(id);
        return true;
      } catch (error) {
        failed = true;
        console.error(`[storage] could not remove medium ${id} left in project ${projectId}:`, error);
        return false;
      }
    };
    if (note.copying) {
      // The bytes are listed before the records: bytes whose record is written meanwhile are not taken for left over.
      const files = await storage.mediaFiles(projectId).list();
      const records = new Set(await storage.mediaRecordIds({ projectId }));
      for (const id of files) {
        if (records.has(id)) continue;
        // Asked again right before: a record written since claims the bytes.
        if ((await storage.mediaRecordIds({ projectId })).includes(id)) continue;
        await removeIf(id, [() => storage.deleteMediaFile({ projectId, id })]);
      }
    }
    const kept: string[] = [];
    for (const id of note.remove ?? []) {
      // What the record names stays (and is forgotten); what this page uses now is looked at at the next start.
      if (named.has(id)) continue;
      const gone = await removeIf(id, [() => storage.deleteMediaRecord({ projectId, id }), () => storage.deleteMediaFile({ projectId, id })]);
      if (!gone) kept.push(id);
    }
    if (removed.length > 0) swept[projectId] = removed;
    // Bytes this page writes or holds now, or a failure, keep the project looked at.
    const copyingLeft = failed || inUse(projectId);
    changeNote(notes, projectId, (current) => ({
      copying: current.copying && copyingLeft ? true : undefined,
      remove: (current.remove ?? []).filter((id) => kept.includes(id) || !(note.remove ?? []).includes(id)),
    }));
    if (!failed) lookedAt(projectId);
  }
  return swept;
}
