/** What a media item to import names as its source, the file type its name suggests, and how reading it reports progress. */
import { presentString } from './input';
import type { ZentuAiImportProgress, ZentuAiMediaInput, ZentuAiMediaSource, ZentuAiMediaSourceType, ZentuAiSourceFacts } from './types';

const MIME_BY_EXTENSION: Record<string, string> = {
  mp4: 'video/mp4',
  m4v: 'video/mp4',
  mov: 'video/quicktime',
  webm: 'video/webm',
  mp3: 'audio/mpeg',
  m4a: 'audio/mp4',
  aac: 'audio/mp4',
  wav: 'audio/wav',
  flac: 'audio/flac',
  ogg: 'audio/ogg',
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  webp: 'image/webp',
  gif: 'image/gif',
};

export function guessMimeType(name: string): string | undefined {
  const dot = name.lastIndexOf('.');
  if (dot < 0) return undefined;
  return MIME_BY_EXTENSION[name.slice(dot + 1).toLowerCase()];
}

const SOURCE_ORDER: ZentuAiMediaSourceType[] = ['file', 'blob', 'base64', 'localPath', 'tauriPath', 'url'];

function isPresent(item: ZentuAiMediaInput, key: ZentuAiMediaSourceType): boolean {
  const value = (item as unknown as Record<string, unknown>)[key];
  return value !== undefined && value !== null && value !== '';
}

export function sourceTypeOf(item: ZentuAiMediaInput): ZentuAiMediaSourceType | null {
  return SOURCE_ORDER.find((key) => isPresent(item, key)) ?? null;
}

/** Where the item came from; a path read through the shell with the file's facts when they are known. */
export function sourceRecordOf(item: ZentuAiMediaInput, facts: ZentuAiSourceFacts | null = null): ZentuAiMediaSource {
  if (presentString(item.tauriPath)) return { type: 'tauriPath', path: item.tauriPath!, ...(facts ? { size: facts.size, modifiedMs: facts.modifiedMs } : {}) };
  if (presentString(item.localPath)) return { type: 'localPath', path: item.localPath! };
  if (presentString(item.url)) return { type: 'url', url: item.url! };
  if (isPresent(item, 'base64')) return { type: 'base64' };
  if (isPresent(item, 'blob')) return { type: 'blob' };
  return { type: 'file' };
}

/** The bytes of base64 text (white space ignored). */
export function decodeBase64(text: string): Uint8Array {
  const binary = atob(text.replace(/\s+/g, ''));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** Tells the caller how far reading or processing one item has come. */
export type ImportReport = (update: Omit<ZentuAiImportProgress, 'itemId' | 'name' | 'index' | 'total'>) => void;
