// What the projects database keeps beside each project record so that a list never reads the
// record itself: its listed metadata without the card picture, a fingerprint of that picture, and
// the facts that say whether the record is in the current format; and, for a record that is not,
// the refusal that says what is true of it.
import { CURRENT_PROJECT_VERSION, type TProjectMetadata } from '@/model/project/types';
import { getProjectId, getProjectVersion } from './migrations/helpers';
import { deserializeMetadata, deserializeScene, isRecord, isWellFormedProjectRecord, MALFORMED_PROJECT_WARNING } from './records';

/** The format the first migration step starts from: a record below it is older than any step reads. */
export const OLDEST_PROJECT_FORMAT = 0;

/** A project's metadata as listed, without its card picture. */
export type ListedMetadata = Omit<TProjectMetadata, 'thumbnail'>;

/** What the migrations read of a record to tell whether, and how, it can be brought to the current format. */
export interface FormatFacts {
  /** The record's `version` member as stored; absent when it has none. */
  version?: unknown;
  /** Its format as the migrations read it: a numeric `version`, else 1 with scenes, else 0. */
  format: number;
  /** Whether the migrations can name its project (a non-empty `id` or `metadata.id`). */
  named: boolean;
  /** Why the last migration run left it below the current format (that run writes it). */
  refused?: string;
}

export interface ProjectListEntry extends FormatFacts {
  /** The key of the record it lists. */
  id: string;
  /** The record's metadata as listed; null for a record without metadata, which is never listed. */
  metadata: ListedMetadata | null;
  /** A fingerprint of the record's card picture (kept apart, in the cards store); absent without one. */
  card?: string;
}

export function formatFactsOf(record: unknown): FormatFacts {
  const fields = isRecord(record) ? record : {};
  const facts: FormatFacts = { format: getProjectVersion(fields), named: getProjectId(fields) !== null };
  if (fields.version !== undefined) facts.version = fields.version;
  return facts;
}

/** A fingerprint of a text: its length and its FNV-1a hash, which tells two card pictures apart. */
export function fingerprintOf(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i += 1) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return `${text.length.toString(36)}.${(hash >>> 0).toString(36)}`;
}

/** The card picture a record holds, if any. */
export function cardOf(record: unknown): string | undefined {
  return isWellFormedProjectRecord(record) && typeof record.metadata.thumbnail === 'string' ? record.metadata.thumbnail : undefined;
}

/** The metadata of a record as a list shows it (the storage service's loading rules); scenes are read only without a stored duration. */
function listedMetadataOf(key: string, record: Record<string, unknown> & { metadata: Record<string, unknown> }): TProjectMetadata {
  const scenes = () => (Array.isArray(record.scenes) ? record.scenes.map(deserializeScene) : []);
  try {
    return deserializeMetadata(record, key, scenes);
  } catch {
    // Scenes too broken to measure: the project is still listed, at no length.
    return deserializeMetadata({ ...record, metadata: { ...record.metadata, duration: 0 } }, key, []);
  }
}

/** The entry of a record stored under `key`; `card`, when given, is its card picture's fingerprint, known already. */
export function listEntryOf(key: string, record: unknown, card?: string): ProjectListEntry {
  const entry: ProjectListEntry = { id: key, metadata: null, ...formatFactsOf(record) };
  if (isWellFormedProjectRecord(record)) {
    const { thumbnail, ...listed } = listedMetadataOf(key, record);
    entry.metadata = listed;
    if (thumbnail !== undefined) entry.card = card ?? fingerprintOf(thumbnail);
  }
  return entry;
}

export type FormatStatus =
  | { kind: 'current' }
  /** The editor's migration run will bring it to the current format. */
  | { kind: 'older' }
  | { kind: 'newer' }
  | { kind: 'too-old' }
  /** No migration can take it, for `reason`. */
  | { kind: 'unreadable'; reason: string };

export function formatStatus(facts: FormatFacts): FormatStatus {
  const { version, format } = facts;
  if (version === CURRENT_PROJECT_VERSION) return { kind: 'current' };
  if (typeof version === 'number' && version > CURRENT_PROJECT_VERSION) return { kind: 'newer' };
  if (typeof version === 'number' && version < OLDEST_PROJECT_FORMAT) return { kind: 'too-old' };
  if (!facts.named) return { kind: 'unreadable', reason: 'it names no project id' };
  if (!Number.isInteger(format) || format >= CURRENT_PROJECT_VERSION) {
    return { kind: 'unreadable', reason: `no upgrade step starts at format version ${format}` };
  }
  if (facts.refused !== undefined) return { kind: 'unreadable', reason: facts.refused };
  return { kind: 'older' };
}

const versionText = (version: unknown): string => (typeof version === 'number' ? String(version) : (JSON.stringify(version ?? null) ?? 'null'));

/** Why a record that is not in the current format is not opened, as true for each case. */
export function formatRefusal(id: string, facts: FormatFacts): string {
  const stored = `Project ${id} is stored in format version ${versionText(facts.version)}`;
  const status = formatStatus(facts);
  switch (status.kind) {
    case 'older':
      return `${stored}, which only the editor can upgrade to version ${CURRENT_PROJECT_VERSION}; open it once the editor has started`;
    case 'newer':
      return `${stored}, newer than version ${CURRENT_PROJECT_VERSION}, the newest this version of the app reads: a newer version of the app saved it, and this one cannot open it`;
    case 'too-old':
      return `${stored}, older than version ${OLDEST_PROJECT_FORMAT}, the oldest the editor upgrades from: it cannot be opened`;
    case 'unreadable':
      return `${stored}, which the editor cannot upgrade to version ${CURRENT_PROJECT_VERSION} (${status.reason}): it cannot be opened`;
    case 'current':
      return `${stored}, the current format`;
  }
}

/** The projects an entry list lists, newest first, with the card pictures given; a record without metadata is left out with a warning. */
export function metadataOfEntries(entries: readonly ProjectListEntry[], cards: ReadonlyMap<string, string> = new Map()): TProjectMetadata[] {
  const list: TProjectMetadata[] = [];
  for (const entry of entries) {
    if (!entry.metadata) {
      console.warn(MALFORMED_PROJECT_WARNING, entry.id);
      continue;
    }
    const thumbnail = cards.get(entry.id);
    list.push(thumbnail === undefined ? entry.metadata : { ...entry.metadata, thumbnail });
  }
  return list.sort((a, b) => b.updatedAt.getTime() - a.updatedAt.getTime());
}
